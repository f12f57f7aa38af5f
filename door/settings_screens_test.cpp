/*
 * Runs the settings screens on typed keys and checks the caller's record, the last-read pointers
 * and the text shown. The keys are queued before a screen starts, so a key string must also hold
 * the way out, unless the test wants the call to end. Keys that fit no choice are mixed in to show
 * that they are passed over, and KeyReady tells afterwards whether input was left. Text sent to
 * the line piles up until TakeSent removes it, while the local screen shows only the final
 * picture.
 */
#include "door/settings_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/menu_board_fixture.h"
#include "tests/testing/kivo_run.h"
#include "toolkit/console.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

using testing::Plain;
using testing::ReadFile;

class Settings : public testing::MenuBoard {
 protected:
  // Runs a screen on the keys typed; the exit code, or -1 when it returned.
  int Screen(void (*screen)(DoorContext&), const std::string& keys) {
    line.Type(keys);
    return Run([&] { screen(door); });
  }
  // The local screen's rows that hold text.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int r = 1; r <= 24; ++r) {
      std::string row = Row(r);
      // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased and then left out.
      row.erase(row.find_last_not_of(' ') + 1);
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  DoorUser& user = door.caller.user;
};

TEST_F(Settings, NewCallerSettings) {
  user = NewDoorUser("ANNA MARIA BERG", 1, 0, 2026, 12, 20);
  door.caller.upperAlias = "ANNIE O'HARA";
  // Only the final space ends the screen: x, q and Esc are read and ignored, which the empty key
  // queue below confirms.
  EXPECT_EQ(Screen(ShowSettings, "xq\x1b "), -1);
  EXPECT_FALSE(KeyReady(tk));
  const std::vector<std::string> expected = {
      "Current settings",
      std::string(79, '\xC4'),
      "         Name: Anna Maria Berg",
      "        Alias: Annie O'hara",
      "Last download: None None",
      "    Downloads: 0",
      "     Protocol: Zmodem",
      "     Archiver: Zip",
      "          Create message indexes: Yes         Global keywords scan: No",
      "              Scan for new files: Yes         Global personal scan: No",
      "             Collect system news: Yes         Filter personal mail: No",
      "        Collect system bulletins: Yes           Twit personal mail: No",
      "          Short conference lists: No",
      "                    QWKE packets: No",
      "           Use numeric extension: No , 00",
      " Maximum messages per conference: 80",
      "     Maximum messages per packet: 100",
      std::string(79, '\xC4'),
      "Press space to continue",
  };
  EXPECT_EQ(Rows(), expected);
  // Row 3 is the name: its label ends at column 14 and the value starts at column 16, so these two
  // cells hold the label colour and the value colour.
  EXPECT_EQ(tk.screen.GetCell(3, 1).attr, door.colours[22]);
  EXPECT_EQ(tk.screen.GetCell(3, 16).attr, door.colours[23]);
}

TEST_F(Settings, SettingsOfAKnownCaller) {
  user.localName = "MYBBS";
  user.protocol = 'X';
  user.archiver = 'A';
  user.lastDownloadDate = "12-01-26";
  user.lastDownloadTime = "21:07";
  user.downloadCount = 12;
  user.numericExtension = true;
  user.packetSequence = 7;
  user.twitPersonal = true;
  EXPECT_EQ(Screen(ShowSettings, "\r"), -1);
  const std::string shown = Plain(line.TakeSent());
  for (const char* text :
       {"Last download: 12-01-26 21:07", "    Downloads: 12", "     Protocol: Xmodem",
        "     Archiver: Arj", "   Local name: MYBBS", "           Twit personal mail: Yes",
        "           Use numeric extension: Yes, 07"}) {
    EXPECT_NE(shown.find(text), std::string::npos) << text;
  }
}

// The low 16 bits of 65536 are 0, which becomes 60000, while 70000 gives 70000 - 65536 = 4464. An
// answer without digits counts as 0 too.
TEST(LimitChoice, LowSixteenBitsAndZeroAs60000) {
  const std::vector<std::pair<const char*, int>> cases = {
      {"1", 1},         {"250", 250},    {"0", 60000},     {"00000", 60000}, {"65535", 65535},
      {"65536", 60000}, {"70000", 4464}, {"99999", 34463}, {"12x", 12},      {"", 60000}};
  for (auto [typed, choice] : cases) EXPECT_EQ(LimitChoiceOf(typed), choice) << typed;
}

