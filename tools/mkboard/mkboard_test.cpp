// mkboard writes the sample board; the door's own readers list it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "door/config_ra.h"
#include "door/door_config.h"
#include "door/door_user.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_base.h"
#include "msgbase/jam_base.h"
#include "msgbase/net_address.h"
#include "msgbase/text_buffer.h"
#include "tests/testing/run_program.h"
#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"
#include "toolkit/drop_files.h"
#include "toolkit/platform/clock.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/toolkit.h"
#include "tools/mkboard/board_description.h"
#include "tools/mkboard/board_writer.h"
#include "utils/common/previous_user_record.h"

namespace kivo {
namespace {

using testing::ReadFile;

// Makes control bytes visible so that message text can be compared as plain lines. A carriage
// return becomes "|", which looks the same as a "|" that was in the text. The cast to an unsigned
// byte keeps characters from 0x80 up out of the control branch where char is signed.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') {
      out += "|";
    } else if (std::uint8_t(c) < 0x20) {
      char b[8];
      // Adding '@' (64) gives the caret letter: byte 1 becomes "^A", which starts a kludge line,
      // and a line feed (10) becomes "^J".
      std::snprintf(b, sizeof b, "^%c", c + '@');
      out += b;
    } else {
      out += c;
    }
  }
  return out;
}

