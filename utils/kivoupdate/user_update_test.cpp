/*
 * Tests RunUpdate on real files in a temporary directory. The fixture writes a KIVO.CFG of level
 * 102, which is below 150 and so lets the update go ahead, and WritePreviousUsers adds a USERS.DAT
 * in the previous layout. Run then performs the update, and the tests compare the exit code, the
 * report, the user file and the level stored in the configuration. In the failure tests both files
 * must come out byte for byte as they went in, or at least with the old level.
 */
#include "utils/kivoupdate/user_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "door/door_config.h"
#include "door/door_user.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/bytes.h"
#include "toolkit/platform/local_terminal.h"
#include "toolkit/shared_files.h"
#include "utils/common/previous_user_record.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

std::string Utf8(const std::string& cp437) {
  std::string out;
  // Line feeds bypass the conversion so that the expected text keeps its line structure.
  for (char c : cp437) out += c == '\n' ? "\n" : Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return out;
}

class UpdateTest : public testing::ToolkitFixture {
 protected:
  // dir is already constructed when this body runs, so home() can be used.
  UpdateTest() { WriteConfig(102); }
  void WriteConfig(std::uint16_t formatLevel) {
    DoorConfig config = NewDoorConfig();
    config.formatLevel = formatLevel;
    // A mark in another field, by which a test can tell that only the level was changed.
    config.bbsId = "KEEPME";
    auto record = EncodeDoorConfig(config);
    WriteFile(home() + "KIVO.CFG", std::string(record.begin(), record.end()));
  }
  // Previous-layout records of callers "Caller 0", "Caller 1" ...
  void WritePreviousUsers(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
      // Serial numbers start at 1 and every stored record number is 0, so the converted file shows
      // whether the serial was carried over and the record number newly given.
      DoorUser u = NewDoorUser("Caller " + std::to_string(i), std::uint16_t(i + 1), 0, 2026, 1, 1);
      u.areaSelection[1000] = 0x41;
      const PreviousUserBytes b = EncodePreviousUser(u);
      all.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    WriteFile(home() + "USERS.DAT", all);
  }
  // Reads the level from the file itself, so it shows what the run left on disk.
  std::uint16_t FormatLevel() {
    const std::string cfg = ReadFile(home() + "KIVO.CFG");
    return GetU16(reinterpret_cast<const std::uint8_t*>(cfg.data()), doorcfg::kFormatLevel);
  }
  int Run() {
    // Drops the previous report, which matters to the test that runs the update twice.
    out.str("");
    return RunUpdate(tk, home(), out);
  }
  std::string home() const { return dir.path() + "/"; }
  void ExpectNoLeftovers() {
    EXPECT_FALSE(Exists(home() + "USERS.$$$"));
    EXPECT_FALSE(Exists(home() + "USERS.TMP"));
  }

  testing::TempDir dir;
  std::ostringstream out;
};

TEST_F(UpdateTest, ConvertsTheUsersOnceAndMarksTheConfiguration) {
  WritePreviousUsers(3);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(out.str(), Utf8("\nKIVO 1.6 Update Utility\n" + std::string(77, '\xCD') +
                            "\n"
                            " \xFE User data conversion.\n"
                            " \xFE 3 records converted.\n"
                            " \xFE Configuration updated.\n"));
  const std::string users = ReadFile(home() + "USERS.DAT");
  ASSERT_EQ(users.size(), 3 * userfile::kRecordSize);
  DoorUserBytes third{};
  // Copies to the end of the file, which is one record only because the ASSERT above has fixed the
  // size at three; a longer file would overrun third.
  std::copy(users.begin() + 2 * third.size(), users.end(), third.begin());
  const DoorUser u = DecodeDoorUser(third);
  EXPECT_EQ(u.name, "Caller 2");
  // The third caller has i = 2: the serial 2 + 1 = 3 comes from the old record, while the number 2
  // is its place in the file.
  EXPECT_EQ(u.userSerial, 3);
  EXPECT_EQ(u.recordNumber, 2);
  EXPECT_EQ(u.areaSelection[1000], 0x41);
  EXPECT_EQ(FormatLevel(), 150);
  // The string from ReadFile lives until the end of this whole expression, so the pointer into it
  // stays valid while the record is decoded.
  EXPECT_EQ(
      DecodeDoorConfig(reinterpret_cast<const std::uint8_t*>(ReadFile(home() + "KIVO.CFG").data()))
          .bbsId,
      "KEEPME");  // the rest of the record as it was
  ExpectNoLeftovers();

  // The second run stops at the configuration and changes nothing.
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out.str().find(Utf8(" \xFE Configuration already updated.\n")), std::string::npos);
  EXPECT_EQ(ReadFile(home() + "USERS.DAT"), users);
  ExpectNoLeftovers();
}