TEST_F(Settings, LimitsTakeTheChoiceAndTheCaps) {
  struct Case {
    const char* keys;
    int packetChoice, conferenceChoice, packetLimit, conferenceLimit;
  };
  // Speed class 2 caps the packet at 100, the board the conference at 80.
  const std::vector<Case> cases = {
      {"L0\rD", 60000, 0, 100, 80},
      {"l250\rD", 250, 0, 100, 80},
      {"L50\rm30\rd", 50, 30, 50, 30},
      {"M70000\rD", 0, 4464, 100, 80},
      {"x\rL12345\r\x1b\rM\rL1\r", 12345, 0, 100, 80},  // the empty answer leaves at once
  };
  for (const Case& c : cases) {
    // One record serves all cases, so the choices go back to 0 first. The 50 set by the third case
    // would otherwise still be there in the fourth, which sets no packet limit.
    user.packetLimitChoice = 0;
    user.conferenceLimitChoice = 0;
    SetCallLimits(door);
    line.TakeSent();
    EXPECT_EQ(Screen(EditLimits, c.keys), -1) << c.keys;
    EXPECT_EQ(user.packetLimitChoice, c.packetChoice) << c.keys;
    EXPECT_EQ(user.conferenceLimitChoice, c.conferenceChoice) << c.keys;
    // The choice is stored uncapped and the limit in force is kept beside it: 250 stays 250 in the
    // record while the packet limit is 100.
    EXPECT_EQ(door.caller.packetLimit, c.packetLimit) << c.keys;
    EXPECT_EQ(door.caller.conferenceLimit, c.conferenceLimit) << c.keys;
  }
  // The last case: two screens of -LIMIT, the second answer empty, and nothing after it.
  const std::string shown = Plain(line.TakeSent());
  EXPECT_EQ(Count(shown, "Press L, M or D:"), 2);
  EXPECT_NE(shown.find("Maximum messages in the packet (1-100): "), std::string::npos);
  EXPECT_NE(shown.find("Maximum messages in each conference (1-80): "), std::string::npos);
  EXPECT_NE(shown.find("Limiting"), std::string::npos);
  // This case has to stay last, because the next one would take its unread keys.
  EXPECT_TRUE(KeyReady(tk));  // "L1\r" was never read
}

TEST_F(Settings, PointersOfEverySelectedArea) {
  for (int n : {1, 2, 3, 5}) user.areaSelection[static_cast<std::size_t>(n)] = 4;
  door.pointers.hudson[3] = 77;  // the caller may no longer read area 3
  door.pointers.hudson[4] = 66;  // not selected
  EXPECT_EQ(Screen(ModifyPointers, "xa10\rq "), -1);
  // Going back 10 from message 5 stops at 0 and not below it. Area 5 has 25 messages, so its
  // pointer becomes 25 - 10 = 15.
  EXPECT_EQ(HudsonLastRead(1), 0);  // 5 messages: all of them new
  EXPECT_EQ(HudsonLastRead(5), 15);
  EXPECT_EQ(HudsonLastRead(3), 77);
  EXPECT_EQ(HudsonLastRead(4), 66);
  const std::string jlr = ReadFile(dir / "jam/TWO.JLR");
  // One record of 16 bytes, with the last-read number at offset 8. The size is an ASSERT because
  // the read below would run past the end of a shorter string.
  ASSERT_EQ(jlr.size(), 16u);
  EXPECT_EQ(GetU32(reinterpret_cast<const std::uint8_t*>(jlr.data()), 8), 0u);
  const std::string shown = Plain(line.TakeSent());
  for (const char* text :
       {"Modify Pointers", "Global change", "How many messages to set the pointers back? ",
        "Please wait, resetting pointers...", "Press space to continue"}) {
    EXPECT_NE(shown.find(text), std::string::npos) << text;
  }
}

TEST_F(Settings, PointersOfChosenAreasAfterAListThatPausesEvery19Lines) {
  // 25 selected areas, of which area 3 is not readable and not listed.
  for (int n = 1; n <= 26; ++n) {
    if (n != 4) user.areaSelection[static_cast<std::size_t>(n)] = 1;
  }
  // C, Y for the list, N at its pause, then area 5, a count of 3 and a space to finish. Area 1 is
  // selected too but not typed, so its pointer stays at 0.
  EXPECT_EQ(Screen(ModifyPointers, "cyn5\r3\r "), -1);
  EXPECT_EQ(HudsonLastRead(5), 22);
  EXPECT_EQ(HudsonLastRead(1), 0);
  const std::string shown = Plain(line.TakeSent());
  EXPECT_NE(shown.find("List current selected areas? (y/N) Yes"), std::string::npos);
  EXPECT_NE(shown.find("   1  Area number 1\n\r   2  Area number 2\n\r   5  Area number 5"),
            std::string::npos);
  // The first page is areas 1, 2 and 5 to 21, which makes 2 + 17 = 19 lines. The gaps at 3 and 4
  // use up no line.
  EXPECT_NE(shown.find("  20  Area number 20\n\r  21  Area number 21\n\rContinue? (Y/n)"),
            std::string::npos);
  EXPECT_EQ(shown.find("Area number 22"), std::string::npos);  // N ended the list
  EXPECT_NE(shown.find("Areas to change: "), std::string::npos);

  // Continue with Y: the list goes on to its end.
  EXPECT_EQ(Screen(ModifyPointers, "CYy\r \r"), -1);
  EXPECT_NE(Plain(line.TakeSent()).find("  26  Area number 26"), std::string::npos);
}

