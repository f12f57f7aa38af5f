// The download with the real kivo on a board written by mkboard: a local caller's packet copied
// to the download directory and unpacked with unzip; a remote caller who receives the packet
// with the real rz on the other side of a pseudo-terminal; and a transfer the caller cancels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "door/door_user.h"
#include "msgbase/jam_records.h"
#include "tests/testing/board_builder.h"
#include "tests/testing/door_files.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::CrLfLines;
using kivo::testing::Exists;
using kivo::testing::Match;
using kivo::testing::NoBlanks;
using kivo::testing::PtyRun;
using kivo::testing::QwkMessage;
using kivo::testing::ReadFile;
using kivo::testing::WriteFile;

// Hudson message numbers run across the boards: 1 Old news, 2 Welcome, 3 For you, 4 Secret,
// 5 the deleted one, 6 in the sysops' board. The caller has read board 1 up to 1 and has no
// JAM last-read record yet.
kivo::testing::BoardBuilder DownloadBoard() {
  kivo::testing::BoardBuilder b;
  b.Board().Set("name", "Download Test BBS").Set("sysop", "Sam Sysop").Set("address", "2:280/1");
  b.Door().Set("bbsId", "DLTEST").Set("bbsPhone", "555-0199").Set("logLevel", "E");
  b.Door().Set("showTitleScreen", "off").Set("localDownloadDir", "C:\\LOCAL\\");
  b.HudsonArea(1, "General chat", 10, 0);
  b.JamArea(2, "Linux echo", "JAM\\LINUX", "echomail", 10, 0);
  b.HudsonArea(3, "Sysop lounge", 255, 0);
  b.Message(1, "Sam Sysop", "All", "Old news", {"Read long ago."});
  b.Message(1, "Sam Sysop", "All", "Welcome", {"Welcome to the board.", "Second line."});
  b.Message(1, "Mary Reader", "Anna Berg", "For you", {"A private word."}).Set("private", "yes");
  b.Message(1, "Mary Reader", "Bob Other", "Secret", {"Not for Anna."}).Set("private", "yes");
  b.Message(1, "Spammer", "All", "Buy now", {"Gone."}).Set("deleted", "yes");
  b.Message(3, "Sam Sysop", "All", "Sysops only", {"Hidden."});
  b.Message(2, "Linus Fan", "All", "Kernels", {"The new kernel is out."})
      .Set("kludge", "MSGID: 2:250/10 11223344");
  b.Message(2, "Linus Fan", "Anna Berg", "Your patch", {"Thanks for the patch."});
  b.Caller().Set("name", "Anna Berg").Set("security", "100").Set("record", "0");
  b.Caller().Add("select", "1 g").Add("select", "2 a").Set("last-read", "1 1");
  return b;
}

// A packet's MESSAGES.DAT read back: its messages after the first block, and the number of
// blocks behind them.
std::vector<QwkMessage> ReadMessages(const std::string& messagesDat, std::size_t* mapBlocks) {
  std::size_t end = 0;
  std::vector<QwkMessage> messages = kivo::testing::SplitQwkMessages(messagesDat, 128, &end);
  *mapBlocks = (messagesDat.size() - end) / 128;
  return messages;
}

class DownloadTest : public kivo::testing::SampleBoardTest {
 public:
  // Writes the board; remote: a caller at 38400 bps. doorLines go into the door's
  // configuration; without selected areas the caller has chosen nothing.
  void MakeBoard(bool remote, const std::string& doorLines = "", bool selected = true) {
    kivo::testing::BoardBuilder board = DownloadBoard();
    board.Door().Lines(doorLines);
    if (!selected) board.Caller().Remove("select");
    if (remote) {
      board.Remote();
    } else {
      board.Local();
    }
    WriteBoard(board);
    fs::create_directories(dir / "board/LOCAL");
  }
  // The screens are painted cell by cell: their texts are looked for without blanks.
  static constexpr Match kScreen = Match::kPlainWithoutBlanks;

