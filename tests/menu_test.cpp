// The main menu with the real kivo on a board written by mkboard, started without a mode as a
// caller starts it: areas joined and dropped, options, limits, keywords and pointers changed,
// a packet downloaded from the menu, and the call left by Q, by G and by hanging up. Afterwards
// USERS.DAT, LASTREAD.BBS and the JAM .JLR files hold what was changed, and the screens read
// right where the caller sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door_user.h"
#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Match;
using kivo::testing::NoBlanks;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;

constexpr int kCarrierLost = 1001 & 0xFF;

// Forty areas: 3 for the sysop only, 2 and 38 JAM echomail bases, the others Hudson boards; so
// the first page of the conference list ends with area 37 and the second holds 38 to 40.
//
//   area 1   Hudson 1 One, 2 Two                   area 38  JAM   1 Old, 2 New
//   area 2   JAM    1 Kernel news, 2 Buy now,      area 39  Hudson 6 Nine a, 7 Nine b
//                   3 Hi (to the caller)
//   area 3   Hudson 3 Sysops only
//
// The caller Anna Berg has area 1 joined for all mail, and has read board 1 up to message 1.
std::string BoardDescription(bool remote, bool ansi) {
  std::string d = R"([board]
name = Menu Test BBS
sysop = Sam Sysop

[door]
bbsId = MENUTEST
logLevel = E
showTitleScreen = off
localDownloadDir = C:\LOCAL\
packCommands[3] = zip -q -j -MM *F *
goodbyeFile = C:\RA\GOODBYE.ASC
)";
  for (int n = 1; n <= 40; ++n) {
    d += "\n[area " + std::to_string(n) + "]\nname = Area " + std::to_string(n) + "\n";
    if (n == 2 || n == 38) {
      d += "base = jam\njam = JAM\\A" + std::to_string(n) + "\ntype = echomail\n";
    }
    d += n == 3 ? "read-security = 255\n" : "read-security = 10\n";
  }
  auto message = [&](int area, const char* from, const char* to, const char* subject) {
    d += "\n[message]\narea = " + std::to_string(area) + "\nfrom = " + from + "\nto = " + to +
         "\nsubject = " + subject + "\n| The text of " + subject + ".\n";
  };
  message(1, "Sam Sysop", "All", "One");
  message(1, "Sam Sysop", "All", "Two");
  message(2, "Linus Fan", "All", "Kernel news");
  message(2, "Spammer", "All", "Buy now");
  message(2, "Mary Reader", "Anna Berg", "Hi");
  message(3, "Sam Sysop", "All", "Sysops only");
  message(38, "Bob Writer", "All", "Old");
  message(38, "Bob Writer", "All", "New");
  message(39, "Carl Poster", "All", "Nine a");
  message(39, "Carl Poster", "All", "Nine b");
  d += R"(
[caller]
name = Anna Berg
security = 100
record = 0
minutes = 45
select = 1 a
last-read = 1 1
)";
  d += remote ? "baud = 38400\n" : "local = yes\n";
  d += ansi ? "ansi = yes\n" : "ansi = no\n";
  return d;
}

class MenuTest : public kivo::testing::SampleBoardTest {
 public:
  void MakeBoard(bool remote, bool ansi) {
    WriteBoard(BoardDescription(remote, ansi));
    fs::create_directories(dir / "board/LOCAL");
  }

  // Waits until the terminal shows text, then types keys. (The local screen is painted cell by
  // cell: a question that shares its start with the one before comes without that start.)
  void Step(PtyRun& run, const std::string& text, const std::string& keys) {
    ASSERT_TRUE(run.ReadUntilOnScreen(text)) << text << "\n" << run.screen();
    run.Mark();
    if (!keys.empty()) run.Type(keys);
  }

