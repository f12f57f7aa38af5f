// MESSAGES.DUP at the size a board keeps it, close to its dupLimit of 2,000 signatures: the
// file is read in chunks of 1,024, and a reply sent again is found wherever its signature lies.
#include <gtest/gtest.h>

#include "reply/duplicates.h"
#include "reply/reply_board_fixture.h"
#include "tests/testing/door_files.h"

namespace kivo {
namespace {

class DuplicateSizesTest : public testing::ReplyBoard {};

TEST_F(DuplicateSizesTest, ASignatureIsFoundInEveryChunk) {
  constexpr std::uint32_t kFirst = 0x5A000000u;
  constexpr std::uint32_t kCount = 1999;  // dupLimit 2,000: the last chunk holds 975
  testing::WriteFile(dir / "MESSAGES.DUP", testing::Signatures(kFirst, kCount));
  DuplicateDatabase database(door);
  struct Case {
    std::uint32_t record;
    bool found;
  };
  for (const Case c : {Case{0, true}, Case{1023, true}, Case{1024, true}, Case{kCount - 1, true},
                       Case{kCount, false}}) {
    EXPECT_EQ(database.IsDuplicate(kFirst + c.record), c.found) << c.record;
  }
  // The reply posted now is the 2,000th: found too, as the first of a chunk would be.
  database.Record(kFirst + kCount);
  EXPECT_TRUE(database.IsDuplicate(kFirst + kCount));
  EXPECT_EQ(testing::ReadFile(dir / "MESSAGES.DUP"), testing::Signatures(kFirst, kCount + 1));
}

}  // namespace
}  // namespace kivo