  // The caller's Hudson last-read value of board 1 (record 0 of LASTREAD.BBS).
  int HudsonLastRead() const { return kivo::testing::HudsonLastRead(ra + "/MSGBASE", 1); }
  // The highest-read value of the caller's .JLR record of the JAM area; -1 without one.
  long JamHighestRead() const {
    const auto r = kivo::testing::JamLastReadOf(ra + "/JAM/LINUX", "Anna Berg");
    return r ? static_cast<long>(r->highestRead) : -1;
  }
  // The receiver entry and attribute of the Hudson message at index position p.
  std::string ReceiverEntry(std::size_t p) const {
    return kivo::testing::ReadHudson(ra + "/MSGBASE").receivers.at(p);
  }
  std::uint8_t HudsonAttribute(std::size_t p) const {
    return kivo::testing::ReadHudson(ra + "/MSGBASE").headers.at(p).attribute;
  }
  // The attribute of JAM message n (numbers from 1).
  std::uint32_t JamAttribute(std::uint32_t n) const {
    const kivo::testing::JamFiles jam = kivo::testing::ReadJam(ra + "/JAM/LINUX");
    const kivo::testing::JamMessage* m = jam.Number(n);
    return m ? m->header.attribute : 0xFFFFFFFF;
  }

  void ExpectPacket(const std::string& packet) {
    const auto names = kivo::testing::Unzip(packet, dir / "unpacked");
    EXPECT_EQ(names, (std::vector<std::string>{"001.NDX", "002.NDX", "CONTROL.DAT", "DOOR.ID",
                                               "MESSAGES.DAT", "PERSONAL.NDX"}));
    std::size_t mapBlocks = 0;
    const auto messages = ReadMessages(ReadFile(dir / "unpacked/MESSAGES.DAT"), &mapBlocks);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(mapBlocks, 1u);
    EXPECT_EQ(messages[0].Field(71, 25), "Welcome");
    EXPECT_EQ(messages[0].Field(21, 25), "ALL");
    EXPECT_EQ(messages[0].Field(46, 25), "SAM SYSOP");
    EXPECT_EQ(messages[0].text, "Welcome to the board.\xE3Second line.\xE3\xE3");
    EXPECT_EQ(messages[1].Field(71, 25), "For you");
    EXPECT_EQ(messages[1].header[0], '*');
    EXPECT_EQ(messages[2].Field(71, 25), "Kernels");
    EXPECT_EQ(messages[2].Conference(), 2);
    EXPECT_EQ(messages[2].text, "The new kernel is out.\xE3\xE3");  // no control lines
    EXPECT_EQ(messages[3].Field(71, 25), "Your patch");
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(static_cast<std::uint8_t>(messages[i].header[125]), i + 1);

    // Index records: block numbers as MBF singles, header blocks at 2, 4, 6, 8.
    const std::string expected001 = std::string("\0\0\0\x82\x01\0\0\0\x83\x01", 10);
    EXPECT_EQ(ReadFile(dir / "unpacked/001.NDX"), expected001);
    EXPECT_EQ(ReadFile(dir / "unpacked/002.NDX"),
              std::string("\0\0\x40\x83\x02\0\0\0\x84\x02", 10));
    EXPECT_EQ(ReadFile(dir / "unpacked/PERSONAL.NDX"),
              std::string("\0\0\0\x83\x01\0\0\0\x84\x02", 10));

    const auto control = CrLfLines(ReadFile(dir / "unpacked/CONTROL.DAT"));
    ASSERT_EQ(control.size(), 18u);
    EXPECT_EQ(control[0], "Download Test BBS");
    EXPECT_EQ(control[2], "555-0199");
    EXPECT_EQ(control[3], "Sam Sysop, Sysop");
    EXPECT_EQ(control[4], "00000,DLTEST");
    EXPECT_EQ(control[6], "ANNA BERG");
    EXPECT_EQ(control[9], "4");
    EXPECT_EQ(control[10], "1");  // two readable conferences
    EXPECT_EQ(control[11], "1");
    EXPECT_EQ(control[12], "General chat ");
    EXPECT_EQ(control[13], "2");
    EXPECT_EQ(control[14], "Linux echo   ");
    EXPECT_EQ(control[17], "GOODBYE");
    EXPECT_EQ(CrLfLines(ReadFile(dir / "unpacked/DOOR.ID")).size(), 10u);
  }

