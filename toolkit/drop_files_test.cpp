/*
 * Checks the drop file code at two levels. The first tests hand line lists and byte images
 * straight to the parsers and formatters, with no disk involved; those built on DropFileFiles go
 * through ReadDropFile and WriteDropFile with real files in a temporary directory. DorInfo,
 * DoorSys and ExitInfoFixture supply known good input, and a test alters single entries of a copy
 * to reach an edge case. Exit codes are observed by running the call inside RunBody, while the
 * parser tests look at the record or the thrown fault directly.
 */
#include "toolkit/drop_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/temp_dir.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::ScopedCwd;
using testing::TempDir;
using testing::WriteFile;

// Every line gets CR LF, the last one too. The write-back test compares a whole file with this
// result, so it also fixes the line ends that WriteDropFile must produce.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// Rows count from 1 to kRows inclusive. Each row is searched alone, so a message that wraps onto a
// second row would not be found.
bool ScreenShows(const Toolkit& tk, const std::string& text) {
  for (int row = 1; row <= LocalScreen::kRows; ++row)
    if (tk.screen.RowText(row).find(text) != std::string::npos) return true;
  return false;
}

// Runs body as the door would and gives the exit code (a fault code for a run-time fault).
int RunBody(Toolkit& tk, const std::function<void()>& body) {
  return RunDoor(tk, body);
}

// An entry's index is its line number less one: 1 and 2 are the sysop's names, 3 to 5 the port
// settings, 6 and 7 the caller's names, 9 the graphics digit, 10 security and 11 the minutes.
// Tests patch entries by these indexes, so the order must stay.
std::vector<std::string> DorInfo(const std::string& port, const std::string& rate,
                                 const std::string& graphics = "1") {
  return {"The Board", "Sysop", "Name",        port,     rate,  "0",
          "JOHN",      "DOE",   "Springfield", graphics, "100", "45"};
}

// A DOOR.SYS with a distinct value on each of its 52 lines.
std::vector<std::string> DoorSys() {
  return {"COM2:",     "14400", "8",        "3",           "38400",    "Y",         "N",
          "Y",         "N",     "John Doe", "Springfield", "555-1111", "555-2222",  "SECRET",
          "100",       "42",    "12-01-26", "9999",        "30",       "GR",        "24",
          "X",         "1,2,3", "7",        "12-31-27",    "17",       "Z",         "11",
          "12",        "13",    "14",       "06-15-75",    "C:\\RA\\", "C:\\GEN\\", "Sys Op",
          "Johnny",    "23:00", "Y",        "N",           "Y",        "7",         "15",
          "11-30-26",  "10:15", "09:00",    "99",          "2",        "300",       "400",
          "A comment", "5",     "123"};
}

TEST(DorInfoReader, LinesIntoTheRecord) {
  // The port is held from zero, so COM1 gives 0 and COM4 gives 3, while COM0 becomes -1. The rate
  // ends at the first blank: "14400 BAUD,N,8,1" gives 14400, and a bare "2400" is accepted as
  // well.
  struct Case {
    std::string port, rate;
    std::int16_t wantPort;
    std::uint32_t wantBaud;
  } cases[] = {{"COM0", "0 BAUD,N,8,1", -1, 0},
               {"COM1", "14400 BAUD,N,8,1", 0, 14400},
               {"COM2", "2400", 1, 2400},
               {"COM4", "115200 BAUD,N,8,1", 3, 115200}};  // rates above 16 bits are kept
  for (const auto& c : cases) {
    // A fresh record for each case, so that a value left by the case before cannot satisfy the
    // check.
    CallRecord call;
    dropfile::ParseDorInfo(DorInfo(c.port, c.rate), call);
    EXPECT_EQ(call.port, c.wantPort) << c.port;
    EXPECT_EQ(call.baud, c.wantBaud) << c.rate;
  }
  CallRecord call;
  dropfile::ParseDorInfo(DorInfo("COM1", "2400", "0"), call);
  EXPECT_EQ(call.bbsName, "The Board");
  EXPECT_EQ(call.sysop, "Sysop Name");
  EXPECT_EQ(call.firstName, "JOHN");
  EXPECT_EQ(call.lastName, "DOE");
  EXPECT_EQ(call.userName, "JOHN DOE");
  EXPECT_EQ(call.city, "Springfield");
  EXPECT_EQ(call.graphics, GraphicsMode::Ascii);
  EXPECT_EQ(call.security, 100);
  EXPECT_EQ(call.minutesLeft, 45);

  // With both last names empty the joined names must not end in a blank: "Sysop", not "Sysop ".
  std::vector<std::string> noLast = DorInfo("COM1", "2400");
  noLast[2] = "";
  noLast[7] = "";
  CallRecord single;
  dropfile::ParseDorInfo(noLast, single);
  EXPECT_EQ(single.sysop, "Sysop");
  EXPECT_EQ(single.userName, "JOHN");
  EXPECT_EQ(single.graphics, GraphicsMode::Ansi);
}

