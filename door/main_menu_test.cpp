#include "door/main_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/menu_board_fixture.h"
#include "door/show_screen.h"
#include "tests/testing/kivo_run.h"
#include "toolkit/console.h"

namespace kivo {
namespace {

using testing::ReadFile;

class MainMenuTest : public testing::MenuBoard {
 protected:
  // Runs the menu on the keys typed; the exit code, or -1 when the menu returned.
  int Menu(const std::string& keys) {
    line.Type(keys);
    return Run([&] {
      MainMenu(door, [&](DoorContext&) {
        ++logoffs;
        tk.settings.exitCode = 0;
        EndCall(tk);
      });
    });
  }
  // Times the menu was drawn.
  int Draws(const std::string& sent) { return Count(sent, "minutes remaining"); }

  int logoffs = 0;
};

TEST_F(MainMenuTest, DrawsTheMenuWithStatusAndMinutesAndQuitsBackToTheBoard) {
  tk.call.graphics = GraphicsMode::Ascii;
  tk.settings.idleCheck = false;
  tk.settings.ignoreCarrierLoss = true;
  EXPECT_EQ(Menu("q"), -1);
  EXPECT_EQ(tk.settings.statusText, " Scan\xF9Pack ");
  EXPECT_TRUE(tk.settings.idleCheck);
  EXPECT_FALSE(tk.settings.ignoreCarrierLoss);
  const std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("[Q] Quit back to the board"), std::string::npos);
  // Centred in 79 columns: 39 - 10 blanks before the 21 characters, 29 after them.
  EXPECT_NE(sent.find("-\r\n" + std::string(29, ' ') + " 45 minutes remaining" +
                      std::string(29, ' ') + "\f"),
            std::string::npos);
  const std::size_t bye = sent.find("\f\n\r \xFE Returning to Test BBS...\n\r");
  ASSERT_NE(bye, std::string::npos) << sent;
  EXPECT_GT(bye, sent.find("minutes remaining"));
}

TEST_F(MainMenuTest, KeysOutsideTheTableNeitherActNorRedraw) {
  // Letters without a function, digits, control bytes, Escape and a cursor key's tail that
  // holds no menu letter, the bytes of a UTF-8 character, Enter, a NUL.
  const std::string ignored =
      std::string("jJoOrRxXyYzZ0123456789!? \r\n\t\b\x7f\x01\x1b[\x1bO~\xc3\xa9\xe2\x82\xac") +
      '\0';
  EXPECT_EQ(Menu(ignored + "Q"), -1);
  const std::string sent = line.TakeSent();
  EXPECT_EQ(Draws(sent), 1);
  // Nothing but the menu and the goodbye (in colour 15 of the table): no echo, no other screen.
  EXPECT_NE(sent.find("minutes remaining" + std::string(29, ' ') + "\x1b[0;1;40;33m\x1b[2J"),
            std::string::npos);
  EXPECT_EQ(logoffs, 0);
}

TEST_F(MainMenuTest, OptionKeysSwitchTheirFlagThroughTheirScreenAndRedraw) {
  struct Case {
    char key;
    const char* screenTitle;
    bool DoorUser::*flag;
  };
  const std::vector<Case> cases = {
      {'I', "Message Index Files", &DoorUser::createIndexes},
      {'N', "System News", &DoorUser::collectNews},
      {'B', "System Bulletins", &DoorUser::collectBulletins},
      {'F', "New Files List", &DoorUser::scanNewFiles},
      {'T', "Global Personal Mail Scan", &DoorUser::globalPersonal},
      {'S', "Short Conference Lists", &DoorUser::shortLists},
      {'E', "Numbered Packet Extension", &DoorUser::numericExtension},
      {'W', "QWKE Packets", &DoorUser::qwkePackets},
  };
  for (const Case& c : cases) {
    for (bool start : {false, true}) {
      door.caller.user.*c.flag = start;
      // Enter and other keys are passed over; the answer is the opposite of the flag.
      const std::string answer = start ? "n" : "Y";
      EXPECT_EQ(Menu(std::string(1, c.key) + "\r\rx " + answer + "q"), -1) << c.key;
      EXPECT_EQ(door.caller.user.*c.flag, !start) << c.key;
      const std::string sent = testing::Plain(line.TakeSent());
      EXPECT_EQ(Draws(sent), 2) << c.key;
      const std::size_t shown = sent.find(c.screenTitle);
      ASSERT_NE(shown, std::string::npos) << c.key;
      // Nothing is echoed: the menu follows the screen's question at once.
      const std::size_t question = sent.find("(Y/N): ", shown);
      ASSERT_NE(question, std::string::npos) << c.key;
      EXPECT_EQ(sent.substr(question + 7, 3), "\xDC\xDC\xDC") << c.key;
    }
  }
}

TEST_F(MainMenuTest, NewFilesRefusedWhenTheSysopDisabledThem) {
  door.config.newFilesAllowed = false;
  door.caller.user.scanNewFiles = false;
  EXPECT_EQ(Menu("FQ"), -1);
  const std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("Sorry, but your Sysop has disabled this function"), std::string::npos);
  EXPECT_EQ(sent.find("New Files List"), std::string::npos);
  EXPECT_FALSE(door.caller.user.scanNewFiles);
  EXPECT_EQ(Draws(sent), 1);  // the next key was read without drawing the menu again
  // The refusal stood for three seconds and its line was cleared.
  EXPECT_NE(sent.find("\r\x1b[K", sent.find("disabled this function")), std::string::npos);
}