// Lower-case hex without prefix or padding, so 12 prints as "c" and zero as "0". The longest
// result, eight digits, fits the buffer.
std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// Everything the door reads of the board, as text.
std::string ListBoard(const std::string& dir) {
  // The listing needs KIVO_DRIVE_C to point at the board before the call, because the files under
  // C:\RA are found through HostPath. The door and node files are opened through dir directly.
  std::ostringstream out;
  FakeClock clock;
  Toolkit tk(clock);
  // The drop files first: they give the caller whose rights the group table holds.
  EXPECT_TRUE(ReadDropFile(tk, dir + "/NODE1/DOOR.SYS"));
  // Both drop files are read into the same Toolkit, so the caller line shows the call record as it
  // stands after the second one.
  EXPECT_TRUE(ReadDropFile(tk, dir + "/NODE1/EXITINFO.BBS"));
  const CallRecord& call = tk.call;
  out << "caller " << call.userName << " alias " << call.alias << " city " << call.city
      << " security " << call.security << " baud " << call.baud << " port " << call.port << " node "
      << int(call.node) << " record " << call.userRecord << " minutes " << call.minutesLeft
      << " ansi " << (call.graphics == GraphicsMode::Ansi) << " board " << call.bbsName << " sysop "
      << call.sysop << "\n";

  std::string ra = ReadFile(HostPath("C:\\RA\\CONFIG.RA"));
  BoardConfig board = DecodeConfigRa(reinterpret_cast<const std::uint8_t*>(ra.data()));
  out << "config.ra " << board.messageBasePath << " " << board.fileBasePath << " "
      << board.systemName << " / " << board.sysopName << " / " << board.defaultOrigin << " long "
      << board.longLogStyle;
  // A zone of 0 marks an unused address slot. The sample fills two, which print as 2:280/1 and
  // 2:280/1.5.
  for (const Aka& a : board.akas) {
    if (a.zone) out << " " << FormatAddress(a.zone, a.net, a.node, a.point);
  }
  out << "\n";

  std::string cfg = ReadFile(dir + "/DOOR/KIVO.CFG");
  DoorConfig config = DecodeDoorConfig(reinterpret_cast<const std::uint8_t*>(cfg.data()));
  out << "kivo.cfg " << config.bbsId << " " << config.bbsPhone << " " << config.logLevel << " "
      << config.newFilesAllowed << " " << config.systemName << " / " << config.boardSysopName
      << "\n";

  std::string users = ReadFile(dir + "/DOOR/USERS.DAT");
  DoorUserBytes userBytes{};
  // The sample describes one door user, so the file must be exactly one record long. A mismatch
  // does not stop the listing, which is why the copy below is limited to the shorter of the two
  // sizes and the rest of the record stays zero.
  EXPECT_EQ(users.size(), userBytes.size());
  std::copy(users.begin(), users.begin() + std::min(users.size(), userBytes.size()),
            userBytes.begin());
  DoorUser user = DecodeDoorUser(userBytes);
  out << "users.dat " << user.name << " serial " << user.userSerial << " selected";
  // Areas count from 1, and those with no selection bits are left out. An entry such as "3:4"
  // reads as area 3 with selection value 4 in hex.
  for (int a = 1; a <= 2000; ++a) {
    if (user.areaSelection[a]) out << " " << a << ":" << Hex(user.areaSelection[a]);
  }
  out << "\n";

  AreaConfig areas;
  EXPECT_TRUE(OpenAreaConfiguration(tk, board.messageBasePath.substr(0, 6), areas));
  out << "areas " << areas.areaCount << " first netmail " << areas.firstNetmailArea << " groups "
      << Hex(areas.groupTable[1]) << " " << Hex(areas.groupTable[2]) << " "
      << Hex(areas.groupTable[3]) << "\n";
  HudsonBase hudson;
  EXPECT_TRUE(OpenHudsonFiles(tk, board.messageBasePath, hudson));
  HudsonLastRead lastRead{};
  // Hudson last-read pointers are found by the user's record number. It comes from the drop files
  // (3 in the sample), so those must have been read by now.
  EXPECT_TRUE(LoadHudsonLastRead(hudson, call.userRecord, lastRead));
  MsgInfoRecord info;
  EXPECT_TRUE(ReadHudsonInfo(hudson, info));
  out << "hudson highest " << info.highest << " total " << info.total << "\n";

  // The whole index is loaded once and scanned again for each Hudson area, since all Hudson areas
  // share one base.
  std::vector<MsgIdxRecord> idx(HudsonIndexCount(hudson));
  EXPECT_EQ(ReadHudsonIndex(hudson, 0, idx.data(), idx.size()), int(idx.size()));
  // One buffer serves all Hudson messages. Its contents are valid only up to the length returned
  // by the latest read.
  std::vector<std::uint8_t> text(kMaxTextLength);
  for (int n = 1; n <= areas.areaCount; ++n) {
    AreaRecord a;
    EXPECT_TRUE(ReadAreaRecord(areas, n, a));
    out << "area " << n << " " << a.areaName << " type " << int(a.areaType) << " kinds "
        << int(a.messageKinds) << " attr " << Hex(a.areaAttribute) << " read " << a.readSecurity
        << " write " << a.writeSecurity << " group " << a.primaryGroup << " aka " << int(a.akaIndex)
        << " netmail " << a.netmailArea << " origin " << a.originLine << " jam " << a.jamBase
        << "\n";
    // The area type decides where the messages are: Hudson areas are filtered out of the shared
    // base, while a JAM area opens a base of its own further down.
    if (!a.IsJam()) {
      out << "  last read " << lastRead[n] << " active " << info.active[n] << "\n";
      for (std::size_t p = 0; p < idx.size(); ++p) {
        // The board number in an index entry is the area number. The position p, not the message
        // number, ties the entry to its header and its receiver entry.
        if (idx[p].board != n) continue;
        MsgHdrRecord h;
        EXPECT_TRUE(ReadHudsonHeader(hudson, std::uint32_t(p), h));
        std::string to;
        EXPECT_TRUE(ReadHudsonReceiverEntry(hudson, std::uint32_t(p), to));
        std::size_t len =
            ReadHudsonText(hudson, h.firstBlock, h.blockCount, text.data(), text.size());
        // The index number and the header number are both printed because they differ for a
        // deleted message: the sample's "#-1/4" has -1 in the index while its header still says 4.
        // It is listed, though the active count of 3 leaves it out.
        out << "  #" << idx[p].number << "/" << h.number << " " << h.date << " " << h.time << " "
            << h.sender << " -> " << h.receiver << " (" << to << ") \"" << h.subject << "\" attr "
            << Hex(h.attribute) << " reply-to " << h.replyTo;
        // Addresses are printed for netmail only. In the sample attribute 8 prints none and
        // attribute c (8 + 4) does, so the netmail bit is 4.
        if (h.attribute & kHudsonNetmail) {
          out << " " << FormatAddress(h.origZone, h.origNet, h.origNode, 0) << " -> "
              << FormatAddress(h.destZone, h.destNet, h.destNode, 0);
        }
        out << "\n    " << Printable({reinterpret_cast<char*>(text.data()), len}) << "\n";
      }
      continue;
    }
    // The buffer for the subfields belongs to this loop pass and is declared before the base that
    // uses it, so it outlives that base.
    std::uint8_t sub[kPackSubfieldBuffer];
    JamBase jam(HostPath(a.jamBase), sub, sizeof sub);
    EXPECT_TRUE(jam.OpenJamBase());
    JamLastRead records[10];
    // At most ten records are taken, starting with the first. A base without any prints no "jlr"
    // line, as with the sample's JAM netmail.
    int count = jam.ReadJamLastReads(0, records, 10);
    for (int i = 0; i < count; ++i) {
      // JAM identifies a reader by the CRC of the name, not by a record number as Hudson does. The
      // comparison shows that the record was written for this caller.
      out << "  jlr " << (records[i].nameCrc == JamNameCrc(call.userName) ? "caller" : "other")
          << " " << records[i].lastRead << " " << records[i].highestRead << "\n";
    }
    out << "  active " << jam.baseHeader.activeMessages << "\n";
    // Message numbers start at the base number from the header, and the loop ends at the first one
    // that cannot be read. Deleted messages are still readable: the Linux echo counts 2 active but
    // lists 3, the last with the deleted bit 80000000 set.
    for (std::uint32_t m = jam.baseHeader.baseNumber; jam.ReadJamMessage(m, true); ++m) {
      const JamMessageHeader& h = jam.header;
      // The final "index" value is 1 when the receiver CRC in the index record matches the
      // receiver name in the message header, so the two files are checked against each other.
      out << "  #" << h.messageNumber << " " << h.dateWritten << " "
          << jam.SubfieldText(jamsub::kSenderName) << " -> "
          << jam.SubfieldText(jamsub::kReceiverName) << " \"" << jam.SubfieldText(jamsub::kSubject)
          << "\" attr " << Hex(h.attribute) << " reply-to " << h.replyTo << " index "
          << (jam.index.receiverCrc == JamNameCrc(jam.SubfieldText(jamsub::kReceiverName))) << "\n";
      JamSubfieldView view;
      // Subfields lie one after another without padding, and positions count from 1. Each takes an
      // 8-byte head plus its data, so a first subfield with 9 bytes of data moves pos from 1 to
      // 18.
      for (std::size_t pos = 1; jam.SubfieldAt(pos, jam.subfieldBytes, view);
           pos += 8 + view.length) {
        // These three are already in the message line above. What remains are addresses, message
        // ids and kludges.
        if (view.id == jamsub::kSenderName || view.id == jamsub::kReceiverName ||
            view.id == jamsub::kSubject) {
          continue;
        }
        out << "    sub " << view.id << " "
            << std::string_view(reinterpret_cast<const char*>(view.data), view.length) << "\n";
      }
      std::vector<std::uint8_t> body(h.textLength);
      // The header gives the offset and length of the body in the text file. A shorter read means
      // that the two do not agree.
      EXPECT_EQ(jam.ReadJamText(h.textOffset, h.textLength, body.data()), h.textLength);
      out << "    " << Printable({reinterpret_cast<char*>(body.data()), body.size()}) << "\n";
    }
  }
  CloseHudsonBase(hudson);

  // The file base is read at raw offsets. A text field takes a length byte plus its maximum, so
  // the 40-character name at offset 4 ends at 44 and the attribute byte follows at 45.
  std::string filesRa = ReadFile(HostPath("C:\\RA\\FILES.RA"));
  std::string hdr = ReadFile(HostPath(board.fileBasePath + "HDR\\FDB1.HDR"));
  std::string txt = ReadFile(HostPath(board.fileBasePath + "TXT\\FDB1.TXT"));
  const auto* f = reinterpret_cast<const std::uint8_t*>(filesRa.data());
  out << "file area 1 " << GetText(f, 4, 40) << " attr " << int(f[45]) << " group "
      << GetU16(f, 111) << " security " << GetU16(f, 138) << "\n";
  // File records are 194 bytes each. The condition stops before an incomplete record at the end.
  for (std::size_t at = 0; at + 194 <= hdr.size(); at += 194) {
    // The number at offset 170 of a record is where its description starts in the TXT file. The
    // description runs to the next zero byte, which is why c_str() is used.
    const auto* r = reinterpret_cast<const std::uint8_t*>(hdr.data()) + at;
    out << "  " << GetText(r, 0, 12) << " " << GetU32(r, 13) << " uploaded " << Hex(GetU32(r, 57))
        << " date " << Hex(GetU32(r, 61)) << " " << Printable(txt.c_str() + GetU32(r, 170)) << "\n";
  }
  return out.str();
}