  void ExpectCommitted() {
    EXPECT_EQ(HudsonLastRead(), 4);  // up to Secret: the deleted one is passed over
    EXPECT_EQ(JamHighestRead(), 2);
    EXPECT_EQ(ReceiverEntry(2), "* Received *");
    EXPECT_EQ(HudsonAttribute(2) & 0x10, 0x10);
    EXPECT_EQ(ReceiverEntry(1), "All");
    EXPECT_EQ(JamAttribute(2) & kivo::kJamRead, kivo::kJamRead);
    EXPECT_EQ(JamAttribute(1) & kivo::kJamRead, 0u);
  }

  // Answers the door's questions in order: each text is waited for, then its keys typed.
  void Dialogue(PtyRun& run, const std::vector<std::pair<std::string, std::string>>& steps) {
    for (const auto& [text, keys] : steps) {
      ASSERT_TRUE(run.ReadUntil(text)) << text << "\n" << run.shown();
      if (keys.empty()) continue;  // what follows may have come along already
      // The door waits for the keys: everything after them is new.
      run.Mark();
      run.Type(keys);
    }
  }
  kivo::DoorUser SavedCaller() const { return kivo::testing::SavedCaller(door); }
  void ExpectPointersKept(int hudsonBefore) {
    EXPECT_EQ(HudsonLastRead(), hudsonBefore);
    EXPECT_EQ(JamHighestRead(), -1);
    EXPECT_EQ(ReceiverEntry(2), "Anna Berg");
    EXPECT_EQ(JamAttribute(2) & kivo::kJamRead, 0u);
  }
};

TEST_F(DownloadTest, LocalDownloadCopiesThePacket) {
  MakeBoard(false);
  PtyRun run("kivo", {"-D"}, node, env, kScreen);
  ASSERT_TRUE(run.ReadUntil("DOWNLOAD MAIL")) << run.shown();
  ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  // The table rows: new, keyword, filtered, personal, packed.
  const std::string table = NoBlanks(run.screen());
  EXPECT_NE(table.find(NoBlanks("1  General chat  g....  3  0  0  1  2")), std::string::npos)
      << run.screen();
  EXPECT_NE(table.find(NoBlanks("2  Linux echo  a....  2  0  0  1  2")), std::string::npos);
  EXPECT_NE(table.find(NoBlanks("Totals  5  0  0  2  4")), std::string::npos);
  EXPECT_NE(table.find(NoBlanks("Number of messages inserted: 4")), std::string::npos);
  run.Type("Y");
  ASSERT_TRUE(run.ReadUntil("Download successful")) << run.shown();
  EXPECT_EQ(NoBlanks(run.shown()).find("Logoffafterdownload?"), std::string::npos);
  EXPECT_NE(NoBlanks(run.shown()).find("0:00minutes(approximate)"), std::string::npos);
  ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();

  ASSERT_TRUE(Exists(dir / "board/LOCAL/DLTEST.QWK"));
  ExpectPacket(dir / "board/LOCAL/DLTEST.QWK");
  ExpectCommitted();
  EXPECT_TRUE(std::regex_search(ReadFile(door + "/KIVO.LOG"),
                                std::regex(" End of call, normally, after \\d+:\\d\\d, 4 messages "
                                           "packed, 0 posted\r\n$")))
      << ReadFile(door + "/KIVO.LOG");
}

// The local folder of a local call is missing: the caller sees the transfer fail, the log says
// why.
TEST_F(DownloadTest, MissingLocalFolderIsLogged) {
  MakeBoard(false);
  fs::remove_all(dir / "board/LOCAL");
  PtyRun run("kivo", {"-D"}, node, env, kScreen);
  ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  run.Type("Y");
  ASSERT_TRUE(run.ReadUntilOnScreen("File transfer was not completed")) << run.shown();
  ASSERT_TRUE(run.ReadUntilOnScreen("Would you to like try again using the same packet?")) << run.shown();
  run.Type("N");
  ASSERT_TRUE(run.ReadUntilOnScreen("Do you wish to mark these messages as being read?")) << run.shown();
  run.Type("N");
  ASSERT_TRUE(run.ReadUntilOnScreen("Press space to continue")) << run.shown();
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  const std::string log = ReadFile(door + "/KIVO.LOG");
  EXPECT_NE(log.find(" Download unsuccessful\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Local download: the local folder " + (dir / "board/LOCAL/") +
                     " does not exist\r\n"),
            std::string::npos)
      << log;
}