TEST_F(MainMenuTest, SettingsThenAnyKeyToLeaveRedrawsTheMenu) {
  EXPECT_EQ(Menu("Vxq Q"), -1);
  const std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("Current settings"), std::string::npos);
  EXPECT_EQ(Draws(sent), 2);
}

TEST_F(MainMenuTest, ProtocolArchiverAndHelp) {
  door.caller.user.protocol = 'Z';
  door.caller.user.archiver = 'Z';
  EXPECT_EQ(Menu("PqxArLHn Q"), -1);
  EXPECT_EQ(door.caller.user.protocol, 'X');
  EXPECT_EQ(door.caller.user.archiver, 'L');
  const std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("File Transfer Protocol"), std::string::npos);
  EXPECT_NE(sent.find("Archiver"), std::string::npos);
  // The help file in pages of 23 lines: the first page, the question, N stops it, and the
  // closing prompt.
  EXPECT_NE(sent.find("MAIN MENU HELP"), std::string::npos);
  EXPECT_EQ(Count(sent, "Continue? (Y/n)"), 1);
  EXPECT_NE(sent.find(" Press Space to Continue"), std::string::npos);
  EXPECT_EQ(Draws(sent), 4);
}

TEST_F(MainMenuTest, DownloadAndUploadRunTheirFlowsAndComeBack) {
  std::string ran;
  door.downloadFlow = [&](DoorContext&) { ran += 'D'; };
  door.uploadFlow = [&](DoorContext&) { ran += 'U'; };
  EXPECT_EQ(Menu("dUq"), -1);
  EXPECT_EQ(ran, "DU");
  EXPECT_EQ(Draws(line.TakeSent()), 3);

  door.uploadFlow = nullptr;
  EXPECT_EQ(Menu("u Q"), -1);
  const std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("Sorry, the upload of replies is not available in this version."),
            std::string::npos);
  EXPECT_EQ(Draws(sent), 2);
}

TEST_F(MainMenuTest, GoodbyeRunsTheLogoff) {
  EXPECT_EQ(Menu("g"), 0);
  EXPECT_EQ(logoffs, 1);
  EXPECT_EQ(line.TakeSent().find("Returning to"), std::string::npos);
}

TEST_F(MainMenuTest, AskYesNoScreenWaitsForYOrNOnly) {
  for (auto [keys, answer] : {std::pair{"\r\r\x1b y", true}, {"\rn", false}, {"N", false}}) {
    line.Type(keys);
    bool result = !answer;
    EXPECT_EQ(Run([&] { result = AskYesNoScreen(door, "-BULL"); }), -1);
    EXPECT_EQ(result, answer) << keys;
    EXPECT_FALSE(KeyReady(tk));
    const std::string sent = testing::Plain(line.TakeSent());
    EXPECT_EQ(sent.substr(sent.size() - 7), "(Y/N): ");  // nothing echoed
  }
}

TEST_F(MainMenuTest, CarrierLossAtTheMenuEndsTheCall) {
  line.carrier = false;
  EXPECT_EQ(Run([&] { MainMenu(door, nullptr); }), 1001);
}

TEST_F(MainMenuTest, ShippedScreensNameTheKeysTheyWaitFor) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"-LIMIT", "LMD"}, {"-MODIFY", "ACN"}, {"-PROT", "XYZ"}, {"-ARC", "ALZ"},
      {"-INDEX", "YN"},  {"-NEWS", "YN"},    {"-BULL", "YN"},  {"-PERSON", "YN"},
      {"-SHORT", "YN"},  {"-NUMBER", "YN"},  {"-FILES", "YN"}};
  for (GraphicsMode mode : {GraphicsMode::Ascii, GraphicsMode::Ansi}) {
    tk.call.graphics = mode;
    for (auto [screen, keys] : cases) {
      line.TakeSent();
      ShowScreen(door, screen);
      const std::string shown = testing::Plain(line.TakeSent());
      for (char key : std::string(keys)) {
        EXPECT_NE(shown.find(std::string("[") + key + "]"), std::string::npos)
            << screen << " " << key;
      }
    }
  }
}

TEST_F(MainMenuTest, HelpFilesNameEveryKeyAndFitTheScreen) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"MAINMENU.HLP", "ABCDEFGHIKLMNPQSTUV"},
      {"SELECT.HLP", "JDNPHQ"},
      {"KEYWORD.HLP", "KFT123HQ"}};
  for (auto [name, keys] : cases) {
    const std::vector<std::string> lines = testing::CrLfLines(ReadFile(door.homeDir + name));
    ASSERT_GT(lines.size(), 10u) << name;
    // Pages of 23 lines: none is left empty behind the last "Continue? (Y/n)".
    EXPECT_NE(lines.size() % 23, 0u) << name;
    std::string all;
    for (const std::string& l : lines) {
      EXPECT_LE(l.size(), 78u) << name << ": " << l;
      for (char c : l) EXPECT_TRUE(c >= ' ' && c <= '~') << name << ": " << l;
      all += l + "\n";
    }
    for (char key : std::string(keys)) {
      EXPECT_NE(all.find(std::string("  ") + key + "  "), std::string::npos) << name << " " << key;
    }
  }
}

}  // namespace
}  // namespace kivo