// Compared character by character with the listing, so a change to sample.board or to the output
// format of ListBoard must be made here too. Several lines end in a space because the last field,
// the JAM base name, is empty.
const char kExpected[] =
    R"(caller John Caller alias Johnny city Springfield security 100 baud 0 port -1 node 1 record 3 minutes 60 ansi 1 board Kivo Sample BBS sysop Sam Sysop
config.ra C:\RA\MSGBASE\ C:\RA\FILES\ Kivo Sample BBS / Sam Sysop / Kivo Sample BBS - the door's own test board long 1 2:280/1 2:280/1.5
kivo.cfg KIVOSAMP 555-0100 E 1 Kivo Sample BBS / Sam Sysop
users.dat John Caller serial 7 selected 1:1 2:2 3:4 4:2
areas 5 first netmail 2 groups ff fe ff
hudson highest 6 total 6
area 1 General chat type 0 kinds 0 attr 0 read 10 write 10 group 1 aka 0 netmail 0 origin  jam 
  last read 1 active 3
  #1/1 11-28-26 09:15 Sam Sysop -> All (All) "Welcome to the sample board" attr 0 reply-to 0
    Welcome, everybody.||This board exists to show what the door does.|
  #2/2 11-28-26 18:40 John Caller -> Sam Sysop (Sam Sysop) "Re: Welcome to the sample board" attr 0 reply-to 1
    Thanks, Sam!|
  #3/3 11-29-26 08:00 Mary Reader -> John Caller (John Caller) "Just between us" attr 8 reply-to 0
    A private word for John.|
  #-1/4 11-29-26 09:00 Spammer -> All (All) "Buy now" attr 1 reply-to 0
    This message was deleted.|