TEST(DoorSysReader, AllFiftyTwoLines) {
  CallRecord c;
  dropfile::ParseDoorSys(DoorSys(), c);
  // The colon of "COM2:" is no part of the number; port 2 is held as 1.
  EXPECT_EQ(c.port, 1);
  EXPECT_EQ(c.baud, 14400);
  EXPECT_EQ(c.dataBits, 8);
  EXPECT_EQ(c.node, 3);
  EXPECT_EQ(c.portRate, 38400);
  EXPECT_EQ(c.doorSysFlags, "YNYN");
  EXPECT_EQ(c.userName, "John Doe");
  EXPECT_EQ(c.city, "Springfield");
  EXPECT_EQ(c.voicePhone, "555-1111");
  EXPECT_EQ(c.dataPhone, "555-2222");
  EXPECT_EQ(c.password, "SECRET");
  EXPECT_EQ(c.security, 100);
  EXPECT_EQ(c.callCount, 42);
  EXPECT_EQ(c.lastDate, "12-01-26");
  EXPECT_EQ(c.minutesLeft, 30);
  EXPECT_EQ(c.graphics, GraphicsMode::Ansi);
  EXPECT_EQ(c.screenLength, 24);
  EXPECT_EQ(c.expertMode, 'X');
  EXPECT_EQ(c.conferences, "1,2,3");
  EXPECT_EQ(c.conferenceExited, "7");
  EXPECT_EQ(c.expiryDate, "12-31-27");
  EXPECT_EQ(c.userRecord, 17);
  EXPECT_EQ(c.boardProtocol, 'Z');
  EXPECT_EQ(c.uploads, 11u);
  EXPECT_EQ(c.downloads, 12u);
  EXPECT_EQ(c.kToday, 13u);
  EXPECT_EQ(c.kDailyLimit, 14u);
  EXPECT_EQ(c.birthDate, "06-15-75");
  EXPECT_EQ(c.mainDir, "C:\\RA\\");
  EXPECT_EQ(c.genDir, "C:\\GEN\\");
  EXPECT_EQ(c.sysop, "Sys Op");
  EXPECT_EQ(c.alias, "Johnny");
  EXPECT_EQ(c.eventTime, "23:00");
  EXPECT_EQ(c.errorCorrecting, 'Y');
  EXPECT_EQ(c.ansiInAsciiMode, 'N');
  EXPECT_EQ(c.recordLocking, 'Y');
  EXPECT_EQ(c.defaultColour, 7);
  EXPECT_EQ(c.timeCredits, 15);
  EXPECT_EQ(c.newFilesDate, "11-30-26");
  EXPECT_EQ(c.loginTime, "10:15");
  EXPECT_EQ(c.lastTime, "09:00");
  EXPECT_EQ(c.maxFilesDaily, 99u);
  EXPECT_EQ(c.filesToday, 2u);
  EXPECT_EQ(c.kUploaded, 300u);
  EXPECT_EQ(c.kDownloaded, 400u);
  EXPECT_EQ(c.comment, "A comment");
  EXPECT_EQ(c.doorsOpened, 5);
  EXPECT_EQ(c.messagesPosted, 123);

  // Written back line for line, but line 18 is always minutesLeft * 60.
  std::vector<std::string> back = dropfile::DoorSysLines(c);
  std::vector<std::string> want = DoorSys();
  // 30 minutes * 60 = 1800, so the 9999 that was read is not carried through to the output.
  want[17] = "1800";
  EXPECT_EQ(back, want);
}