TEST_F(DownloadTest, RemoteCallerReceivesThePacketWithRz) {
  MakeBoard(true);
  PtyRun run("kivo", {"-D"}, node, env, kScreen);
  ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  run.Type("Y");
  ASSERT_TRUE(run.ReadUntil("Logoff after download?")) << run.shown();
  run.Type("N");
  ASSERT_TRUE(run.ReadUntil("Start receiving DLTEST.QWK using Zmodem, or press CTRL-X to abort"))
      << run.shown();
  const std::string received = dir / "received";
  fs::create_directories(received);
  EXPECT_EQ(run.RunOnLine(received, {"rz", "-b", "-q"}), 0);
  // On a pseudo-terminal the sender's last two bytes ("OO") can be flushed away before the
  // receiver reads them; rz then waits on and takes what the door shows next for its own, and
  // repeats its end frame, which the door keeps from its pause. Either way the pause waits for
  // the caller's key once the door has logged the transfer.
  ASSERT_TRUE(run.ReadUntilFileHolds(door + "/KIVO.LOG", "Download successful")) << run.shown();
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  EXPECT_NE(ReadFile(door + "/KIVO.LOG").find("Download successful"), std::string::npos);

  ASSERT_TRUE(Exists(received + "/DLTEST.QWK"));
  ExpectPacket(received + "/DLTEST.QWK");
  ExpectCommitted();
}

TEST_F(DownloadTest, CancelledTransferLeavesThePointers) {
  MakeBoard(true);
  const int hudsonBefore = HudsonLastRead();
  const std::string jlrBefore = ReadFile(ra + "/JAM/LINUX.jlr");
  PtyRun run("kivo", {"-D"}, node, env, kScreen);
  ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  run.Type("Y");
  ASSERT_TRUE(run.ReadUntil("Logoff after download?")) << run.shown();
  run.Type("N");
  ASSERT_TRUE(run.ReadUntil("or press CTRL-X to abort")) << run.shown();
  // The sender starts (its first frame asks for a receiver); the caller cancels with Ctrl-X.
  ASSERT_TRUE(
      run.ReadUntil("**\x18"
                    "B00"))
      << run.shown();
  run.Mark();
  run.Type(std::string(10, '\x18'));
  const bool failed = run.ReadUntil("File transfer was not completed");
  ASSERT_TRUE(failed) << run.shown();
  ASSERT_TRUE(run.ReadUntil("Would you to like try again using the same packet?")) << run.shown();
  run.Type("N");
  ASSERT_TRUE(run.ReadUntil("Do you wish to mark these messages as being read?")) << run.shown();
  run.Type("N");
  ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();

  EXPECT_EQ(HudsonLastRead(), hudsonBefore);
  EXPECT_EQ(ReadFile(ra + "/JAM/LINUX.jlr"), jlrBefore);
  EXPECT_EQ(ReceiverEntry(2), "Anna Berg");
  EXPECT_EQ(JamAttribute(2) & kivo::kJamRead, 0u);
  const std::string log = ReadFile(door + "/KIVO.LOG");
  EXPECT_NE(log.find("Download unsuccessful"), std::string::npos) << log;
  EXPECT_EQ(log.find("Download successful"), std::string::npos) << log;
  // The sender's own result: lrzsz ends with a status of its own (or a signal) on a cancel.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(" Send program sz -b -q DLTEST\\.QWK: (exit status [1-9]\\d*|killed by "
                      "signal \\d+.*)\r\n")))
      << log;
}

TEST_F(DownloadTest, NothingNewDropsThePointers) {
  MakeBoard(false, "", /*selected=*/false);
  const int before = HudsonLastRead();
  PtyRun run("kivo", {"-D"}, node, env, kScreen);
  Dialogue(run,
           {{"Sorry, no mail to download at this time.", ""}, {"Press space to continue", " "}});
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  ExpectPointersKept(before);
  EXPECT_TRUE(fs::is_empty(dir / "board/LOCAL"));
}