area 2 Netmail type 1 kinds 1 attr 0 read 10 write 20 group 0 aka 0 netmail 0 origin  jam 
  last read 0 active 1
  #5/5 11-30-26 12:00 Net Friend -> John Caller (John Caller) "Hello from afar" attr c reply-to 0 2:250/10 -> 2:280/1
    ^AFMPT 3|^AINTL 2:280/1 2:250/10|^AMSGID: 2:250/10.3 4a2b1c00|Hello John, greetings over the network.|
area 3 Linux echo type 2 kinds 0 attr 81 read 10 write 10 group 0 aka 0 netmail 4 origin Kivo Sample BBS, Linux echo jam C:\RA\JAM\LINUX
  jlr caller 1 1
  active 2
  #1 1796043600 Linus Fan -> All "New kernel out" attr 1000000 reply-to 0 index 1
    sub 4 2:250/10 11223344
    sub 7 SomeReader 1.0
    sub 2004 0100
    sub 2001 250/10 280/1
    sub 2002 250/10
    The new kernel is out.|--- SomeReader 1.0| * Origin: Somewhere else (2:250/10)|
  #2 1796052600 John Caller -> Linus Fan "Re: New kernel out" attr 1000000 reply-to 1 index 1
    sub 4 2:280/1 55667788
    sub 5 2:250/10 11223344
    Compiling it now.|
  #3 1796054400 Old Poster -> All "Outdated" attr 81000000 reply-to 0 index 1
    Gone.|