TEST(DoorSysReader, GraphicsPortAndShortFiles) {
  // Just the exact text "NG" selects ASCII here; "NG " with a trailing blank already counts as
  // ANSI. The first entry spells out std::pair because the element type is deduced from it and the
  // plain braces after it are converted to that type.
  for (auto [line, mode] : {std::pair{"GR", GraphicsMode::Ansi},
                            {"7E", GraphicsMode::Ansi},
                            {"NG", GraphicsMode::Ascii},
                            {"NG ", GraphicsMode::Ansi}}) {
    std::vector<std::string> lines = DoorSys();
    lines[19] = line;
    CallRecord c;
    dropfile::ParseDoorSys(lines, c);
    EXPECT_EQ(c.graphics, mode) << line;
  }
  CallRecord local;
  // The reverse of the reader's mapping: port -1 has to come out as "COM0:".
  local.port = -1;
  local.minutesLeft = 7;
  local.graphics = GraphicsMode::Ascii;
  std::vector<std::string> out = dropfile::DoorSysLines(local);
  // An assertion that ends the test, since the lines below index into the list and would run past
  // a shorter one.
  ASSERT_EQ(out.size(), kDoorSysLines);
  EXPECT_EQ(out[0], "COM0:");
  EXPECT_EQ(out[17], "420");
  EXPECT_EQ(out[18], "7");
  EXPECT_EQ(out[19], "NG");

  // A file that ends early leaves the later fields alone; a blank number line gives 0.
  CallRecord c;
  c.comment = "kept";
  std::vector<std::string> lines = DoorSys();
  lines[1] = "";
  lines.resize(20);
  dropfile::ParseDoorSys(lines, c);
  EXPECT_EQ(c.baud, 0);
  EXPECT_EQ(c.minutesLeft, 30);
  EXPECT_EQ(c.comment, "kept");
}

TEST(DropFileNumbers, DamagedNumberLineIsAnInvalidNumberFault) {
  EXPECT_EQ(dropfile::NumberLine("   42"), 42);
  EXPECT_EQ(dropfile::NumberLine("  "), 0);
  EXPECT_EQ(dropfile::NumberLine("-1"), -1);
  EXPECT_EQ(dropfile::NumberLine("17 trailing words"), 17);
  // Four ways to fail: no digits at all, letters joined to the digits (a blank before them, as in
  // "17 trailing words", is accepted), a sign alone, and a value beyond 32 bits. The last shows
  // that the accepted range is narrower than the 64-bit return type.
  for (const char* bad : {"fast", "12abc", "-", "99999999999"}) {
    try {
      dropfile::NumberLine(bad);
      // Reached when NumberLine returned instead of throwing; without it a missing fault would
      // pass unnoticed.
      ADD_FAILURE() << bad;
    } catch (const IoFault& f) {
      EXPECT_EQ(f.code, faultcode::kInvalidNumber) << bad;
    }
  }
}

// An EXITINFO.BBS built from the offsets of the board's layout, with filler in every other byte.
std::vector<std::uint8_t> ExitInfoFixture() {
  // Size and offsets are written as plain numbers instead of the exitinfo constants, so that a
  // constant changed by mistake makes these tests fail rather than moving the fixture along with
  // it.
  std::vector<std::uint8_t> r(2363);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(0xA0 + i % 7);
  // A text field is a length byte followed by cap characters, so Text[35] at 241 fills 241 to 276.
  // The unused tail holds '#', which would show up in the result if a reader ignored the length
  // byte.
  auto text = [&](std::size_t off, std::size_t cap, const std::string& s) {
    r[off] = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < cap; ++i) r[off + 1 + i] = i < s.size() ? s[i] : '#';
  };
  // Low byte first: 321 (0x0141) is stored as 0x41, 0x01.
  auto u16 = [&](std::size_t off, unsigned v) {
    r[off] = v & 0xFF;
    r[off + 1] = (v >> 8) & 0xFF;
  };
  auto u32 = [&](std::size_t off, unsigned v) {
    u16(off, v & 0xFFFF);
    u16(off + 2, v >> 16);
  };
  text(241, 35, "Jane Q Public");
  text(277, 25, "Shelbyville");
  text(507, 35, "JQ");
  text(543, 80, "likes mail");
  text(628, 15, "555-0001");
  text(644, 15, "555-0002");
  text(660, 5, "08:30");
  text(666, 8, "11-02-26");
  r[675] = 0x08 | 0x01;
  r[677] = 1, r[678] = 2, r[679] = 3, r[680] = 4;
  u16(689, 321);
  u16(691, 250);
  u32(697, 0x00050007);  // only the low 16 bits count
  // The 32-bit counters exceed 65535 so that a reader taking 16 bits is caught: 70001 would come
  // out as 4465.
  u32(701, 70001);
  u32(705, 70002);
  u32(709, 70003);
  u32(713, 70004);
  u32(717, 70005);
  u16(723, 0x0132);  // low byte 50
  text(1137, 8, "01-20-80");
  text(1146, 8, "01-01-30");
  r[1198] = 'Y';
  r[1276] = 0;
  r[1277] = 1;
  text(1278, 5, "14:05");
  text(1284, 8, "12-20-26");
  u16(1293, 90);
  u16(1299, 0xFFFE);  // -2
  u16(1305, 1024);
  return r;
}