TEST_F(Settings, PointerScreensLeftEarly) {
  user.areaSelection[5] = 4;
  // N at the screen; C with nothing marked; an empty count after A.
  for (const char* keys : {"N", "Cn\r", "Cn3001\r", "A\r"}) {
    line.TakeSent();
    EXPECT_EQ(Screen(ModifyPointers, keys), -1) << keys;
    EXPECT_EQ(HudsonLastRead(5), 0) << keys;
    EXPECT_EQ(Plain(line.TakeSent()).find("Please wait"), std::string::npos) << keys;
    // With no key left, the screen went on to the last key of the string and did not return
    // sooner.
    EXPECT_FALSE(KeyReady(tk)) << keys;
  }
}

TEST_F(Settings, KeywordSlotsAndSwitchesChangeInPlace) {
  user.filters[0] = "SPAM";
  user.twits[14] = "JOHN TROLL";
  // Keyword C is set to PERL and then edited again: q is no slot letter, and after Esc the text is
  // just NEWS. An empty answer clears twit O and leaves filter B empty. Question 1 passes over
  // Enter and x until y comes; 3 is answered Y and 2 is answered n.
  EXPECT_EQ(Screen(EditKeywords,
                   "KCperl\rkqC\x1b"
                   "news\rTo\rFb\r\r1\rxy3Y2n\rQ"),
            -1);
  EXPECT_EQ(user.keywords[2], "NEWS");
  EXPECT_EQ(user.twits[14], "");
  EXPECT_EQ(user.filters[1], "");
  EXPECT_EQ(user.filters[0], "SPAM");
  EXPECT_TRUE(user.globalKeywords);
  EXPECT_FALSE(user.filterPersonal);
  EXPECT_TRUE(user.twitPersonal);

  const std::string shown = Plain(line.TakeSent());
  EXPECT_EQ(Count(shown, "  Keywords                Filters                 Twits"), 1);
  EXPECT_NE(shown.find("Letter of Keyword to edit?"), std::string::npos);
  EXPECT_NE(shown.find("New Twit: "), std::string::npos);
  EXPECT_NE(shown.find("Search all areas for matching keywords? "), std::string::npos);
  EXPECT_NE(shown.find("Ignore mail addressed to you if written by twits? "), std::string::npos);
  // The screen as it stands: the slots and the switches changed in place.
  EXPECT_EQ(Row(1).substr(0, 55), "  Keywords                Filters                 Twits");
  EXPECT_EQ(Row(3), PadRight("A                       A SPAM                  A", 80));
  EXPECT_EQ(Row(5).substr(0, 8), "C NEWS  ");
  // Slot A is on row 3, so O is on row 17, and the twit column starts at offset 48. "O JOHN TROLL"
  // is 12 characters, so the 14 compared here show that the old name was wiped.
  EXPECT_EQ(Row(17).substr(48, 14), "O             ");
  EXPECT_EQ(Row(19).substr(0, 73),
            "1 Global keywords? Yes  2 Filter personal? No   3 Twit personal mail? Yes");
  EXPECT_NE(Row(21).find("Edit (K)eyword, (F)ilter, (T)wit, (H)elp or (Q)uit."), std::string::npos);
}

TEST_F(Settings, PlainTextKeywordScreenIsDrawnAgainAfterEveryChange) {
  tk.call.graphics = GraphicsMode::Ascii;
  EXPECT_EQ(Screen(EditKeywords, "Kaone\r2yHn Q"), -1);
  EXPECT_EQ(user.keywords[0], "ONE");
  EXPECT_TRUE(user.filterPersonal);
  const std::string sent = line.TakeSent();
  EXPECT_EQ(sent.find('\x1b'), std::string::npos);
  // The first draw, one after each change, one after the help.
  EXPECT_EQ(Count(sent, "  Keywords                Filters                 Twits"), 4);
  EXPECT_NE(sent.find("KEYWORDS, FILTERS AND TWITS HELP"), std::string::npos);
  EXPECT_NE(sent.find("A ONE                   A"), std::string::npos);
  EXPECT_NE(sent.find("2 Filter personal? Yes  3"), std::string::npos);
}

TEST_F(Settings, IdleAtAQuestionEndsTheCall) {
  // With the keys used up, only the idle check can end the wait, and Screen then gives the exit
  // code instead of -1.
  tk.settings.idleCheck = true;
  // A switch question waits for Y or N only; Enter is no answer.
  EXPECT_EQ(Screen(EditKeywords, "1\r"), 1009);
  EXPECT_NE(line.TakeSent().find("Sorry, you have been disconnected due to excessive idle time."),
            std::string::npos);
}

}  // namespace
}  // namespace kivo