area 4 JAM netmail type 1 kinds 1 attr 80 read 10 write 0 group 0 aka 0 netmail 0 origin  jam C:\RA\JAM\NETMAIL
  active 1
  #1 1796113800 Far Away -> John Caller "JAM netmail" attr 2000004 reply-to 0 index 1
    sub 0 1:2/3.4
    sub 1 2:280/1
    A netmail in a JAM base.|
area 5 Sysop lounge type 0 kinds 0 attr 0 read 255 write 0 group 2 aka 0 netmail 0 origin  jam 
  last read 0 active 1
  #6/6 12-01-26 09:00 Sam Sysop -> All (All) "Sysops only" attr 0 reply-to 0
    Nobody else may read this.|
file area 1 Utilities attr 1 group 1 security 10
  KIVO160.ZIP 123456 uploaded 5d7e5000 date 5d7d0000 Kivo 1.60, the offline-mail door.|^JPacks QWK mail for your callers.
  OLDTOOL.ZIP 2048 uploaded 5a215000 date 599f0000 An old tool.
)";

TEST(Mkboard, TheSampleBoardListsBackExactly) {
  // The environment variable overrides the source directory that was compiled in.
  const char* source = std::getenv("KIVO_SOURCE");
  if (!source) source = KIVO_DEFAULT_SOURCE;
  testing::TempDir dir, work;
  // The program runs in a separate working directory, so the description is passed as an absolute
  // path.
  const testing::ProgramResult made = testing::RunProgram(
      testing::ProgramPath("mkboard"),
      {std::filesystem::absolute(source) / "tools/mkboard/sample.board", dir.path()}, work.path());
  // Stops the test here, since the remaining checks need a finished board.
  ASSERT_EQ(made.status, 0) << made.err;
  // Maps drive C: for the readers in this process. It has to stay in scope until ListBoard has
  // returned.
  testing::ScopedEnv drive("KIVO_DRIVE_C", dir.path());
  std::string board = ReadFile(dir.path() + "/board.env");
  // The drive mapping and KIVO_HOME are host paths with a closing slash, while RA keeps its DOS
  // form.
  EXPECT_EQ(board,
            "KIVO_DRIVE_C=" + dir.path() + "/\nRA=C:\\RA\\\nKIVO_HOME=" + dir.path() + "/DOOR/\n");
  EXPECT_EQ(ListBoard(dir.path()), kExpected);
}