TEST(ExitInfoReader, EveryOffset) {
  std::vector<std::uint8_t> r = ExitInfoFixture();
  CallRecord c;
  // Preset to the opposite mode, so the Ansi expected below can come only from bit 3 of the
  // attribute byte.
  c.graphics = GraphicsMode::Ascii;
  dropfile::ApplyExitInfo(r.data(), c);
  EXPECT_EQ(c.userName, "Jane Q Public");
  EXPECT_EQ(c.firstName, "Jane");
  // The split is at the first blank alone; later blanks stay in the last name.
  EXPECT_EQ(c.lastName, "Q Public");
  EXPECT_EQ(c.city, "Shelbyville");
  EXPECT_EQ(c.alias, "JQ");
  EXPECT_EQ(c.comment, "likes mail");
  EXPECT_EQ(c.dataPhone, "555-0001");
  EXPECT_EQ(c.voicePhone, "555-0002");
  EXPECT_EQ(c.lastTime, "08:30");
  EXPECT_EQ(c.lastDate, "11-02-26");
  EXPECT_EQ(c.graphics, GraphicsMode::Ansi);
  EXPECT_EQ(c.userFlags[0], 1);
  EXPECT_EQ(c.userFlags[3], 4);
  EXPECT_EQ(c.messagesPosted, 321);
  EXPECT_EQ(c.security, 250);
  EXPECT_EQ(c.callCount, 7);
  EXPECT_EQ(c.uploads, 70001u);
  EXPECT_EQ(c.downloads, 70002u);
  EXPECT_EQ(c.kUploaded, 70003u);
  EXPECT_EQ(c.kDownloaded, 70004u);
  EXPECT_EQ(c.kToday, 70005u);
  EXPECT_EQ(c.screenLength, 50);
  EXPECT_EQ(c.birthDate, "01-20-80");
  EXPECT_EQ(c.expiryDate, "01-01-30");
  EXPECT_EQ(c.boardProtocol, 'Y');
  EXPECT_FALSE(c.netmailEntered);
  EXPECT_TRUE(c.echomailEntered);
  EXPECT_EQ(c.loginTime, "14:05");
  EXPECT_EQ(c.loginDate, "12-20-26");
  EXPECT_EQ(c.timeLimit, 90);
  EXPECT_EQ(c.userRecord, -2);
  EXPECT_EQ(c.kDailyLimit, 1024u);

  // A name without a blank; an attribute byte without bit 3 keeps the graphics as they were.
  r[241] = 6;
  std::copy_n("SINGLE", 6, r.begin() + 242);
  r[675] = 0x01;
  CallRecord d;
  d.graphics = GraphicsMode::Ascii;
  dropfile::ApplyExitInfo(r.data(), d);
  EXPECT_EQ(d.firstName, "");
  EXPECT_EQ(d.lastName, "SINGLE");
  EXPECT_EQ(d.userName, "SINGLE");
  EXPECT_EQ(d.graphics, GraphicsMode::Ascii);
}