TEST_F(DownloadTest, DeclinedPacketMarkedReadCommitsWithoutCountingADownload) {
  MakeBoard(false);
  PtyRun run("kivo", {"-D"}, node, env, kScreen);
  Dialogue(run, {{"Do you wish to receive this packet?", "N"},
                 {"Do you wish to mark these messages as being read?", "Y"},
                 {"Press space to continue", " "}});
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  ExpectCommitted();
  const kivo::DoorUser caller = SavedCaller();
  EXPECT_NE(caller.lastDownloadDate, "None");
  EXPECT_EQ(caller.downloadCount, 0);
  EXPECT_EQ(caller.packetSequence, 0);
  EXPECT_TRUE(fs::is_empty(dir / "board/LOCAL"));
}

TEST_F(DownloadTest, PacketLimitEndsTheScanAndStopsThePointer) {
  MakeBoard(false, "packetCapBySpeed[0] = 2\n");
  PtyRun run("kivo", {"-D"}, node, env, kScreen);
  Dialogue(run, {{"Maximum messages limit reached", ""},
                 {"Do you wish to receive this packet?", "Y"},
                 {"Press space to continue", " "}});
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  EXPECT_EQ(NoBlanks(run.shown()).find("LinuxEcho"), std::string::npos);  // area 2 not scanned
  kivo::testing::Unzip(dir / "board/LOCAL/DLTEST.QWK", dir / "unpacked");
  std::size_t mapBlocks = 0;
  EXPECT_EQ(ReadMessages(ReadFile(dir / "unpacked/MESSAGES.DAT"), &mapBlocks).size(), 2u);
  EXPECT_EQ(HudsonLastRead(), 3);  // Secret was read past the limit: it stays new
  EXPECT_EQ(JamHighestRead(), -1);
}

TEST_F(DownloadTest, FailedArchiverDropsThePointers) {
  MakeBoard(false, "packCommands[3] = false *F\n");
  const int before = HudsonLastRead();
  PtyRun run("kivo", {"-D"}, node, env, kScreen);
  Dialogue(run, {{"Do you wish to receive this packet?", "Y"},
                 {"Error compressing packet, please inform the Sysop.", ""},
                 {"Press space to continue", " "}});
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  ExpectPointersKept(before);
  const std::string log = ReadFile(door + "/KIVO.LOG");
  EXPECT_NE(log.find("<!> Error compressing"), std::string::npos) << log;
  EXPECT_NE(log.find("Code - 00-01"), std::string::npos) << log;
}

// The other two archivers of the default configuration: the packet unpacks with their own
// unpacker into the same files.
TEST_F(DownloadTest, ArjAndLzhPackets) {
  struct Case {
    char archiver;
    const char* unpack;
  };
  for (const Case c : {Case{'A', "arj e -y"}, Case{'L', "lhasa xf"}}) {
    SCOPED_TRACE(c.archiver);
    fs::remove_all(dir / "board");
    MakeBoard(false);
    std::string users = ReadFile(door + "/USERS.DAT");
    ASSERT_EQ(users.size(), 3374u);
    users[68] = c.archiver;
    WriteFile(door + "/USERS.DAT", users);
    PtyRun run("kivo", {"-D"}, node, env, kScreen);
    Dialogue(run, {{"Do you wish to receive this packet?", "Y"},
                   {"Download successful", ""},
                   {"Press space to continue", " "}});
    EXPECT_EQ(run.Wait(), 0) << run.shown();
    const std::string out = dir / (std::string("unpacked-") + c.archiver);
    fs::create_directories(out);
    const std::string command = "cd '" + out + "' && " + c.unpack + " '" +
                                (dir / "board/LOCAL/DLTEST.QWK") + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // lhasa gives the names of an archive made for DOS in lower case: names are compared as
    // DOS compares them.
    std::vector<std::string> names;
    std::string messagesDat;
    for (const auto& e : fs::directory_iterator(out)) {
      std::string name = e.path().filename().string();
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (name == "MESSAGES.DAT") messagesDat = e.path().string();
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"001.NDX", "002.NDX", "CONTROL.DAT", "DOOR.ID",
                                               "MESSAGES.DAT", "PERSONAL.NDX"}));
    std::size_t mapBlocks = 0;
    EXPECT_EQ(ReadMessages(ReadFile(messagesDat), &mapBlocks).size(), 4u);
  }
}

}  // namespace