// Calls the library directly instead of the program. With "paths = unix" the board's files hold
// host paths, so no drive mapping is set up.
TEST(Mkboard, RemoteCallerOnHostPaths) {
  testing::TempDir dir;
  mkboard::Description d;
  std::string error;
  ASSERT_TRUE(mkboard::ParseDescription(R"([board]
paths = unix
[area 1]
name = Only
base = jam
jam = JAM/ONLY
[message]
area = 1
from = A
to = B
subject = C
| D
[caller]
name = Remote Caller
baud = 38400
port = 2
node = 3
ansi = no
door-user = no
)",
                                        d, error))
      << error;
  ASSERT_TRUE(mkboard::WriteBoard(d, dir.path(), error)) << error;
  // "door-user = no" leaves the file out altogether instead of writing an empty one.
  EXPECT_FALSE(testing::Exists(dir / "DOOR/USERS.DAT"));
  FakeClock clock;
  Toolkit tk(clock);
  ASSERT_TRUE(ReadDropFile(tk, dir / "NODE1/DOOR.SYS"));
  EXPECT_EQ(tk.call.baud, 38400);
  // The port is read back counting from zero: "port = 2" is COM2 and becomes 1. The local caller
  // of the sample board has -1.
  EXPECT_EQ(tk.call.port, 1);
  EXPECT_EQ(tk.call.node, 3);
  EXPECT_EQ(tk.call.graphics, GraphicsMode::Ascii);
  EXPECT_EQ(tk.call.userName, "Remote Caller");
  std::string dorinfo = ReadFile(dir / "NODE1/DORINFO1.DEF");
  // DORINFO1.DEF names the port as text, so here the same setting appears as COM2.
  EXPECT_NE(dorinfo.find("\r\nCOM2\r\n38400 BAUD,N,8,1\r\n"), std::string::npos) << dorinfo;

  AreaConfig areas;
  ASSERT_TRUE(OpenAreaConfiguration(tk, dir.path() + "/RA/", areas));
  AreaRecord a;
  ASSERT_TRUE(ReadAreaRecord(areas, 1, a));
  // The relative name JAM/ONLY is completed with the board's system directory, so the area record
  // holds a full path.
  EXPECT_EQ(a.jamBase, dir.path() + "/RA/JAM/ONLY");
  std::uint8_t sub[kPackSubfieldBuffer];
  JamBase jam(a.jamBase, sub, sizeof sub);
  ASSERT_TRUE(jam.OpenJamBase());
  ASSERT_TRUE(jam.ReadJamMessage(1, true));
  EXPECT_EQ(jam.SubfieldText(jamsub::kSubject), "C");
}

// Writes one description in both layouts and expects the same users back from each. The old
// configuration is checked at raw offsets, the current one through its decoder.
TEST(Mkboard, DoorFilesInTheLayoutsOfEarlierReleases) {
  const std::string text = R"([door]
bbsId = OLDBBS
bulletinFiles[2] = C:\RA\BULLETIN\ABCDEFGHIJKLMNOPQRSTUVWXY
config-layout = old
user-layout = old
[area 1]
name = Only
[caller]
name = Anna Berg
select = 1000 a
last-download = 11-30-26
[user]
name = Bob Other
[user]
name = Gone Caller
serial = 9
deleted = yes
)";
  for (bool old : {true, false}) {
    testing::TempDir dir;
    mkboard::Description d;
    std::string error;
    std::string description = text;
    const std::string layouts = "config-layout = old\nuser-layout = old";
    // Without the two layout keys the writer uses the current layouts. Their removal leaves an
    // empty line, which the parser accepts.
    if (!old) description.replace(description.find(layouts), layouts.size(), "");
    ASSERT_TRUE(mkboard::ParseDescription(description, d, error)) << error;
    ASSERT_TRUE(mkboard::WriteBoard(d, dir.path(), error)) << error;
    const std::string cfg = ReadFile(dir / "DOOR/KIVO.CFG");
    const std::string users = ReadFile(dir / "DOOR/USERS.DAT");
    const auto* c = reinterpret_cast<const std::uint8_t*>(cfg.data());
    const auto* u = reinterpret_cast<const std::uint8_t*>(users.data());
    std::vector<DoorUser> records;
    if (old) {
      ASSERT_EQ(cfg.size(), 2724u);
      EXPECT_EQ(GetText(c, 88, 8), "OLDBBS");
      // The table starts at 950 with 41 bytes per entry, a length byte and 40 characters, so
      // bulletinFiles[2] lies at 950 + 41 = 991. The path is exactly 40 characters long and fills
      // its field.
      EXPECT_EQ(GetText(c, 950 + 41, 40), "C:\\RA\\BULLETIN\\ABCDEFGHIJKLMNOPQRSTUVWXY");
      // The caller is the first record and the two [user] sections follow in order, which makes
      // three.
      ASSERT_EQ(users.size(), 3 * 2388u);
      for (std::size_t i = 0; i < 3; ++i)
        records.push_back(DecodeDoorUser(ConvertPreviousUser(u + i * 2388, std::uint16_t(i))));
    } else {
      ASSERT_EQ(cfg.size(), 3417u);
      EXPECT_EQ(DecodeDoorConfig(c).bbsId, "OLDBBS");
      ASSERT_EQ(users.size(), 3 * 3374u);
      for (std::size_t i = 0; i < 3; ++i) {
        // A current record is copied out of the file by its position: record i starts at i * 3374.
        DoorUserBytes b{};
        std::copy(users.begin() + i * b.size(), users.begin() + (i + 1) * b.size(), b.begin());
        records.push_back(DecodeDoorUser(b));
      }
    }
    EXPECT_EQ(records[0].name, "Anna Berg");
    EXPECT_EQ(records[0].lastDownloadDate, "11-30-26");
    // Area 1000 is the last one the old user layout can hold, so this covers the upper edge. The
    // next test shows 1001 being refused.
    EXPECT_EQ(records[0].areaSelection[1000], 0x04);
    EXPECT_EQ(records[1].name, "Bob Other");
    // Bob has no serial in the description and gets 2, whereas the third user keeps the 9 given
    // there.
    EXPECT_EQ(records[1].userSerial, 2);
    // A user without a last-download date reads back as "None", not as an empty text.
    EXPECT_EQ(records[1].lastDownloadDate, "None");
    EXPECT_FALSE(records[1].markedDeleted);
    EXPECT_EQ(records[2].userSerial, 9);
    // A user marked deleted still takes up a record, so the file keeps its full length.
    EXPECT_TRUE(records[2].markedDeleted);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(records[i].recordNumber, i);
  }
}

