/*
 * Runs the conversion on real files in a temporary directory and checks the exit code, the report
 * text, the bytes of KIVO.CFG and that no work files remain. The fixture writes an older
 * configuration, and Run() captures the report of one run at a time.
 */
#include "utils/kivoconvert/config_conversion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "door/door_config.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/bytes.h"
#include "toolkit/platform/local_terminal.h"
#include "utils/common/older_config_record.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

// The report reaches the stream in UTF-8, while the expected texts are written with CP437 bytes
// such as \xFE for the bullet. Line feeds are left out of the table lookup, so they stay line
// breaks.
std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += c == '\n' ? "\n" : Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return out;
}

class ConversionTest : public testing::ToolkitFixture {
 protected:
  // An ASSERT in here leaves this helper but not the test that called it.
  void WriteOlder() {
    DoorConfig config = NewDoorConfig();
    config.bbsId = "OLDBBS";
    config.bulletinFiles[4] = "C:\\RA\\BULLETIN\\" + std::string(25, 'B');  // 40 characters
    std::string error;
    const auto older = EncodeOlderConfig(config, error);
    ASSERT_TRUE(older) << error;
    WriteFile(home() + "KIVO.CFG", std::string(older->begin(), older->end()));
  }
  // Emptying the stream first makes each check see the report of the latest run only.
  int Run() {
    out.str("");
    return RunConversion(tk, home(), out);
  }
  // RunConversion appends file names directly, so the separator has to be part of the path.
  std::string home() const { return dir.path() + "/"; }
  void ExpectNoLeftovers() {
    EXPECT_FALSE(Exists(home() + "KIVO.NEW"));
    EXPECT_FALSE(Exists(home() + "KIVO.TMP"));
  }

  testing::TempDir dir;
  std::ostringstream out;
};

TEST_F(ConversionTest, ConvertsAnOlderConfigurationOnce) {
  WriteOlder();
  ::chmod((home() + "KIVO.CFG").c_str(), 0640);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(out.str(), Utf8("\nKIVO 01.10.00, Conversion Program\n" + std::string(79, '\xC4') +
                            "\n \xFE Configuration updated\n"));
  const std::string converted = ReadFile(home() + "KIVO.CFG");
  // This has to be an ASSERT: the decoder gets a bare pointer and cannot know that the file is too
  // short.
  ASSERT_EQ(converted.size(), doorcfg::kRecordSize);
  const DoorConfig c = DecodeDoorConfig(reinterpret_cast<const std::uint8_t*>(converted.data()));
  EXPECT_EQ(c.formatLevel, 102);  // kivoupdate still runs on it
  EXPECT_EQ(c.bbsId, "OLDBBS");
  EXPECT_EQ(c.bulletinFiles[4], "C:\\RA\\BULLETIN\\" + std::string(25, 'B'));
  struct stat st {};
  ::stat((home() + "KIVO.CFG").c_str(), &st);
  // The permissions set before the run must carry over to the file that replaces the old one.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ExpectNoLeftovers();

  // The second run must succeed without changing a byte, which shows that a repeated conversion
  // does no harm.
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out.str().find(Utf8(" \xFE Configuration is already updated\n")), std::string::npos);
  EXPECT_EQ(ReadFile(home() + "KIVO.CFG"), converted);
}

TEST_F(ConversionTest, AFileOfAnyOtherSizeIsRefusedAndLeftAsItIs) {
  // Besides an empty and a small file, these are the direct neighbours of the two accepted sizes,
  // 2724 and 3417, so a check that is off by one or tests a minimum would show.
  for (std::size_t size : {0, 100, 2723, 2725, 3416, 3418}) {
    const std::string bytes(size, 'x');
    WriteFile(home() + "KIVO.CFG", bytes);
    EXPECT_EQ(Run(), 1) << size;
    EXPECT_NE(out.str().find("KIVO.CFG holds " + std::to_string(size) +
                             " bytes: it is neither a configuration of the older layout"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(ReadFile(home() + "KIVO.CFG"), bytes);
    ExpectNoLeftovers();
  }
}

TEST_F(ConversionTest, AMissingOrReadOnlyFileCannotBeConverted) {
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find(Utf8(" \xFE Error accessing " + home() +
                                "KIVO.CFG\n \xFE Cannot open your old configuration\n   " + home() +
                                "KIVO.CFG: No such file or directory\n")),
            std::string::npos)
      << out.str();
  // The failed open must not have created an empty KIVO.CFG.
  EXPECT_FALSE(Exists(home() + "KIVO.CFG"));

  WriteOlder();
  const std::string before = ReadFile(home() + "KIVO.CFG");
  ::chmod((home() + "KIVO.CFG").c_str(), 0444);
  EXPECT_EQ(Run(), 1);
  // The file opened: no cause of an open failure under the message.
  EXPECT_NE(out.str().find(Utf8("Cannot open your old configuration\n \xFE KIVO.CFG is read-only")),
            std::string::npos)
      << out.str();
  // Contents are compared as well as the message, since a refused file must stay in the older
  // layout byte for byte.
  EXPECT_EQ(ReadFile(home() + "KIVO.CFG"), before);
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace kivo
