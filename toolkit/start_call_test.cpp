/*
 * Runs StartCall against an in-memory line and a local screen, then checks what each side
 * received. The fixture presets a call whose drop file counts as read, so a test changes only the
 * settings it is about. Start yields -1 when StartCall returns normally and the exit code when the
 * door ended, which lets success and failure be checked in the same way. Several tests also check
 * that nothing reached the caller, since banner and error messages belong to the local screen.
 */
#include "toolkit/start_call.h"

#include <gtest/gtest.h>

#include "tests/testing/toolkit_fixture.h"
#include "toolkit/console.h"

namespace kivo {
namespace {

class StartCallTest : public testing::ToolkitFixture {
 protected:
  StartCallTest() {
    tk.call.port = 1;
    tk.call.userName = "Ann Caller";
    tk.settings.doorName = "KIVO 1.6";
    tk.settings.dropFileRead = true;
    tk.settings.hostCode = "LX";
    tk.console.freeMemoryKb = [] { return 999u; };
  }

  int Start(std::string_view argument = {}) {
    return Run([&] { StartCall(tk, argument); });
  }

  // Looks at one row at a time, status line included, so a text that wraps onto a second row is
  // not found.
  bool ScreenHas(std::string_view text) {
    for (int r = 1; r <= 25; ++r) {
      if (tk.screen.RowText(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The second case has node 10, shown as ':' (48 + 10 = 58), a name cut to 16 characters and a
// 3-letter door name with 13 blanks before it and 12 after. The third has an empty door name,
// which leaves 14 + 14 blanks.
TEST_F(StartCallTest, StatusPrefixLayout) {
  struct Case {
    std::uint8_t node;
    std::uint16_t baud;
    const char* user;
    const char* door;
    const char* prefix;
  };
  const Case cases[] = {
      {3, 14400, "Ann Caller", "KIVO 1.6",
       " 3\xB3"
       "Ann Caller      \xB3"
       "14400\xB3          KIVO 1.6          \xB3"},
      {10, 0, "A Very Long Caller Name", "QWK",
       " :\xB3"
       "A Very Long Call\xB3"
       "Local\xB3             QWK            \xB3"},
      {1, 300, "Bo", "",
       " 1\xB3"
       "Bo              \xB3  300\xB3                            \xB3"},
      // A door name longer than the column: no blanks, at most 30 characters.
      {0, 2400, "Bo", "An Offline Mail Door Of Great Length",
       " 0\xB3"
       "Bo              \xB3 2400\xB3"
       "An Offline Mail Door Of Great \xB3"},
  };
  for (const Case& c : cases) {
    tk.call.node = c.node;
    tk.call.baud = c.baud;
    tk.call.userName = c.user;
    tk.settings.doorName = c.door;
    std::string prefix = StatusPrefix(tk.call, tk.settings);
    EXPECT_EQ(prefix, c.prefix) << c.door;
    EXPECT_LE(prefix.size(), 60u);
  }
}

// 9600 is the lowest rate that gets CTS/RTS flow control, so it is tested next to 2400, which gets
// none.
TEST_F(StartCallTest, RemoteCallChecksTheLineSetsFlowControlAndDrawsTheStatusLine) {
  struct Case {
    std::uint16_t baud;
    int flow;
  };
  for (const Case& c : {Case{2400, flowcontrol::kNone}, Case{9600, flowcontrol::kCtsRts},
                        Case{33600, flowcontrol::kCtsRts}}) {
    tk.call.baud = c.baud;
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(line.flowControl, c.flow) << c.baud;
  }
  // The window stops at row 24 because row 25 holds the status line, whose attribute is checked
  // below.
  EXPECT_EQ(tk.screen.windowBottom(), 24);
  EXPECT_EQ(tk.settings.statusPrefix.substr(0, 3), " 0\xB3");
  EXPECT_EQ(tk.screen.GetCell(25, 1).attr, 0x70);
  EXPECT_TRUE(ScreenHas("VANTOR 3.00\xE1, Door Creation Software"));
  EXPECT_EQ(line.sent(), "");  // the banner is local only
  EXPECT_EQ(tk.call.port, 1);
}

TEST_F(StartCallTest, LocalCallLeavesTheLineAlone) {
  tk.call.baud = 0;
  tk.call.port = 0;
  // With no line attached, a local start that tried to use it would fail here; the port must still
  // become -1.
  tk.line = nullptr;
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(tk.call.port, -1);
  EXPECT_EQ(line.inits, 0);
  EXPECT_NE(tk.settings.statusPrefix.find("\xB3Local\xB3"), std::string::npos);
}

TEST_F(StartCallTest, FailuresShowTheirMessageAndEndWithTheirCode) {
  struct Case {
    SerialInitAnswer answer;
    bool noLine;
    int code;
    const char* first;
    const char* second;
  };
  // The first answer lacks the signature. The second is a good answer that cannot be fetched
  // because there is no line. The third passes the signature check but its highest function, 0x1A,
  // is one below the 0x1B that is needed.
  const Case cases[] = {
      {{0, 0, 0},
       false,
       exitcode::kNoSerialDriver,
       "Fossil Driver not loaded or requested port is unavailable",
       nullptr},
      {{kSerialSignature, 5, 0x1B},
       true,
       exitcode::kNoSerialDriver,
       "Fossil Driver not loaded or requested port is unavailable",
       nullptr},
      {{kSerialSignature, 4, 0x1A},
       false,
       exitcode::kSerialDriverTooOld,
       "Revision 5 type Fossil Driver is required.",
       "Current Fossil is Revision 4"},
  };
  for (const Case& c : cases) {
    // A new screen for each case, so that a message left by the case before cannot satisfy
    // ScreenHas.
    tk.screen = LocalScreen();
    line.answer = c.answer;
    tk.line = c.noLine ? nullptr : &line;
    std::int64_t start = clock.MonotonicMs();
    EXPECT_EQ(Start(), c.code);
    EXPECT_GE(clock.MonotonicMs() - start, 2000);  // the 3-second wait
    EXPECT_TRUE(ScreenHas(c.first)) << c.first;
    if (c.second) {
      EXPECT_TRUE(ScreenHas(c.second));
    }
    EXPECT_EQ(line.sent(), "");
  }
}

TEST_F(StartCallTest, DropFileFromTheCommandLine) {
  tk.settings.dropFileRead = false;
  // An empty argument counts as no argument, and the door ends before the drop-file reader is
  // called.
  EXPECT_EQ(Start(""), exitcode::kNoDropFileNamed);
  EXPECT_TRUE(ScreenHas("Missing drop file."));
  // A named file goes to the drop-file reader, which ends the door when it is missing.
  EXPECT_EQ(Start("no/such/door.sys"), exitcode::kDropFileMissing);
  EXPECT_TRUE(ScreenHas("Cannot open \"NO/SUCH/DOOR.SYS\"."));
}

TEST_F(StartCallTest, RipRequestSwitchesToRipOnTheAnswer) {
  struct Case {
    const char* answer;
    GraphicsMode mode;
    std::size_t left;  // bytes of the answer still waiting afterwards
  };
  // After "RIPS" the rest is dropped up to and including the CR, so only the 'x' typed behind it
  // is still waiting. In "RIX" the first two bytes match and the third is taken while failing to
  // match, which leaves nothing.
  for (const Case& c : {Case{"RIPSCRIP015400\r", GraphicsMode::Rip, 0},
                        Case{"RIPSCRIP015400\rx", GraphicsMode::Rip, 1},
                        Case{"RIX", GraphicsMode::Ansi, 0}, Case{"", GraphicsMode::Ansi, 0}}) {
    MemoryLine fresh(clock);
    tk.line = &fresh;
    tk.call.graphics = GraphicsMode::Ansi;
    tk.settings.requestRip = true;
    fresh.Type(c.answer);
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(tk.call.graphics, c.mode) << c.answer;
    EXPECT_EQ(fresh.sent(), "\x1b[!");
    int left = 0;
    // Drains the line to count the bytes that RequestRip did not take.
    while (fresh.DataBuffered()) {
      fresh.SerialReceive();
      ++left;
    }
    EXPECT_EQ(left, static_cast<int>(c.left)) << c.answer;
    // RequestRip clears the window when it is done, whether or not the terminal answered.
    EXPECT_FALSE(ScreenHas("Requesting RIP Graphics..."));
  }
}

}  // namespace
}  // namespace kivo