TEST(Mkboard, WhatTheOldLayoutsCannotHoldIsAnError) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[door]\nconfig-layout = old\nlogFile = C:\\LOGS\\A_VERY_LONG_DIRECTORY_NAME\\KIVO.LOG\n",
       "config-layout = old: logFile: 43 characters, the older layout holds 40"},
      {"[door]\nuser-layout = old\n[area 1]\n[user]\nname = A\nselect = 1001 g\n",
       "user-layout = old: A selects area 1001, the old layout holds areas 1 to 1000"},
  };
  // Both descriptions parse without error. The limits of the old layouts are found only by
  // WriteBoard, which names the key, the value's size or area, and what the layout holds.
  for (const auto& c : cases) {
    testing::TempDir dir;
    mkboard::Description d;
    std::string error;
    ASSERT_TRUE(mkboard::ParseDescription(c.text, d, error)) << error;
    EXPECT_FALSE(mkboard::WriteBoard(d, dir.path(), error));
    EXPECT_EQ(error, c.error);
  }
}

// The writer stays inside its directory: a JAM base elsewhere is refused, and a base that is
// there already is replaced only when asked; a refused board writes nothing at all.
TEST(Mkboard, WritesOnlyInsideItsDirectoryAndKeepsExistingBases) {
  testing::TempDir outside;
  const std::string elsewhere = outside / "LINUX";
  // Stands for a base outside the board. Its contents are compared after the refused runs to show
  // that it was left alone.
  testing::WriteFile(elsewhere + ".jhr", "a base of the real board");
  // The names cover absolute paths, a DOS path without a drive, and climbing out. Names start from
  // RA/, so JAM/../../x would end up beside RA/: still in the target directory, but outside the
  // board's system directory, and refused too.
  struct Case {
    const char* paths;
    std::string jam;
  } refused[] = {
      {"unix", elsewhere},     {"dos", "C:\\SRV\\JAM\\LINUX"},
      {"dos", "\\JAM\\LINUX"}, {"dos", "JAM\\..\\..\\..\\LINUX"},
      {"unix", "JAM/../../x"}, {"unix", ".."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.jam);
    testing::TempDir dir;
    mkboard::Description d;
    std::string error;
    ASSERT_TRUE(
        mkboard::ParseDescription(std::string("[board]\npaths = ") + c.paths +
                                      "\n[area 1]\nname = Linux\nbase = jam\njam = " + c.jam + "\n",
                                  d, error))
        << error;
    // Replacing is allowed here, so the refusal can come only from the name.
    EXPECT_FALSE(mkboard::WriteBoard(d, dir.path(), error, true));
    EXPECT_EQ(error, "area 1: the JAM base \"" + c.jam +
                         "\" is not a name inside the board (such as JAM\\LINUX)");
    // An empty directory shows that the name is checked before anything is created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  EXPECT_EQ(ReadFile(elsewhere + ".jhr"), "a base of the real board");

  // A second run over a board: refused unless told, then written anew.
  testing::TempDir dir;
  mkboard::Description d;
  std::string error;
  ASSERT_TRUE(mkboard::ParseDescription(
      "[area 1]\nname = Linux\nbase = jam\njam = JAM\\LINUX\n[message]\narea = 1\n| Hi\n", d,
      error))
      << error;
  ASSERT_TRUE(mkboard::WriteBoard(d, dir.path(), error)) << error;
  const std::string jdt = ReadFile(dir / "RA/JAM/LINUX.jdt");
  // The added bytes mark the file: if the refused run below rewrote it, they would be gone.
  testing::WriteFile(dir / "RA/JAM/LINUX.jdt", jdt + "more");
  EXPECT_FALSE(mkboard::WriteBoard(d, dir.path(), error));
  // The Hudson base is reported first although the JAM base exists as well. It is there even
  // though the description has no Hudson area.
  EXPECT_EQ(error, "the message base " + dir.path() +
                       "/RA/MSGBASE/MSGINFO.BBS exists already; mkboard --replace writes the "
                       "board's bases anew");
  EXPECT_EQ(ReadFile(dir / "RA/JAM/LINUX.jdt"), jdt + "more");
  // With the Hudson base gone the check gets as far as the JAM base, which must be enough to
  // refuse the board.
  std::filesystem::remove_all(dir / "RA/MSGBASE");
  EXPECT_FALSE(mkboard::WriteBoard(d, dir.path(), error));
  EXPECT_NE(error.find("/RA/JAM/LINUX.jhr exists already"), std::string::npos) << error;
  // This description has no message, so a base written anew has an empty text file. That tells
  // replacing apart from appending or keeping.
  testing::WriteFile(dir / "board.txt", "[area 1]\nname = Linux\nbase = jam\njam = JAM\\LINUX\n");
  // The program must turn the refusal into exit code 1 and mention the switch that allows
  // replacing.
  const testing::ProgramResult refusedRun = testing::RunProgram(
      testing::ProgramPath("mkboard"), {dir / "board.txt", dir.path()}, dir.path());
  EXPECT_EQ(refusedRun.status, 1);
  EXPECT_NE(refusedRun.err.find("mkboard --replace"), std::string::npos) << refusedRun.err;
  const testing::ProgramResult replaced = testing::RunProgram(
      testing::ProgramPath("mkboard"), {"--replace", dir / "board.txt", dir.path()}, dir.path());
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadFile(dir / "RA/JAM/LINUX.jdt"), "");
}

TEST(Mkboard, DescriptionErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[board]\nname = x\ncolour = red\n", "line 3: bad key or value: colour = red"},
      {"[area 1]\nbase = jam\n[message]\narea = 1\n", "line 3: JAM area 1 has no jam = base name"},
      {"[message]\narea = 2\n", "line 1: message for area 2, which is not described"},
      {"| text\n", "line 1: a text line belongs to a [message] or [file]"},
      {"[area 1]\n[message]\narea = 1\nreply-to = nothing\n",
       "line 2: reply-to names no earlier message of the area: nothing"},
      {"[areas 1]\n", "line 1: unknown section [areas 1]"},
      {"[user]\nserial = 3\n", "line 1: a [user] needs a name"},
      {"[door]\nconfig-layout = older\n", "line 2: bad key or value: config-layout = older"},
  };
  for (const auto& c : cases) {
    mkboard::Description d;
    std::string error;
    EXPECT_FALSE(mkboard::ParseDescription(c.text, d, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace kivo
