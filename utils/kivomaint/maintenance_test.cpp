/*
 * Tests RunMaintenance, ParseIdleDays, LastDownloadDay and IdleDaysSince, the first against real
 * files in a temporary directory. The fixture supplies a home directory with a KIVO.CFG; a test
 * writes USERS.DAT and MESSAGES.DUP, calls Run, and compares the exit code, the report in out and
 * the bytes left on disk. Where a run must refuse, the files hold an idle caller or surplus
 * signatures that a completed run would have removed, so unchanged bytes show that it stopped in
 * time. ExpectNoLeftovers then looks for scratch and backup files.
 */
#include "utils/kivomaint/maintenance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include "door/door_config.h"
#include "door/door_user.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/bytes.h"
#include "toolkit/platform/local_terminal.h"
#include "toolkit/shared_files.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

// One record of the user file; the reserved bytes carry a pattern that must survive packing.
DoorUserBytes UserRecord(const std::string& name, const std::string& lastDownload,
                         bool markedDeleted = false, std::uint16_t recordNumber = 0) {
  // Tests pass record numbers that do not match the position in the file, so that the renumbering
  // shows.
  DoorUser u = NewDoorUser(name, 1, recordNumber, 2026, 1, 1);
  u.lastDownloadDate = lastDownload;
  u.markedDeleted = markedDeleted;
  // The cast keeps the low eight bits: index 200 holds 200, and from index 256 on the pattern
  // would start again at 0.
  for (std::size_t i = 0; i < u.reserved110.size(); ++i) u.reserved110[i] = std::uint8_t(i);
  return EncodeDoorUser(u);
}

// The report as the terminal gets it: CP437 as UTF-8, line ends as they are.
std::string Utf8(const std::string& cp437) {
  // One CP437 byte is one character, so converting byte by byte is enough. The bullet 0xFE becomes
  // U+25A0, which is what the tests search for in out.
  std::string out;
  for (char c : cp437) out += c == '\n' ? "\n" : Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return out;
}

