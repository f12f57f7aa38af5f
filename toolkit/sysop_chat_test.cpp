/*
 * Drives the sysop keys and the chat with scripted keystrokes, then checks the bytes sent to the
 * caller, the local screen and the minutes left. Keys are queued before the code under test runs,
 * and the chat loop takes them one per pass. A chat script therefore has to end with the sysop's
 * Escape, or the loop would wait for ever. The clock starts in the same minute as lastMinute, so
 * time is charged only where a test arranges it.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/testing/scoped_env.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/ansi_mirror.h"
#include "toolkit/console.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/sysop_keys.h"
#include "toolkit/terminate.h"

namespace kivo {
namespace {

constexpr const char* kTimeMessage = "Sorry, you have exceeded your time limit for today.";

class SysopKeyTest : public testing::ToolkitFixture {
 protected:
  SysopKeyTest() {
    tk.call.graphics = GraphicsMode::Ansi;
    tk.call.minutesLeft = 45;
    tk.settings.lastMinute = 0;  // the clock starts at 10:00:30
    tk.screen.SetWindow(1, 24);
    // Dropping DTR takes the carrier away, as a modem would do, so the code under test sees the
    // caller disappear after a hang-up.
    line.onDtr = [this](bool raised) {
      if (!raised) line.carrier = false;
    };
  }

  void Sysop(const std::string& keysTyped) {
    for (char c : keysTyped) keys.Press(static_cast<std::uint8_t>(c));
  }
};

// Each result is the change made by the key less the minute CheckTime counts: 999 + 6 - 1 = 1004,
// and 6 - 4 - 1 = 1. At 1000 and at 0 the key does nothing, so not even that minute is counted.
TEST_F(SysopKeyTest, ArrowsGiveAndTakeFiveMinutes) {
  struct Case {
    std::uint8_t scan;
    std::uint16_t before;
    std::uint16_t after;
  } cases[] = {
      {scancode::kUp, 45, 50},   {scancode::kUp, 999, 1004}, {scancode::kUp, 1000, 1000},
      {scancode::kDown, 45, 40}, {scancode::kDown, 6, 1},    {scancode::kDown, 0, 0},
  };
  for (const Case& c : cases) {
    tk.call.minutesLeft = c.before;
    keys.Press(0, c.scan);
    EXPECT_FALSE(CheckLocalKeys(tk));
    EXPECT_EQ(tk.call.minutesLeft, c.after) << c.before;
  }
  // Other extended keys are taken and ignored; an ordinary key stays for GetKey.
  keys.Press(0, 0x3B);
  EXPECT_FALSE(CheckLocalKeys(tk));
  keys.Press('x');
  EXPECT_TRUE(CheckLocalKeys(tk));
  EXPECT_EQ(GetKey(tk), 'x');
}

TEST_F(SysopKeyTest, DownArrowAtFiveMinutesEndsTheCall) {
  // 5 - 4 leaves 1, and the minute CheckTime counts brings it to 0, the point at which the call
  // ends.
  tk.call.minutesLeft = 5;
  keys.Press(0, scancode::kDown);
  EXPECT_EQ(Run([&] { CheckLocalKeys(tk); }), exitcode::kTimeUp);
  EXPECT_EQ(tk.call.minutesLeft, 0);
  EXPECT_NE(line.sent().find(kTimeMessage), std::string::npos);
}

TEST_F(SysopKeyTest, AltHHangsUpWith1010) {
  keys.Press(0, scancode::kAltH);
  EXPECT_EQ(Run([&] { CheckLocalKeys(tk); }), exitcode::kSysopHungUp);
  EXPECT_GE(line.dtrDrops, 1);
  EXPECT_EQ(tk.settings.exitCode, exitcode::kSysopHungUp);
}

TEST_F(SysopKeyTest, AltJRunsTheShellWithoutChargingTime) {
  testing::ScopedEnv shell("COMSPEC", "/bin/true");
  bool ran = false;
  tk.execProgress = [&](Toolkit&, int kind, int, const std::string&, const std::string&) {
    ran = kind == 3;
    // Five minutes pass on the clock inside the shell, yet the count below must still be 45.
    clock.Advance(5 * 60 * 1000);
    return 0;
  };
  keys.Press(0, scancode::kAltJ);
  EXPECT_FALSE(CheckLocalKeys(tk));
  EXPECT_TRUE(ran);
  EXPECT_EQ(tk.call.minutesLeft, 45);

  ran = false;
  tk.settings.shellKeyAllowed = false;
  keys.Press(0, scancode::kAltJ);
  CheckLocalKeys(tk);
  EXPECT_FALSE(ran);
}

TEST_F(SysopKeyTest, ChatWrapsAt79) {
  // Without a wrap character nothing is carried over.
  Sysop(std::string(85, 'x') + "\x1b");
  SysopChat(tk);
  std::string sent = line.TakeSent();
  // The first 79 characters fill the line, and the other six follow after the break without any
  // rub-outs.
  EXPECT_NE(sent.find("\x1b[0;1;40;33m" + std::string(79, 'x') + "\n\r" + std::string(6, 'x')),
            std::string::npos);
  EXPECT_EQ(sent.find(std::string(80, 'x')), std::string::npos);

  // A blank at position 70: the nine characters after it move to the next line.
  std::string word(9, 'b');
  // The 79th character is the last 'b', so the wrap happens there, and "cd" is typed afterwards on
  // the new line.
  Sysop(std::string(69, 'a') + " " + word + "cd\x1b");
  SysopChat(tk);
  sent = line.TakeSent();
  std::string rubOut;
  for (int i = 0; i < 9; ++i) rubOut += "\b \b";
  EXPECT_NE(sent.find(" " + word + rubOut + "\n\r" + word + "cd"), std::string::npos);
}

TEST_F(SysopKeyTest, OnlyTheSysopsEscapeEndsTheChat) {
  // Each pass of the chat loop takes one byte from either side, which gives the pairs Escape and
  // a, h and b, i and backspace, Enter and Escape. The caller's Escape in the first pair must not
  // end the chat.
  line.Type("\x1bhi\r");
  Sysop("ab\b\x1b");
  SysopChat(tk);
  std::string sent = line.TakeSent();
  const std::string cyan = "\x1b[0;1;40;36m";
  const std::string yellow = "\x1b[0;1;40;33m";
  // Caller first: Escape ignored; then h, i and Enter in cyan, a, b and backspace in yellow.
  EXPECT_NE(sent.find(yellow + "a" + cyan + "h" + yellow + "b" + cyan + "i" + "\b \b"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find(" * Sysop chat ended"), std::string::npos);
  EXPECT_TRUE(tk.settings.chatAllowed);
}

TEST_F(SysopKeyTest, AnsiRedrawSendsThe24SavedRowsAndTimeIsNotCharged) {
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // Letters change from cell to cell and attributes with the row and every ten columns, so a
      // cell sent to the wrong place or in the wrong colour is noticed.
      tk.screen.PutCell(r, c, static_cast<std::uint8_t>('A' + (r + c) % 26),
                        static_cast<std::uint8_t>((r * 7 + c / 10) & 0x7F));
    }
  }
  tk.screen.MoveTo(10, 5);
  LocalScreen::Image before = tk.screen.image();
  // The clock stands at minute 0, so a time check during the chat finds a new minute; the count
  // must be 45 again afterwards.
  tk.settings.lastMinute = 59;  // a minute goes by during the chat
  tk.settings.idleCheck = true;

  keys.Press(0, scancode::kAltC);
  Sysop("hello\x1b");
  EXPECT_FALSE(CheckLocalKeys(tk));
  EXPECT_EQ(tk.call.minutesLeft, 45);
  EXPECT_TRUE(tk.settings.idleCheck);

  std::string sent = line.TakeSent();
  std::size_t start = sent.find("VT3102  \x1b[0m\x1b[2J\f");
  ASSERT_NE(start, std::string::npos);
  // This screen plays the caller's terminal: the bytes sent are fed to it and the result is
  // compared with the picture from before the chat.
  LocalScreen caller;
  caller.SetWindow(1, 24);
  AnsiMirror mirror(caller);
  // Skips the eight characters of "VT3102  ", so that the mirror starts with the reset and the
  // clear.
  mirror.Feed(std::string_view(sent).substr(start + 8));
  for (int r = 1; r <= 24; ++r) {
    // The redraw does not send column 80, so it is compared only on the local screen further down.
    for (int c = 1; c <= 79; ++c) {
      ASSERT_EQ(caller.GetCell(r, c), before[(r - 1) * 80 + (c - 1)]) << r << "," << c;
    }
  }
  EXPECT_EQ(caller.cursorColumn(), 10);
  EXPECT_EQ(caller.cursorRow(), 5);
  for (int r = 1; r <= 24; ++r)
    EXPECT_EQ(tk.screen.RowText(r), [&] {
      std::string row;
      for (int c = 1; c <= 80; ++c)
        row.push_back(static_cast<char>(before[(r - 1) * 80 + c - 1].ch));
      return row;
    }()) << r;
  EXPECT_EQ(tk.screen.cursorColumn(), 10);
  EXPECT_EQ(tk.screen.cursorRow(), 5);
}

TEST_F(SysopKeyTest, AShellInsideTheChatLeavesTheLocalScreenAsItWasBeforeTheChat) {
  tk.screen.Write("the door's own screen");
  tk.screen.MoveTo(4, 2);
  LocalScreen::Image before = tk.screen.image();
  tk.execProgress = [](Toolkit&, int, int, const std::string&, const std::string&) { return 1; };
  keys.Press(0, scancode::kAltC);
  // Queued behind Alt-C, so it is the chat loop that takes this key and the shell starts inside
  // the chat.
  keys.Press(0, scancode::kAltJ);
  Sysop("x\x1b");
  EXPECT_FALSE(CheckLocalKeys(tk));
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(tk.screen.GetCell(r, c).ch, before[(r - 1) * 80 + (c - 1)].ch) << r << "," << c;
    }
  }
  EXPECT_EQ(tk.screen.cursorColumn(), 4);
  EXPECT_EQ(tk.screen.cursorRow(), 2);
}

TEST_F(SysopKeyTest, AsciiRedrawWritesRowsUpToTheCursor) {
  tk.call.graphics = GraphicsMode::Ascii;
  tk.screen.Write("first line   \r\nsecond\r\nthird row");
  // With the cursor at column 6 of row 3, the redraw sends "third" and stops. The blanks typed
  // after "first line" are trimmed off.
  tk.screen.MoveTo(6, 3);
  Sysop("\x1b");
  SysopChat(tk);
  std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("VT3102  \ffirst line\n\rsecond\n\rthird"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("third row"), std::string::npos);
}

}  // namespace
}  // namespace kivo