  kivo::DoorUser SavedCaller() const {
    const std::string users = ReadFile(door + "/USERS.DAT");
    kivo::DoorUserBytes bytes{};
    if (users.size() >= bytes.size()) std::copy_n(users.begin(), bytes.size(), bytes.begin());
    return kivo::DecodeDoorUser(bytes);
  }
  // The caller's Hudson last-read value of board b.
  int HudsonLastRead(int b) const {
    const std::string lr = ReadFile(ra + "/MSGBASE/LASTREAD.BBS");
    if (lr.size() < 400) return -1;
    return kivo::GetU16(reinterpret_cast<const std::uint8_t*>(lr.data()),
                        static_cast<std::size_t>(2 * (b - 1)));
  }
  // The last-read value of the caller's record in the .JLR of JAM area 2 or 38; -1 without one.
  long JamLastRead(int area) const {
    const std::string jlr = ReadFile(ra + "/JAM/A" + std::to_string(area) + ".jlr");
    for (std::size_t at = 0; at + 16 <= jlr.size(); at += 16) {
      auto r = kivo::DecodeJamLastRead(reinterpret_cast<const std::uint8_t*>(jlr.data() + at));
      if (r.nameCrc == kivo::JamNameCrc("Anna Berg")) return r.lastRead;
    }
    return -1;
  }
  // What a remote caller's terminal shows: the door sends code page 437, which the screen
  // reader would take for UTF-8, so every byte above 127 shows as "#" here.
  static std::string RemoteScreen(const PtyRun& run) {
    std::string bytes = run.seen();
    for (char& c : bytes) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '#';
    }
    return kivo::testing::ScreenText(bytes);
  }
  // Row r (from 1) of what the terminal shows, blanks kept.
  static std::string Row(const std::string& screen, int r) {
    std::size_t at = 0;
    for (int i = 1; i < r && at != std::string::npos; ++i) at = screen.find('\n', at) + 1;
    return screen.substr(at, screen.find('\n', at) - at);
  }
};

// The cell of an area in the conference list as the terminal shows it (without its trailing
// blanks when it is the right one of a row).
std::string Cell(int area, const char* letters) {
  const std::string number = std::to_string(area);
  std::string cell =
      std::string(4 - number.size(), ' ') + number + "  " + letters + "  Area " + number;
  return cell + std::string(40 - cell.size(), ' ');
}
std::string RightCell(int area, const char* letters) {
  std::string cell = Cell(area, letters);
  return cell.erase(cell.find_last_not_of(' ') + 1);
}