// Zero bytes are a whole number of records, so the run goes through the swap with nothing
// converted and still marks the configuration. Otherwise a door without callers could not be
// brought to this release.
TEST_F(UpdateTest, AnEmptyUserFileStillUpdatesTheConfiguration) {
  WriteFile(home() + "USERS.DAT", "");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out.str().find(Utf8(" \xFE 0 records converted.\n \xFE Configuration updated.\n")),
            std::string::npos)
      << out.str();
  EXPECT_EQ(ReadFile(home() + "USERS.DAT"), "");
  EXPECT_EQ(FormatLevel(), 150);
}

// Covers the refusals that come before the swap. message is a std::string because two of the
// expected texts contain the temporary directory, known only at run time.
TEST_F(UpdateTest, BadFilesAreReportedAndLeftAsTheyAre) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"damaged", [&] { WriteFile(home() + "USERS.DAT", std::string(2388 + 100, 'x')); },
       "USERS.DAT is damaged: its 2488 bytes are no whole number of 2388-byte records."},
      {"already current",
       [&] { WriteFile(home() + "USERS.DAT", std::string(userfile::kRecordSize, 'x')); },
       "kivocfg set KIVO.CFG formatLevel=150"},
      {"read-only users", [&] { ::chmod((home() + "USERS.DAT").c_str(), 0444); },
       "USERS.DAT is read-only"},
      {"read-only configuration", [&] { ::chmod((home() + "KIVO.CFG").c_str(), 0444); },
       "KIVO.CFG is read-only"},
      {"older configuration", [&] { WriteFile(home() + "KIVO.CFG", std::string(2724, '\0')); },
       "KIVO.CFG holds 2724 bytes, not the 3417 of a configuration record."},
      {"no configuration", [&] { std::filesystem::remove(home() + "KIVO.CFG"); },
       "Could not open the KIVO.CFG file.\n   " + home() + "KIVO.CFG: No such file or directory\n"},
      {"no users", [&] { std::filesystem::remove(home() + "USERS.DAT"); },
       "Could not open/create the user files."},
      // Under the message, which file and why (the path as the system has it).
      {"no users, the cause", [&] { std::filesystem::remove(home() + "USERS.DAT"); },
       "room to create the new file.\n   " + home() + "USERS.DAT: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    // Each round writes both files anew before setUp breaks one of them. This works only because
    // the end of the round gives the files back their write permission after the read-only cases.
    WriteConfig(102);
    WritePreviousUsers(2);
    c.setUp();
    // Taken after setUp, so it is the state the run finds. A file that is missing gives an empty
    // string, and the comparison below is then left out.
    const std::string users = Exists(home() + "USERS.DAT") ? ReadFile(home() + "USERS.DAT") : "";
    const std::string config = Exists(home() + "KIVO.CFG") ? ReadFile(home() + "KIVO.CFG") : "";
    EXPECT_EQ(Run(), 1) << c.what;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.what << "\n" << out.str();
    if (!users.empty()) {
      EXPECT_EQ(ReadFile(home() + "USERS.DAT"), users) << c.what;
    }
    if (!config.empty()) {
      EXPECT_EQ(ReadFile(home() + "KIVO.CFG"), config) << c.what;
    }
    ExpectNoLeftovers();
    ::chmod((home() + "USERS.DAT").c_str(), 0644);
    ::chmod((home() + "KIVO.CFG").c_str(), 0644);
  }
}

// door opens the file in the shared way, yet that is enough to defeat the exclusive open.
TEST_F(UpdateTest, WhileADoorHoldsUsersDatNothingChanges) {
  WritePreviousUsers(1);
  const std::string before = ReadFile(home() + "USERS.DAT");
  SharedFile door;
  ASSERT_TRUE(OpenShared(tk, door, home() + "USERS.DAT", 'R', userfile::kRecordSize));
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(out.str().find("USERS.DAT must not be in use by any"), std::string::npos);
  EXPECT_EQ(ReadFile(home() + "USERS.DAT"), before);
  // Still the level from the constructor: had the configuration been marked here, the next run
  // would refuse to convert the old users.
  EXPECT_EQ(FormatLevel(), 102);
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace kivo