// The length goes along with the pointer, so zero bytes inside a record do not end the string.
std::string Bytes(const DoorUserBytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Makes count signatures of 4 bytes, numbered upwards from first, oldest first. The value tells
// the place: dropping the first 1000 of Signatures(1, 5000) leaves exactly Signatures(1001, 4000),
// the numbers 1001 to 5000.
std::string Signatures(std::uint32_t first, std::uint32_t count) {
  std::string s;
  for (std::uint32_t i = first; i < first + count; ++i) {
    std::uint8_t b[4];
    PutU32(b, 0, i);
    s.append(reinterpret_cast<const char*>(b), 4);
  }
  return s;
}

// Today is 20 December 2026 (the fixture's clock).
class MaintenanceTest : public testing::ToolkitFixture {
 protected:
  // dir is a member and so is ready before this body runs, which lets WriteConfig use home().
  // Tests count on the limit of 4000 unless they write another configuration.
  MaintenanceTest() { WriteConfig(4000); }
  void WriteConfig(std::uint16_t dupLimit) {
    DoorConfig config = NewDoorConfig();
    config.dupLimit = dupLimit;
    auto record = EncodeDoorConfig(config);
    WriteFile(home() + "KIVO.CFG", std::string(record.begin(), record.end()));
  }
  void WriteUsers(const std::vector<DoorUserBytes>& users) {
    std::string all;
    for (const auto& u : users) all += Bytes(u);
    WriteFile(home() + "USERS.DAT", all);
  }
  // Decodes the whole records only: the loop condition passes over a partial record at the end,
  // and an empty file gives an empty vector. A test that cares about the exact bytes compares
  // ReadFile instead.
  std::vector<DoorUser> Users() {
    const std::string all = ReadFile(home() + "USERS.DAT");
    std::vector<DoorUser> users;
    for (std::size_t at = 0; at + userfile::kRecordSize <= all.size();
         at += userfile::kRecordSize) {
      DoorUserBytes b{};
      std::copy(all.begin() + at, all.begin() + at + b.size(), b.begin());
      users.push_back(DecodeDoorUser(b));
    }
    return users;
  }
  // Empties out first, so that a test with several runs searches the latest report and not the
  // messages of an earlier run.
  int Run(const std::vector<std::string>& args) {
    out.str("");
    return RunMaintenance(tk, home(), args, out);
  }
  std::string home() const { return dir.path() + "/"; }
  // The door's scratch and backup files are never left behind.
  void ExpectNoLeftovers() {
    // The .$$$ names are the new files while they are being written, the .TMP names the old files
    // set aside during the swap.
    for (const char* name : {"USERS.$$$", "USERS.TMP", "MESSAGES.$$$", "MESSAGES.TMP"})
      EXPECT_FALSE(Exists(home() + name)) << name;
  }

  testing::TempDir dir;
  std::ostringstream out;
};

// Covers both reasons for a purge and the boundary at 30 days. With months of 31 days, 21 November
// to 20 December is 31 - 1 = 30 days and 22 November gives 29. Old Timer's 98 is read as 1998: 28
// years of 12 * 31 = 372 days, 6 months of 31 and 5 days make 10607. Marked Recently is idle for
// one day and goes for its mark alone.
TEST_F(MaintenanceTest, PurgesIdleAndDeletedCallersAndRenumbersTheRest) {
  WriteUsers({UserRecord("Thirty Days", "11-21-26", false, 40),  // 30 days: purged
              UserRecord("Twenty Nine", "11-22-26", false, 41),  // 29 days: kept
              UserRecord("Never Downloaded", "None", false, 42),
              UserRecord("Marked Recently", "12-19-26", true, 43),
              UserRecord("Ten Days", "12-10-26", false, 44),  // in the 2000s: not thousands
              UserRecord("Old Timer", "06-15-98"),
              UserRecord("From The Future", "12-25-26"),  // a clock set back: not idle
              UserRecord("Kept Seven", "12-01-26"), UserRecord("Kept Eight", "12-02-26"),
              UserRecord("Kept Nine", "12-03-26")});
  EXPECT_EQ(Run({"30"}), 0);
  // The expected text is put together in CP437 and converted as a whole. The dots (0xFA) number 55
  // less the name and the three characters before it: Thirty Days has 11 characters, so 55 - 14 =
  // 41 dots.
  EXPECT_EQ(out.str(), Utf8("\n"
                            "KIVO 1.6 Maintainance program\n" +
                            std::string(79, '\xCD') + "\n" +
                            " \xFE User packing\n"
                            " \xFE Thirty Days " +
                            std::string(55 - 14, '\xFA') +
                            " Inactive for 30 days.\n"
                            " \xFE Marked Recently " +
                            std::string(55 - 18, '\xFA') +
                            " Marked as deleted.\n"
                            " \xFE Old Timer " +
                            std::string(55 - 12, '\xFA') +
                            " Inactive for 10607 days.\n"
                            " \xFE 3 records deleted.\n"));
  const std::vector<DoorUser> users = Users();
  // Has to be an ASSERT: the loop below runs to users.size() and indexes names, which has seven
  // entries.
  ASSERT_EQ(users.size(), 7u);
  const char* names[] = {"Twenty Nine", "Never Downloaded", "Ten Days", "From The Future",
                         "Kept Seven",  "Kept Eight",       "Kept Nine"};
  for (std::size_t i = 0; i < users.size(); ++i) {
    EXPECT_EQ(users[i].name, names[i]);
    // The records went in with the numbers 40 to 44 and 0, so 0 to 6 in file order can only come
    // from renumbering.
    EXPECT_EQ(users[i].recordNumber, i);
    EXPECT_EQ(users[i].reserved110[200], 200);  // every other byte as it was
  }
  ExpectNoLeftovers();
}

// 65537 and -65535 both turn into 1 when cut to 16 bits, so they catch a parser that narrows the
// number before it checks the range. A leading zero does not mean octal: 030 is 30, not 24.
TEST_F(MaintenanceTest, TheIdleDaysArgumentIsAPlainNumberFromOneTo5000) {
  for (const char* bad : {"0", "5001", "-5", "word", "65537", "-65535", "$1E", "+30", "", "30x"})
    EXPECT_EQ(ParseIdleDays(bad), std::nullopt) << bad;
  EXPECT_EQ(ParseIdleDays("5000"), 5000);
  EXPECT_EQ(ParseIdleDays("1"), 1);
  EXPECT_EQ(ParseIdleDays(" 030"), 30);

  // This caller is idle for longer than the highest limit allowed, so every valid argument purges
  // it; the unchanged bytes after the two refused runs show that neither reached the packing.
  WriteUsers({UserRecord("Old Timer", "06-15-98")});
  const std::string before = ReadFile(home() + "USERS.DAT");
  EXPECT_EQ(Run({"5001"}), 1);
  EXPECT_NE(out.str().find(" \u25A0 Number of idle days is not valid. \n \u25A0 Range: 1-5000\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(out.str().find(" \u25A0 Number of idle days to purge users was not specified.\n"
                           " \u25A0 Usage: KIVOMAINT <idle_days>\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(home() + "USERS.DAT"), before);
  EXPECT_EQ(Run({"5000"}), 0);
  EXPECT_TRUE(Users().empty());  // 10607 days
}

// The count is no calendar difference: 28 February to 1 March 1994 is 31 + 1 - 28 = 4 days. The
// year alone picks the century: 99 cannot be 2099, which is after 2026, and becomes 1999, while
// 12-31-26 stays in 2026 although the fixture's today is 20 December.
TEST_F(MaintenanceTest, DaysCountMonthsOf31DaysAndTakeTwoDigitYearsAsTheLatestPast) {
  EXPECT_EQ(IdleDaysSince(LastDownloadDay("02-28-94", 1994), MakeDayNumber(1994, 3, 1)), 4);
  EXPECT_EQ(LastDownloadDay("01-05-00", 2026), MakeDayNumber(2000, 1, 5));
  EXPECT_EQ(LastDownloadDay("12-31-99", 2026), MakeDayNumber(1999, 12, 31));
  EXPECT_EQ(LastDownloadDay("12-31-26", 2026), MakeDayNumber(2026, 12, 31));
  // A part that is not a number counts as 0.
  EXPECT_EQ(LastDownloadDay("xx-05-26", 2026), MakeDayNumber(2026, 0, 5));
  // Without the lower bound this would be -12: one year of 372 days less 11 months of 31 and 19
  // days puts the download 12 days ahead.
  EXPECT_EQ(IdleDaysSince(MakeDayNumber(2027, 1, 1), MakeDayNumber(2026, 12, 20)), 0);
}

// The file runs from oldest to newest, so a limit of 4000 cuts the first 1000 of 5000 signatures
// and keeps the rest in order. The caller who never downloaded lets the user job run and delete
// nothing.
TEST_F(MaintenanceTest, TrimsTheDuplicateDatabaseToItsNewestSignatures) {
  WriteUsers({UserRecord("Kept", "None")});
  WriteFile(home() + "MESSAGES.DUP", Signatures(1, 5000));
  EXPECT_EQ(Run({"30"}), 0);
  EXPECT_NE(out.str().find(" \u25A0 0 records deleted.\n"
                           " \u25A0 Duplicate database packing\n"
                           " \u25A0 File contains 5000 signatures\n"
                           " \u25A0 Limit is 4000 signatures\n"
                           " \u25A0 Purging 1000 signatures\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(ReadFile(home() + "MESSAGES.DUP"), Signatures(1001, 4000));
  ExpectNoLeftovers();

  // At or below the limit (also empty) the database stays as it is.
  for (std::uint16_t limit : {4000, 5000}) {
    // The file holds 4000 signatures by now, so the two limits try the exact fit and room to
    // spare.
    WriteConfig(limit);
    EXPECT_EQ(Run({"30"}), 0);
    EXPECT_EQ(ReadFile(home() + "MESSAGES.DUP"), Signatures(1001, 4000));
    EXPECT_EQ(out.str().find("Purging"), std::string::npos);
  }
  WriteFile(home() + "MESSAGES.DUP", "");
  EXPECT_EQ(Run({"30"}), 0);
  EXPECT_NE(out.str().find(" \u25A0 File contains 0 signatures\n"), std::string::npos);
  EXPECT_EQ(ReadFile(home() + "MESSAGES.DUP"), "");

  // A missing database skips the second job without a word.
  std::filesystem::remove(home() + "MESSAGES.DUP");
  EXPECT_EQ(Run({"30"}), 0);
  EXPECT_EQ(out.str().find("Duplicate"), std::string::npos);
  EXPECT_FALSE(Exists(home() + "MESSAGES.DUP"));
}

// The run asks for USERS.DAT exclusively while door has it open, and gives up only after its
// retries, which the fixture's clock measures. Old Timer would be purged at 30 days if the run
// went on.
TEST_F(MaintenanceTest, WhileADoorHoldsUsersDatNothingChanges) {
  WriteUsers({UserRecord("Old Timer", "06-15-98")});
  const std::string before = ReadFile(home() + "USERS.DAT");
  SharedFile door;  // another node's call, deny-none as the door opens it
  // An ASSERT, because without this open file the run would succeed and the checks below would
  // mislead.
  ASSERT_TRUE(OpenShared(tk, door, home() + "USERS.DAT", 'R', userfile::kRecordSize));
  const std::int64_t start = clock.MonotonicMs();
  EXPECT_EQ(Run({"30"}), 1);
  EXPECT_GE(clock.MonotonicMs() - start, 8000);  // the shared-file retries waited
  EXPECT_NE(out.str().find(" \u25A0 File Error.\n"
                           " \u25A0 Could not open/create the user files. USERS.DAT must not be "
                           "in use by any\n"
                           "   other processes, and there must be room to create the new file.\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(ReadFile(home() + "USERS.DAT"), before);
  ExpectNoLeftovers();
}

// MESSAGES.DUP is the second file to be changed, yet holding it must also keep USERS.DAT as it is.
// Both jobs have work waiting, one idle caller and 1000 surplus signatures, and the missing User
// packing heading shows that the run stopped before the first of them.
TEST_F(MaintenanceTest, WhileADoorHoldsMessagesDupNeitherFileChanges) {
  WriteUsers({UserRecord("Old Timer", "06-15-98"), UserRecord("Kept", "None")});
  WriteFile(home() + "MESSAGES.DUP", Signatures(1, 5000));
  const std::string users = ReadFile(home() + "USERS.DAT");
  SharedFile door;  // an upload looking for duplicates on another node
  ASSERT_TRUE(OpenShared(tk, door, home() + "MESSAGES.DUP", 'R', 4));
  EXPECT_EQ(Run({"30"}), kMaintenanceFailed);
  EXPECT_NE(out.str().find(" \u25A0 Could not open MESSAGES.DUP. It must not be in use by any "
                           "other processes.\n"
                           "   USERS.DAT and MESSAGES.DUP are left as they are.\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("User packing"), std::string::npos);
  EXPECT_EQ(ReadFile(home() + "USERS.DAT"), users);
  EXPECT_EQ(ReadFile(home() + "MESSAGES.DUP"), Signatures(1, 5000));
  ExpectNoLeftovers();
}

// The files keep a length that is a multiple of 3374, so the refusal comes from the check of the
// contents and not from that of the size. The position in the message is (record - 1) * 3374:
// record 3 starts at byte 6748.
TEST_F(MaintenanceTest, AUserFileThatIsNotTheDoorsIsRefusedWhole) {
  // Takes the record by value, so good stays intact for the next case.
  auto withByte = [](DoorUserBytes record, std::size_t offset, std::uint8_t value) {
    record[offset] = value;
    return Bytes(record);
  };
  // Writes a text field in its stored form, the length byte first and the characters after it. The
  // date 12/01/26 has the right length and digits, so only its separators are wrong.
  auto withText = [](DoorUserBytes record, std::size_t offset, const std::string& text) {
    record[offset] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), record.begin() + offset + 1);
    return Bytes(record);
  };
  const DoorUserBytes good = UserRecord("Old Timer", "06-15-98");
  std::string random(3 * userfile::kRecordSize, '\0');
  // The fixed seed gives the same bytes on every run, on which the expected message depends. The
  // arithmetic wraps at 32 bits, and the shift takes higher bits because the low ones of such a
  // generator repeat after a short period.
  std::uint32_t seed = 12345;
  for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  // In the table, kTwits + 2 * 26 is the length byte of the third twit name: an entry takes 26
  // bytes, one for the length and 25 for the text.
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  } cases[] = {
      {"random bytes", random, "record 1 (at byte 0)\n   cannot be the door's: its name is"},
      {"a name beyond its field", Bytes(good) + withByte(good, userfile::kName, 36),
       "record 2 (at byte 3374)\n   cannot be the door's: its name is 36 characters long, the "
       "field holds 35."},
      {"a twit name beyond its field",
       Bytes(good) + Bytes(good) + withByte(good, userfile::kTwits + 2 * 26, 200),
       "record 3 (at byte 6748)\n   cannot be the door's: its twit name is 200 characters long, "
       "the field holds 25 (entry 3)."},
      {"a date of no form", withText(good, userfile::kLastDownloadDate, "12/01/26"),
       "its last download date is neither None nor MM-DD-YY."},
      {"a time of no form", withText(good, userfile::kLastDownloadTime, "9:5"),
       "its last download time is neither None nor HH:MM."},
      {"an archiver the door has not", withByte(good, userfile::kArchiver, 'q'),
       "its archiver is none of A, L and Z."},
      {"a protocol the door has not", withByte(good, userfile::kProtocol, 0),
       "its protocol is none of X, Y and Z."},
  };
  for (const Case& c : cases) {
    WriteFile(home() + "USERS.DAT", c.file);
    WriteFile(home() + "MESSAGES.DUP", Signatures(1, 5000));
    EXPECT_EQ(Run({"30"}), kMaintenanceFailed) << c.what;
    EXPECT_NE(out.str().find(" \u25A0 USERS.DAT is not a door user file: "), std::string::npos)
        << c.what << "\n"
        << out.str();
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.what << "\n" << out.str();
    EXPECT_EQ(out.str().find("Marked as deleted"), std::string::npos) << c.what;
    EXPECT_EQ(ReadFile(home() + "USERS.DAT"), c.file) << c.what;
    EXPECT_EQ(ReadFile(home() + "MESSAGES.DUP"), Signatures(1, 5000)) << c.what;
    ExpectNoLeftovers();
  }
  // Every form the door writes passes: a caller who downloaded, the others as they come.
  DoorUser u = NewDoorUser("Downloaded", 1, 0, 2026, 1, 1);
  // One day idle, so the limit of 30 keeps this caller and both records must still be there at the
  // end.
  u.lastDownloadDate = "12-19-26";
  u.lastDownloadTime = "23:59";
  u.archiver = 'A';
  u.protocol = 'X';
  u.localName = "MYPACKET";
  // Fills the field exactly: the longest twit name that still has to pass.
  u.twits[14] = std::string(25, 'T');
  WriteUsers({EncodeDoorUser(u), UserRecord("Never", "None")});
  EXPECT_EQ(Run({"30"}), kMaintenanceDone) << out.str();
  EXPECT_EQ(Users().size(), 2u);
}

// With neither data file there, the run has to succeed although KIVO.CFG is missing too, so the
// configuration must not be demanded before it is known that there is work.
TEST_F(MaintenanceTest, AFreshInstallHasNothingToDo) {
  std::filesystem::remove(home() + "KIVO.CFG");
  EXPECT_EQ(Run({"90"}), kMaintenanceDone);
  EXPECT_NE(out.str().find(" \u25A0 There is no USERS.DAT yet: nothing to do.\n"),
            std::string::npos)
      << out.str();
  EXPECT_FALSE(Exists(home() + "USERS.DAT"));
  ExpectNoLeftovers();
  // Replies came in before any caller record: the database is still packed.
  WriteConfig(4000);
  WriteFile(home() + "MESSAGES.DUP", Signatures(1, 5000));
  EXPECT_EQ(Run({"90"}), kMaintenanceDone);
  EXPECT_NE(out.str().find(" \u25A0 There is no USERS.DAT yet: no callers to pack.\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(ReadFile(home() + "MESSAGES.DUP"), Signatures(1001, 4000));
  EXPECT_FALSE(Exists(home() + "USERS.DAT"));
}

// USERS.DAT is swapped first, so when the second swap fails the users are already packed, and the
// exit code has to tell this from a run that changed nothing. The 5000 signatures exceed the limit
// of 4000, which is what calls for the second swap.
TEST_F(MaintenanceTest, ADuplicateDatabaseThatCannotBeSwappedInAfterThePackedUsersIsSaidSo) {
  WriteUsers({UserRecord("Old Timer", "06-15-98"), UserRecord("Kept", "None")});
  WriteFile(home() + "MESSAGES.DUP", Signatures(1, 5000));
  // The old backup is in the way and cannot be deleted.
  std::filesystem::create_directories(home() + "MESSAGES.TMP/inside");
  EXPECT_EQ(Run({"30"}), kMaintenanceUsersOnly);
  EXPECT_NE(out.str().find(" \u25A0 USERS.DAT was packed; only MESSAGES.DUP was left as it was.\n"),
            std::string::npos)
      << out.str();
  ASSERT_EQ(Users().size(), 1u);
  EXPECT_EQ(Users()[0].name, "Kept");
  EXPECT_EQ(ReadFile(home() + "MESSAGES.DUP"), Signatures(1, 5000));
  EXPECT_FALSE(Exists(home() + "MESSAGES.$$$"));
  // The obstacle bears one of the names that ExpectNoLeftovers looks for, so it has to go first.
  std::filesystem::remove_all(home() + "MESSAGES.TMP");
  ExpectNoLeftovers();
}

// Every round starts from a valid KIVO.CFG and USERS.DAT, and setUp then breaks one thing. In the
// short-record case the 7 letters of "partial" after one record give 3374 + 7 = 3381 bytes.
TEST_F(MaintenanceTest, BadFilesAreReportedAndLeftAsTheyAre) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char* message;
  };
  const std::string users = Bytes(UserRecord("Old Timer", "06-15-98"));
  const std::vector<Case> cases = {
      {"short record", [&] { WriteFile(home() + "USERS.DAT", users + "partial"); },
       "USERS.DAT is damaged: its 3381 bytes are no whole number of 3374-byte records."},
      {"read-only", [&] { ::chmod((home() + "USERS.DAT").c_str(), 0444); },
       "USERS.DAT is read-only; it is left as it is."},
      {"no configuration", [&] { std::filesystem::remove(home() + "KIVO.CFG"); },
       "Could not open the KIVO.CFG file."},
      {"older configuration", [&] { WriteFile(home() + "KIVO.CFG", std::string(2724, '\0')); },
       "KIVO.CFG holds 2724 bytes, not the 3417 of a configuration record."},
      {"unreadable duplicates", [&] { std::filesystem::create_directory(home() + "MESSAGES.DUP"); },
       "Could not open MESSAGES.DUP."},
  };
  for (const Case& c : cases) {
    WriteConfig(4000);
    WriteFile(home() + "USERS.DAT", users);
    c.setUp();
    // Read after setUp, since the short-record case changes USERS.DAT itself; what counts is that
    // the run leaves the file as it found it.
    const std::string before = ReadFile(home() + "USERS.DAT");
    EXPECT_EQ(Run({"30"}), 1) << c.what;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.what << "\n" << out.str();
    EXPECT_EQ(ReadFile(home() + "USERS.DAT"), before) << c.what;
    ExpectNoLeftovers();
    ::chmod((home() + "USERS.DAT").c_str(), 0644);
    // Clears the directory that stands in for the database in the last case; where there is
    // nothing to remove, remove_all does no harm.
    std::filesystem::remove_all(home() + "MESSAGES.DUP");
  }
}

}  // namespace
}  // namespace kivo
