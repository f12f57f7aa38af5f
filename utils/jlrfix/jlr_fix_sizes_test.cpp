// jlrfix on the .JLR of a busy area: a thousand callers, read in chunks of records, every one
// whose identifier is unset fixed wherever it lies, the rest left as they are.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "msgbase/jam_base.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "utils/jlrfix/jlr_fix.h"

namespace kivo {
namespace {

class JlrFixSizesTest : public testing::ToolkitFixture {
 protected:
  testing::TempDir dir;
};

TEST_F(JlrFixSizesTest, EveryUnsetIdentifierOfAThousandCallersIsFixed) {
  std::vector<JamLastRead> records, fixed;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const std::uint32_t crc = JamNameCrc("Caller " + std::to_string(i));
    const bool unset = i % 3 == 0;  // in every chunk, the last record too
    records.push_back({crc, unset ? 0xFFFFFFFFu : crc + 1, i, i});
    fixed.push_back({crc, unset ? crc : crc + 1, i, i});
  }
  testing::WriteFile(dir / "BUSY.JLR", testing::JamLastReadFile(records));
  std::ostringstream out;
  EXPECT_EQ(RunJlrFix(tk, dir.path() + "/", out), 0);
  EXPECT_NE(out.str().find("Fixes applied = 334"), std::string::npos) << out.str();
  const std::vector<JamLastRead> after = testing::JamLastReads(testing::ReadFile(dir / "BUSY.JLR"));
  ASSERT_EQ(after.size(), fixed.size());
  for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(after[i].userId, fixed[i].userId) << i;
}

}  // namespace
}  // namespace kivo