std::vector<std::string> Unzip(const std::string& packet, const std::string& into) {
  fs::create_directories(into);
  const std::string command = "cd '" + into + "' && unzip -o -qq '" + packet + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << packet;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(into)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(MenuTest, LocalCallerChoosesAreasAndOptionsAndDownloadsFromTheMenu) {
  MakeBoard(false, true);
  PtyRun run("kivo", {}, node, env, Match::kPlainWithoutBlanks);
  ASSERT_TRUE(run.ReadUntil("minutes remaining")) << run.screen();
  ASSERT_TRUE(run.ReadUntilOnScreen(" minutes remaining")) << run.screen();
  std::string screen = run.screen();
  EXPECT_NE(screen.find("Kivomail  -  Main Menu"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[Q] Quit back to the board"), std::string::npos) << screen;
  // The status line (a minute may have gone by since the start).
  EXPECT_NE(Row(screen, 25).find("\xe2\x94\x82 Scan\xe2\x88\x99Pack \xe2\x94\x82  4"),
            std::string::npos)
      << Row(screen, 25);

  // The conference list: the readable areas, area 3 left out, two to a row.
  run.Type("C");
  ASSERT_TRUE(run.ReadUntilOnScreen("(N)ext, (J)oin, (D)rop, (H)elp, (Q)uit.")) << run.screen();
  screen = run.screen();
  EXPECT_EQ(Row(screen, 1), "Conference Selection");
  EXPECT_EQ(Row(screen, 3), Cell(1, "a....") + RightCell(2, "....."));
  EXPECT_EQ(Row(screen, 4), Cell(4, ".....") + RightCell(5, "....."));
  EXPECT_EQ(Row(screen, 20), Cell(36, ".....") + RightCell(37, "....."));

  // Join 2, 38 and 39 for personal mail with keywords, one message back in each.
  run.Type("J");
  Step(run, "Join:", "2 38 39\r");
  Step(run, "Receive which type of messages? (A/p/g/?)", "p");
  Step(run, "Receive messages written by yourself? (y/N)", "n");
  Step(run, "Apply Filters? (y/N)", "N");
  Step(run, "Apply Keywords? (y/N)", "Y");
  Step(run, "Start from your last read message? (Y/n)", "n");
  Step(run, "Number of messages for selected areas?", "1\r");
  ASSERT_TRUE(run.ReadUntilOnScreen(RightCell(2, "p.k.."))) << run.screen();
  // Committed at once: the newest message of each area counts as new.
  EXPECT_EQ(JamLastRead(2), 2);
  EXPECT_EQ(JamLastRead(38), 1);
  EXPECT_EQ(HudsonLastRead(39), 4);
  // Drop area 1.
  run.Type("D");
  Step(run, "Drop:", "1\r");
  ASSERT_TRUE(run.ReadUntilOnScreen(Cell(1, ".....") + RightCell(2, "p.k.."))) << run.screen();
  run.Type("N");
  ASSERT_TRUE(run.ReadUntilOnScreen("(P)revious, (J)oin")) << run.screen();
  screen = run.screen();
  EXPECT_EQ(Row(screen, 3), Cell(38, "p.k..") + RightCell(39, "p.k.."));
  EXPECT_EQ(Row(screen, 4), RightCell(40, "....."));
  EXPECT_EQ(Row(screen, 5), "");
  run.Type("Q");

  // A keyword that takes Bob's messages; no index files; short lists; 7 per conference.
  Step(run, "minutes remaining", "K");
  Step(run, "Edit (K)eyword, (F)ilter, (T)wit, (H)elp or (Q)uit.", "K");
  Step(run, "Letter of Keyword to edit?", "a");
  Step(run, "New Keyword:", "bob\r");
  ASSERT_TRUE(run.ReadUntilOnScreen("A BOB")) << run.screen();
  run.Type("Q");
  Step(run, "minutes remaining", "I");
  Step(run, "Put index files into your packets? (Y/N):", "\rn");
  Step(run, "minutes remaining", "s");
  Step(run, "Use short conference lists? (Y/N):", "Y");
  Step(run, "minutes remaining", "L");
  Step(run, "Press L, M or D:", "M");
  Step(run, "Maximum messages in each conference (1-", "7\r");
  Step(run, "Press L, M or D:", "D");

  // The settings screen says so.
  Step(run, "minutes remaining", "V");
  ASSERT_TRUE(run.ReadUntilOnScreen("Press space to continue")) << run.screen();
  screen = run.screen();
  for (const char* text :
       {"         Name: Anna Berg", "Last download: None None", "     Archiver: Zip",
        "          Create message indexes: No          Global keywords scan: No",
        "          Short conference lists: Yes", " Maximum messages per conference: 7"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  run.Type(" ");

  // Pointers of area 39 two messages back, after the list of the selected areas.
  Step(run, "minutes remaining", "M");
  Step(run, "Press A, C or N:", "c");
  Step(run, "List current selected areas? (y/N)", "y");
  Step(run, "Areas to change:", "39\r");
  screen = run.screen();
  EXPECT_NE(screen.find("   2  Area 2\n  38  Area 38\n  39  Area 39\n"), std::string::npos)
      << screen;
  Step(run, "How many messages to set the pointers back?", "2\r");
  Step(run, "Press space to continue", " ");
  EXPECT_EQ(HudsonLastRead(39), 0);

  // The download from the menu, and back to it.
  Step(run, "minutes remaining", "D");
  Step(run, "Do you wish to receive this packet?", "Y");
  Step(run, "Press space to continue", " ");
  Step(run, "minutes remaining", "Q");
  ASSERT_TRUE(run.ReadUntil("Returning to Menu Test BBS...")) << run.screen();
  EXPECT_EQ(run.Wait(), 0) << run.screen();

  const kivo::DoorUser saved = SavedCaller();
  EXPECT_EQ(saved.areaSelection[1], 0);
  EXPECT_EQ(saved.areaSelection[2], 2 + 16);
  EXPECT_EQ(saved.areaSelection[38], 2 + 16);
  EXPECT_EQ(saved.areaSelection[39], 2 + 16);
  EXPECT_FALSE(saved.createIndexes);
  EXPECT_TRUE(saved.shortLists);
  EXPECT_EQ(saved.conferenceLimitChoice, 7);
  EXPECT_EQ(saved.keywords[0], "BOB");
  EXPECT_EQ(saved.downloadCount, 1);

  // The packet holds what the selection says: Hi (personal, area 2) and New (Bob's, area 38),
  // nothing of the dropped area 1 and no index files.
  const auto names = Unzip(dir / "board/LOCAL/MENUTEST.QWK", dir / "unpacked");
  EXPECT_EQ(names, (std::vector<std::string>{"CONTROL.DAT", "DOOR.ID", "MESSAGES.DAT"}));
  const auto messages =
      kivo::testing::SplitQwkMessages(ReadFile(dir / "unpacked/MESSAGES.DAT"), 128);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Field(71, 25), "Hi");
  EXPECT_EQ(messages[0].Conference(), 2);
  EXPECT_EQ(messages[1].Field(71, 25), "New");
  EXPECT_EQ(messages[1].Conference(), 38);
  // The pointers after the download: past every scanned message; area 1 untouched.
  EXPECT_EQ(JamLastRead(2), 3);
  EXPECT_EQ(JamLastRead(38), 2);
  EXPECT_EQ(HudsonLastRead(39), 5);
  EXPECT_EQ(HudsonLastRead(1), 1);
}

TEST_F(MenuTest, PlainTextCallerSeesWholePagesAndLogsOffWithG) {
  MakeBoard(true, false);
  PtyRun run("kivo", {}, node, env);
  Step(run, "minutes remaining", "c");
  // Every page in full, a row of two cells ended by a line end.
  Step(run, "(N)ext, (J)oin, (D)rop, (H)elp, (Q)uit.", "J");
  std::string seen = run.seen();
  EXPECT_EQ(seen.find('\x1b'), std::string::npos);
  EXPECT_NE(seen.find("\fConference Selection\n\r\r" + std::string(79, '-') + "\n\r" +
                      Cell(1, "a....") + Cell(2, ".....").substr(0, 39) + "\n\r" +
                      Cell(4, ".....") + Cell(5, ".....").substr(0, 39) + "\n\r"),
            std::string::npos);
  Step(run, "Join:", "5\r");
  Step(run, "Receive which type of messages? (A/p/g/?)", "?");
  Step(run, "A=All messages, P=Personal only, G=General", "\r");
  Step(run, "Receive messages written by yourself? (y/N)", "\r");
  Step(run, "Apply Filters? (y/N)", "\r");
  Step(run, "Start from your last read message? (Y/n)", "\r");
  ASSERT_TRUE(run.ReadUntil("(N)ext, (J)oin")) << run.shown();
  seen = run.seen().substr(run.seen().size() - 4000);
  EXPECT_NE(seen.find("\fConference Selection"), std::string::npos);
  EXPECT_NE(seen.find(Cell(4, ".....") + Cell(5, "a....").substr(0, 39) + "\n\r"),
            std::string::npos);
  EXPECT_EQ(NoBlanks(run.shown()).find("ApplyKeywords?"), std::string::npos);
  run.Type("q");
  // The keyword editor, drawn again after the change.
  Step(run, "minutes remaining", "k");
  Step(run, "Edit (K)eyword, (F)ilter, (T)wit, (H)elp or (Q)uit.", "k");
  Step(run, "Letter of Keyword to edit?", "B");
  Step(run, "New Keyword:", "linux\r");
  ASSERT_TRUE(run.ReadUntil("B LINUX")) << run.shown();
  ASSERT_TRUE(run.ReadUntil("Edit (K)eyword")) << run.shown();
  EXPECT_NE(run.shown().find("  Keywords                Filters                 Twits"),
            std::string::npos);
  run.Type("Q");
  // G with a goodbye file that does not exist: the line is hung up and the call ends normally.
  Step(run, "minutes remaining", "G");
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  const kivo::DoorUser saved = SavedCaller();
  EXPECT_EQ(saved.areaSelection[5], 4);
  EXPECT_EQ(saved.keywords[1], "LINUX");
  const std::string log = ReadFile(door + "/KIVO.LOG");
  EXPECT_NE(log.find("Logoff requested from door"), std::string::npos) << log;
}

TEST_F(MenuTest, AnsiCallerWhoHangsUpAtAQuestionKeepsTheChangesMadeSoFar) {
  MakeBoard(true, true);
  PtyRun run("kivo", {}, node, env);
  Step(run, "minutes remaining", "T");
  Step(run, "Scan all areas for your personal mail? (Y/N):", "y");
  // An answer of five digits beyond 65535 keeps its low 16 bits.
  Step(run, "minutes remaining", "L");
  Step(run, "Press L, M or D:", "m");
  Step(run, "Maximum messages in each conference (1-", "99999\r");
  Step(run, "Press L, M or D:", "D");
  // Only the joined area's cell is sent again; the caller's screen keeps the others.
  Step(run, "minutes remaining", "C");
  Step(run, "(N)ext, (J)oin, (D)rop, (H)elp, (Q)uit.", "J");
  Step(run, "Join:", "7\r");
  Step(run, "Receive which type of messages? (A/p/g/?)", "g");
  Step(run, "Receive messages written by yourself? (y/N)", "y");
  Step(run, "Apply Filters? (y/N)", "y");
  Step(run, "Apply Keywords? (y/N)", "n");
  Step(run, "Start from your last read message? (Y/n)", "y");
  ASSERT_TRUE(run.ReadUntil("(J)oin, (D)rop")) << run.shown();
  const std::string redraw = kivo::testing::Plain(run.seen().substr(run.seen().rfind("Start")));
  EXPECT_NE(redraw.find("   7  gw.f."), std::string::npos);
  EXPECT_EQ(redraw.find("Area 6"), std::string::npos);
  EXPECT_EQ(redraw.find("Area 8"), std::string::npos);
  const std::string screen = RemoteScreen(run);
  EXPECT_EQ(Row(screen, 1), "Conference Selection") << screen;
  EXPECT_EQ(Row(screen, 5), Cell(6, ".....") + RightCell(7, "gw.f."));
  EXPECT_EQ(Row(screen, 6), Cell(8, ".....") + RightCell(9, "....."));
  EXPECT_EQ(Row(screen, 2), std::string(79, '#'));
  EXPECT_EQ(Row(screen, 21), std::string(79, '#'));
  EXPECT_EQ(Row(screen, 22), "(N)ext, (J)oin, (D)rop, (H)elp, (Q)uit.");
  EXPECT_EQ(Row(screen, 23), "");
  // Halfway through the next join the caller hangs up.
  run.Type("J");
  Step(run, "Join:", "9\r");
  Step(run, "Receive which type of messages? (A/p/g/?)", "");
  run.HangUp();
  EXPECT_EQ(run.Wait(), kCarrierLost);

  const kivo::DoorUser saved = SavedCaller();
  EXPECT_TRUE(saved.globalPersonal);
  EXPECT_EQ(saved.conferenceLimitChoice, 99999 & 0xFFFF);
  EXPECT_EQ(saved.areaSelection[7], 1 + 8 + 32);
  EXPECT_EQ(saved.areaSelection[9], 0);
}

}  // namespace