TEST(ExitInfoWriter, PutsBackTheFieldsAndKeepsEveryOtherByte) {
  std::vector<std::uint8_t> original = ExitInfoFixture();
  CallRecord c;
  // The record is filled from the same image it is later written over, so a field not altered
  // below should put back the bytes it came from.
  dropfile::ApplyExitInfo(original.data(), c);
  c.city = "Ogdenville";  // shorter than before: the bytes behind stay
  c.minutesLeft = 25;     // 90 - 25 = 65 minutes used
  c.messagesPosted = 400;
  c.netmailEntered = true;
  c.graphics = GraphicsMode::Ascii;
  c.userRecord = 70000;  // only the low 16 bits go back
  std::vector<std::uint8_t> r = original;
  dropfile::PutExitInfo(r.data(), c);
  EXPECT_EQ(r[277], 10);
  EXPECT_EQ(std::string(r.begin() + 278, r.begin() + 288), "Ogdenville");
  EXPECT_EQ(r[289], original[289]);  // behind the new text: as it was
  EXPECT_EQ(r[675], 0x01);           // bit 3 cleared, bit 0 kept
  EXPECT_EQ(r[689] | r[690] << 8, 400);
  EXPECT_EQ(r[697] | r[698] << 8, 7);
  // callCount keeps 7 of the fixture's 0x00050007, so the 5 in the high half is lost on the way
  // back.
  EXPECT_EQ(r[699] | r[700] << 8, 0);  // high half of the call count written as 0
  EXPECT_EQ(r[1276], 1);
  EXPECT_EQ(r[1299] | r[1300] << 8, 70000 & 0xFFFF);
  EXPECT_EQ(r[1318] | r[1319] << 8, 65);
  // Nothing else moved.
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (r[i] != original[i]) changed.push_back(i);
  // The offsets that may differ after the write. They must stay in ascending order, as the list is
  // compared element by element with one built by an ascending scan.
  std::vector<std::size_t> expected = {277, 278, 279,  280,  281,  282,  283, 284,
                                       285, 286, 287,  675,  689,  690,  699, 700,
                                       723, 724, 1276, 1299, 1300, 1318, 1319};
  // 278..287 only where the characters differ
  std::vector<std::size_t> relevant;
  // Drops permitted offsets whose byte happens to be equal: 286 is 'l' in both city names, and 690
  // is 1 in both 321 and 400. A change outside the permitted list appears in changed alone and
  // fails the comparison.
  for (std::size_t i : expected)
    if (r[i] != original[i]) relevant.push_back(i);
  EXPECT_EQ(changed, relevant);

  CallRecord rip = c;
  // Rip must leave the attribute byte as it is, unlike Ascii, which cleared bit 3 above.
  rip.graphics = GraphicsMode::Rip;
  std::vector<std::uint8_t> keep = original;
  dropfile::PutExitInfo(keep.data(), rip);
  EXPECT_EQ(keep[675], original[675]);
  rip.graphics = GraphicsMode::Ansi;
  // Cleared first, so that bit 3 can only have been set by the Ansi write, and no other bit may
  // come with it.
  keep[675] = 0;
  dropfile::PutExitInfo(keep.data(), rip);
  EXPECT_EQ(keep[675], 0x08);
}

class DropFileFiles : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay above tk: members are initialised in declaration order, and tk is constructed from
  // the clock.
  FakeClock clock{{2026, 12, 20, 12, 0, 0}};
  Toolkit tk{clock};
};

TEST_F(DropFileFiles, ChoosesTheReaderByName) {
  WriteFile(dir / "DORINFO2.DEF", Join(DorInfo("COM2", "9600 BAUD")));
  // The reader gets bare file names, which resolve against the current directory.
  ScopedCwd cwd(dir.path());
  EXPECT_TRUE(ReadDropFile(tk, "DORINFO2.DEF"));
  EXPECT_EQ(tk.call.dropFileKind, DropFileKind::DorInfo);
  EXPECT_EQ(tk.call.baud, 9600);
  EXPECT_EQ(tk.call.dropFilePath, "DORINFO2.DEF");

  // EXITINFO.BBS takes DORINFO1.DEF from its own directory first.

  std::filesystem::create_directory(dir / "node1");
  // Port and rate differ from those in DORINFO2.DEF one level up, so port 2 and 2400 below prove
  // which file was taken.
  WriteFile(dir / "node1/DORINFO1.DEF", Join(DorInfo("COM3", "2400 BAUD")));
  // Stored in lower case but asked for in upper case, so finding it must not depend on case, even
  // where the file system does.
  WriteFile(dir / "node1/exitinfo.bbs", ExitInfoFixture());
  Toolkit other(clock);
  EXPECT_TRUE(ReadDropFile(other, "node1/EXITINFO.BBS"));
  EXPECT_EQ(other.call.dropFileKind, DropFileKind::ExitInfo);
  EXPECT_EQ(other.call.port, 2);
  EXPECT_EQ(other.call.baud, 2400);
  EXPECT_EQ(other.call.minutesLeft, 45);       // from DORINFO1.DEF
  EXPECT_EQ(other.call.bbsName, "The Board");  // from DORINFO1.DEF
  // DORINFO1.DEF gave 100 and JOHN DOE. EXITINFO.BBS has to be applied second, or these older
  // values would win.
  EXPECT_EQ(other.call.security, 250);         // replaced by EXITINFO.BBS
  EXPECT_EQ(other.call.userName, "Jane Q Public");
}

TEST_F(DropFileFiles, MissingAndUnknownFilesEndTheDoor) {
  // The file really exists, so absence plays no part in the 1006 expected for it.
  WriteFile(dir / "USERS.DAT", "x");
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(RunBody(tk, [&] { ReadDropFile(tk, "door.sys"); }), 1005);
  // The path was given in lower case; the message shows it in capitals.
  EXPECT_TRUE(ScreenShows(tk, "Cannot open \"DOOR.SYS\"."));
  Toolkit other(clock);
  EXPECT_EQ(RunBody(other, [&] { ReadDropFile(other, "USERS.DAT"); }), 1006);
  EXPECT_TRUE(ScreenShows(other, "Unknown type of drop file."));
}

TEST_F(DropFileFiles, DamagedFilesAreRunTimeFaults) {
  std::vector<std::string> lines = DoorSys();
  lines[1] = "fast";
  WriteFile(dir / "DOOR.SYS", Join(lines));
  std::vector<std::uint8_t> shortRecord = ExitInfoFixture();
  // One byte short of a full record, which must be refused as a whole.
  shortRecord.resize(2362);
  // A good companion file, as it is read before EXITINFO.BBS; the fault then comes from the short
  // record.
  WriteFile(dir / "DORINFO1.DEF", Join(DorInfo("COM1", "2400")));
  WriteFile(dir / "EXITINFO.BBS", shortRecord);
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(RunBody(tk, [&] { ReadDropFile(tk, "DOOR.SYS"); }), 106);
  Toolkit other(clock);
  EXPECT_EQ(RunBody(other, [&] { ReadDropFile(other, "EXITINFO.BBS"); }), 100);
}

TEST_F(DropFileFiles, WritesBackTheFileItRead) {
  WriteFile(dir / "DOOR.SYS", Join(DoorSys()));
  WriteFile(dir / "DORINFO1.DEF", Join(DorInfo("COM1", "2400")));
  WriteFile(dir / "EXITINFO.BBS", ExitInfoFixture());
  ScopedCwd cwd(dir.path());

  ReadDropFile(tk, "DOOR.SYS");
  tk.call.minutesLeft = 12;
  EXPECT_TRUE(WriteDropFile(tk));
  std::vector<std::string> want = DoorSys();
  want[17] = "720";
  want[18] = "12";
  EXPECT_EQ(ReadFile(dir / "DOOR.SYS"), Join(want));

  Toolkit other(clock);
  ReadDropFile(other, "EXITINFO.BBS");
  other.call.minutesLeft = 80;
  EXPECT_TRUE(WriteDropFile(other));
  std::string bytes = ReadFile(dir / "EXITINFO.BBS");
  // The record is rewritten in place, so its size must not change; the check also guards the index
  // below.
  ASSERT_EQ(bytes.size(), 2363u);
  // The fixture's time limit of 90 less the 80 minutes left gives 10 used.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[1318]), 10);

  Toolkit none(clock);
  // Reading sets the kind to DorInfo, and that kind makes the write return false although the file
  // is there.
  ReadDropFile(none, "DORINFO1.DEF");
  EXPECT_FALSE(WriteDropFile(none));
}

}  // namespace
}  // namespace kivo
