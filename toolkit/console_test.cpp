#include "toolkit/console.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/testing/toolkit_fixture.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/start_call.h"
#include "toolkit/sysop_keys.h"
#include "toolkit/terminate.h"

namespace kivo {
namespace {

// Both texts must match the ones CheckTime passes to EndWithMessage word for word, since the tests
// search the sent bytes for them.
constexpr const char* kIdleMessage =
    "Sorry, you have been disconnected due to excessive idle time.";
constexpr const char* kTimeMessage = "Sorry, you have exceeded your time limit for today.";

class ConsoleTest : public testing::ToolkitFixture {
 protected:
  // With lastMinute equal to the clock's minute the first CheckTime sees no change, so minutes are
  // counted from 10:01 on.
  ConsoleTest() {
    tk.settings.lastMinute = 0;  // the clock starts at 10:00:30
    tk.settings.hostCode = "LX";
  }

  // Baud 0 is what makes the call local: LineStatus then reports 0, so there is no carrier and
  // SendRemote drops every byte.
  void Local() {
    tk.call.baud = 0;
    tk.call.port = -1;
  }
};

// The attribute's bits come out as blink (0x80), bright (0x08), background and foreground. ANSI
// numbers the colours in another order than the attribute does: 0x61 has background 6 and
// foreground 1, and is sent as 43 and 34.
TEST_F(ConsoleTest, SetColourSendsTheAnsiSequenceAndSetsTheLocalAttribute) {
  struct Case {
    std::uint8_t attr;
    const char* bytes;
  };
  for (const Case& c :
       {Case{0x07, "\x1b[0;40;37m"}, Case{0x8F, "\x1b[0;5;1;40;37m"}, Case{0x1E, "\x1b[0;1;44;33m"},
        Case{0x0C, "\x1b[0;1;40;31m"}, Case{0x61, "\x1b[0;43;34m"}}) {
    SetColour(tk, c.attr);
    EXPECT_EQ(line.TakeSent(), c.bytes) << int(c.attr);
    EXPECT_EQ(tk.screen.attribute(), c.attr);
  }
  // Outside Ansi mode SetColour returns before it touches either side, so the local attribute is
  // still 0x61 from the last case above.
  for (GraphicsMode mode : {GraphicsMode::Ascii, GraphicsMode::Rip}) {
    tk.call.graphics = mode;
    SetColour(tk, 0x1E);
    SetColour(tk, 0x8F);
    EXPECT_EQ(line.TakeSent(), "");
    EXPECT_EQ(tk.screen.attribute(), 0x61);
  }
}

TEST_F(ConsoleTest, OutputOperationsSendTheirExactBytes) {
  PutLine(tk, "x");
  EXPECT_EQ(line.TakeSent(), "x\n\r");
  EXPECT_EQ(tk.screen.GetCell(1, 1).ch, 'x');
  EXPECT_EQ(tk.screen.cursorColumn(), 1);
  EXPECT_EQ(tk.screen.cursorRow(), 2);

  PutChar(tk, 7);
  EXPECT_EQ(line.TakeSent(), "\a");
  EXPECT_EQ(tk.screen.GetCell(2, 1).ch, ' ');  // BEL is not written locally

  PutBlankLines(tk, 2);
  EXPECT_EQ(line.TakeSent(), "\n\r\n\r");

  // What one graphics mode is expected to send for ClearScreen, ClearLine and MoveCursor, in that
  // order.
  struct Case {
    GraphicsMode mode;
    const char* clear;
    std::string clearLine;
    const char* move;
  };
  // ClearLine writes 79 blanks, one short of the 80 columns, so the cursor stays on the row and
  // the carriage return brings it back to column 1.
  const std::string blanks(79, ' ');
  for (const Case& c : {Case{GraphicsMode::Ascii, "\f", "\r" + blanks + "\r", ""},
                        Case{GraphicsMode::Ansi, "\x1b[2J\x1b[H", "\r\x1b[K", "\x1b[10;5H"},
                        Case{GraphicsMode::Rip, "\n\r!|*\n\r\n\r", "\r" + blanks + "\r", ""}}) {
    // TakeSent after each "abc" throws away the text's own bytes, which leaves just those of the
    // operation under test.
    tk.call.graphics = c.mode;
    PutText(tk, "abc");
    line.TakeSent();
    ClearScreen(tk);
    EXPECT_EQ(line.TakeSent(), c.clear);
    EXPECT_EQ(tk.screen.GetCell(1, 1).ch, ' ');
    EXPECT_EQ(tk.screen.cursorRow(), 1);
    PutText(tk, "abc");
    line.TakeSent();
    ClearLine(tk);
    EXPECT_EQ(line.TakeSent(), c.clearLine);
    EXPECT_EQ(tk.screen.RowText(1), std::string(80, ' '));
    EXPECT_EQ(tk.screen.cursorColumn(), 1);
    MoveCursor(tk, 5, 10);
    EXPECT_EQ(line.TakeSent(), c.move);
    bool ansi = c.mode == GraphicsMode::Ansi;  // the cursor moves in Ansi only
    EXPECT_EQ(tk.screen.cursorRow(), ansi ? 10 : 1);
    EXPECT_EQ(tk.screen.cursorColumn(), ansi ? 5 : 1);
  }
}

TEST_F(ConsoleTest, LocalWriteStaysOffTheLine) {
  LocalWriteLine(tk, "only here");
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(tk.screen.RowText(1).substr(0, 9), "only here");
  EXPECT_EQ(tk.screen.cursorRow(), 2);
}

// The prefix fills columns 1 to 55 (2 + 16 + 5 + 28 characters and 4 bars), so index 55 is where
// the status text begins. The remaining parts add up to 26, one too many, and the cut to 80 drops
// the blank after "400k".
TEST_F(ConsoleTest, StatusLineOfTheExampleDoor) {
  tk.settings.doorName = "KIVO 1.6";
  tk.call.userName = "Joe Caller";
  tk.call.minutesLeft = 45;
  tk.settings.hostCode = "DS";
  tk.settings.statusPrefix = StatusPrefix(tk.call, tk.settings);
  EXPECT_EQ(tk.settings.statusPrefix,
            " 0\xB3Joe Caller      \xB3 2400\xB3          KIVO 1.6          \xB3");
  DrawStatusLine(tk);
  std::string row = tk.screen.RowText(25);
  EXPECT_EQ(row.size(), 80u);
  EXPECT_EQ(row.substr(55), std::string(11, ' ') +
                                "\xB3  45 \xB3"
                                "DS\xB3"
                                "400k");
  EXPECT_EQ(tk.screen.GetCell(25, 1).attr, 0x70);
  EXPECT_EQ(tk.screen.GetCell(25, 80).attr, 0x70);
  EXPECT_EQ(line.sent(), "");  // never sent to the caller

  tk.settings.statusText = "Scanning 123";  // 12 held, 11 shown
  // 5000 is above the three digits the field has, so the figure is capped at 999.
  tk.console.freeMemoryKb = [] { return 5000u; };
  clock.Advance(1000);  // the figure is read again once a second
  DrawStatusLine(tk);
  EXPECT_EQ(tk.screen.RowText(25).substr(55, 12), "Scanning 12\xB3");
  EXPECT_EQ(tk.screen.RowText(25).substr(76), "999k");
}

// The counting function replaces the memory reading, so reads shows how often the status line went
// past its stored figure.
TEST_F(ConsoleTest, FreeMemoryIsReadAtMostOnceASecond) {
  tk.settings.doorName = "KIVO 1.6";
  int reads = 0;
  std::uint32_t kb = 400;
  tk.console.freeMemoryKb = [&] {
    ++reads;
    return kb;
  };
  for (int i = 0; i < 500; ++i) DrawStatusLine(tk);  // a scan redrawing for every message
  EXPECT_EQ(reads, 1);

  kb = 321;
  // 999 ms is one short of the limit and still shows the old 400; the further millisecond below
  // makes it 1000, which is enough for a new reading.
  clock.Advance(999);
  DrawStatusLine(tk);
  EXPECT_EQ(reads, 1);
  EXPECT_NE(tk.screen.RowText(25).find("\xB3"
                                       "400k"),
            std::string::npos);  // the figure of the last reading

  clock.Advance(1);
  for (int i = 0; i < 50; ++i) DrawStatusLine(tk);
  EXPECT_EQ(reads, 2);
  EXPECT_NE(tk.screen.RowText(25).find("\xB3"
                                       "321k"),
            std::string::npos);

  clock.Advance(5000);
  DrawStatusLine(tk);
  EXPECT_EQ(reads, 3);
}

// An empty doorName makes DrawStatusLine return at once, even with a prefix set, so row 25 keeps
// its untouched cells.
TEST_F(ConsoleTest, NoStatusLineWithoutDoorName) {
  tk.settings.statusPrefix = "prefix";
  DrawStatusLine(tk);
  EXPECT_EQ(tk.screen.GetCell(25, 1), Cell{});
}

TEST_F(ConsoleTest, GetKeyTakesKeysFromEitherSide) {
  // A nonzero start shows that GetKey resets the idle count when it gets a key.
  tk.settings.idleMinutes = 3;
  line.Type("a");
  EXPECT_EQ(GetKey(tk), 'a');
  EXPECT_EQ(tk.settings.idleMinutes, 0);
  keys.Type("b");
  EXPECT_EQ(GetKey(tk), 'b');
  // A local key comes first; an extended key is taken by the sysop-key check, not returned.
  line.Type("r");
  keys.Press(0, 0x3B);
  keys.Press('l');
  EXPECT_EQ(GetKey(tk), 'l');
  EXPECT_EQ(GetKey(tk), 'r');
  EXPECT_FALSE(KeyReady(tk));
}

TEST_F(ConsoleTest, GetKeyWaitsOnTheClockWithoutSpinning) {
  // A key that arrives while the door waits is answered promptly, and waiting moves time.
  std::int64_t start = clock.MonotonicMs();
  int looks = 0;
  tk.settings.idleCheck = false;
  // The caller types after about 2 seconds.
  struct Typist : Keyboard {
    FakeClock& clock;
    std::int64_t at;
    bool sent = false;
    int* looks;
    Typist(FakeClock& c, std::int64_t a, int* l) : clock(c), at(a), looks(l) {}
    // Counts each look, and reports the key from the set time until Take has marked it as sent.
    std::optional<KeyEvent> Peek() override {
      ++*looks;
      if (clock.MonotonicMs() >= at && !sent) return KeyEvent{'k', 0};
      return std::nullopt;
    }
    std::optional<KeyEvent> Take() override {
      sent = true;
      return KeyEvent{'k', 0};
    }
    bool AtEnd() override { return false; }
  } typist(clock, start + 2000, &looks);
  tk.keyboard = &typist;
  EXPECT_EQ(GetKey(tk), 'k');
  std::int64_t waited = clock.MonotonicMs() - start;
  EXPECT_GE(waited, 2000);
  // A slice that ends with a key waiting makes GetKey look at once, however far its gap between
  // looks has grown, so the answer is at most one slice late.
  EXPECT_LE(waited, 2000 + kTimeSliceMs);
  // 2000 ms hold 100 slices of 20 ms, so the bound allows fewer than 20 looks a slice on average.
  EXPECT_LT(looks, 2000);  // a few looks per time slice, not a spin
}

TEST_F(ConsoleTest, PausesDoNotSpinOnInputNobodyHasTaken) {
  // Real descriptors with unread bytes: with the fake clock, a wait that spun on them would
  // never move time on and the pause would not end.
  int sv[2];
  int kp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(kp), 0);
  PosixLine real(clock, sv[0], sv[0], true);
  real.SerialInit();
  TerminalKeyboard board(clock, kp[0]);
  tk.line = &real;
  tk.keyboard = &board;
  // One unread byte on each side before the pauses begin: both descriptors would be ready in every
  // poll if WaitSlice did not take the input in first.
  ASSERT_EQ(write(sv[1], "c", 1), 1);
  ASSERT_EQ(write(kp[1], "s", 1), 1);
  std::int64_t start = clock.MonotonicMs();
  PauseSeconds(tk, 2);
  PauseMilliseconds(tk, 300);
  // PauseSeconds counts changes of the clock's second, and the first may come almost at once. Two
  // changes therefore guarantee only about 1000 ms, to which the 300 ms are added.
  EXPECT_GE(clock.MonotonicMs() - start, 1300);
  EXPECT_EQ(GetKey(tk), 's');  // both still there, the local key first
  EXPECT_EQ(GetKey(tk), 'c');
  // The line and the keyboard above are locals of this test, while tk lives on in the fixture, so
  // it gets the fixture's own ones back.
  tk.line = &line;
  tk.keyboard = &keys;
  close(sv[1]);
  close(kp[0]);
  close(kp[1]);
}

TEST_F(ConsoleTest, IdleWarningAndDisconnectionAtTheMinuteChanges) {
  // Enough minutes that the idle limit is reached long before the time limit.
  tk.call.minutesLeft = 100;
  // minute change n -> what is sent then
  std::string sent[7];
  int code = Run([&] {
    // Each pass is one minute change. The sixth raises idleMinutes above 5 and CheckTime does not
    // return, so sent[6] stays empty and the farewell is still in line.sent().
    for (int n = 1; n <= 6; ++n) {
      clock.Set(LocalTime{2026, 12, 20, 10, n, 0, 0, 0});
      CheckTime(tk);
      sent[n] = line.TakeSent();
    }
  });
  EXPECT_EQ(code, exitcode::kTimeUp);
  EXPECT_EQ(sent[1], "");
  EXPECT_EQ(sent[3], "");
  EXPECT_EQ(sent[4], "\a\a\a\a\a\a");
  EXPECT_EQ(sent[5], "");
  EXPECT_EQ(line.sent().find("\n\r\n\r\x1b[0;1;40;31m"), 0u);
  EXPECT_NE(line.sent().find(std::string(kIdleMessage) + "\n\r"), std::string::npos);
  // Six changes take 100 down to 94; the pauses of the ending take nothing more, because CheckTime
  // returns while ending is set.
  EXPECT_EQ(tk.call.minutesLeft, 94);
  EXPECT_GE(line.dtrDrops, 1);  // hung up
  EXPECT_EQ(line.deinits, 1);
}

// From 10:00:30 the sixth minute change is at 10:06:00, so the idle end begins after about five
// and a half minutes.
TEST_F(ConsoleTest, AnIdleDoorAtGetKeyIsDisconnectedBetweenFiveAndSixMinutes) {
  std::int64_t start = clock.MonotonicMs();
  int code = Run([&] { GetKey(tk); });
  EXPECT_EQ(code, exitcode::kTimeUp);
  std::int64_t idle = clock.MonotonicMs() - start;
  EXPECT_GE(idle, 5 * 60000);
  EXPECT_LT(idle, 6 * 60000 + 30000);  // plus the pauses of the ending
  EXPECT_NE(line.sent().find("\a\a\a\a\a\a"), std::string::npos);
  EXPECT_NE(line.sent().find(kIdleMessage), std::string::npos);
}

TEST_F(ConsoleTest, NoIdleEndWhileIdleCheckIsOff) {
  tk.settings.idleCheck = false;
  tk.call.minutesLeft = 10;
  int code = Run([&] { GetKey(tk); });
  EXPECT_EQ(code, exitcode::kTimeUp);
  EXPECT_EQ(line.sent().find('\a'), std::string::npos);
  EXPECT_NE(line.sent().find(kTimeMessage), std::string::npos);
}

// SendRemote checks the connection, and with it the time, before it sends a byte. The change to
// 10:01 takes the last minute, and the call ends while "z" is still waiting to go out.
TEST_F(ConsoleTest, TimeLimitEndsTheCallAtTheLastMinute) {
  tk.call.minutesLeft = 1;
  clock.Set(LocalTime{2026, 12, 20, 10, 1, 0, 0, 0});
  int code = Run([&] { PutText(tk, "z"); });
  EXPECT_EQ(code, exitcode::kTimeUp);
  EXPECT_EQ(tk.call.minutesLeft, 0);
  EXPECT_NE(line.sent().find(std::string("\x1b[0;1;40;31m") + kTimeMessage + "\n\r"),
            std::string::npos);
  EXPECT_EQ(line.sent().find('z'), std::string::npos);  // ended before the byte went out
}

TEST_F(ConsoleTest, CarrierLossEndsTheCallUnlessIgnored) {
  line.carrier = false;
  // With the loss ignored, output is dropped and reads give 0 instead of ending the door, hence
  // the -1 from Run.
  tk.settings.ignoreCarrierLoss = true;
  EXPECT_EQ(Run([&] {
              PutLine(tk, "lost");
              EXPECT_FALSE(KeyReady(tk));
              EXPECT_EQ(ReadRemoteChar(tk), 0);
            }),
            -1);
  EXPECT_EQ(line.sent(), "");

  tk.settings.ignoreCarrierLoss = false;
  line.carrier = true;
  bool hookRan = false;
  tk.settings.exitHook = [&](int code) {
    hookRan = true;
    EXPECT_EQ(code, exitcode::kCarrierLost);
  };
  int code = Run([&] {
    PutText(tk, "a");
    line.carrier = false;
    GetKey(tk);
  });
  EXPECT_EQ(code, exitcode::kCarrierLost);
  EXPECT_TRUE(hookRan);
  // The notice of the lost carrier is written locally, so "a" remains the only byte sent.
  EXPECT_EQ(line.sent(), "a");
  // The message stays on the local screen until the end clears it; the end restores the window.
  EXPECT_EQ(tk.screen.windowBottom(), 25);
}

TEST_F(ConsoleTest, ALocalCallSendsNothingAndNeverLosesCarrier) {
  Local();
  line.carrier = false;
  // Three minutes run out before the fourth idle minute, so the time limit ends the call and not
  // the idle check.
  tk.call.minutesLeft = 3;
  int code = Run([&] {
    SetColour(tk, 0x1E);
    ClearScreen(tk);
    PutLine(tk, "hello");
    MoveCursor(tk, 3, 3);
    ClearLine(tk);
    EXPECT_TRUE(HangUp(tk));
    keys.Type("y");
    EXPECT_EQ(GetKey(tk), 'y');
    GetKey(tk);  // nobody types: the time limit ends it
  });
  EXPECT_EQ(code, exitcode::kTimeUp);
  EXPECT_EQ(line.sent(), "");
  EXPECT_EQ(line.inits + line.deinits + line.dtrDrops, 0);
  EXPECT_EQ(tk.call.minutesLeft, 0);
}

TEST_F(ConsoleTest, IdleWarningInALocalCallSoundsLocally) {
  Local();
  // bells() is a running count, so the test compares the difference.
  std::uint64_t before = tk.screen.bells();
  for (int n = 1; n <= 4; ++n) {
    clock.Set(LocalTime{2026, 12, 20, 10, n, 0, 0, 0});
    CheckTime(tk);
  }
  EXPECT_EQ(tk.screen.bells() - before, 6u);
  EXPECT_EQ(line.sent(), "");
}

// The key typed before the input closed is still delivered. The next GetKey finds nothing and
// CheckConnection sees the keyboard at its end, which counts as a lost carrier.
TEST_F(ConsoleTest, EndOfLocalInputEndsTheCallLikeACarrierLoss) {
  Local();
  keys.Type("q");
  keys.Close();
  int code = Run([&] {
    EXPECT_EQ(GetKey(tk), 'q');
    GetKey(tk);
  });
  EXPECT_EQ(code, exitcode::kCarrierLost);
}

TEST_F(ConsoleTest, HangUpStopsTogglingWhenTheCarrierDrops) {
  // The carrier falls at the first lowering of DTR, so HangUp leaves its loop after one round and
  // skips the modem escape, which needs a carrier.
  line.onDtr = [&](bool raised) {
    if (!raised) line.carrier = false;
  };
  EXPECT_TRUE(HangUp(tk));
  EXPECT_EQ(line.dtrDrops, 1);
  EXPECT_EQ(line.sent().find("+++"), std::string::npos);
}

// The carrier never drops here, so HangUp uses up every attempt: DTR rounds 1 to 6, then three
// escapes, and returns false.
TEST_F(ConsoleTest, HangUpTriesDtrSixTimesThenTheModemEscape) {
  std::int64_t start = clock.MonotonicMs();
  EXPECT_FALSE(HangUp(tk));
  EXPECT_EQ(line.dtrDrops, 6);
  EXPECT_GE(clock.MonotonicMs() - start, 4200);  // 2 x (100 + 200 + ... + 600) ms
  std::string once = "+++ATH\n\r";
  EXPECT_EQ(line.sent(), once + once + once);

  line.TakeSent();
  line.modem = false;  // a socket or a pseudo-terminal never gets the modem escape
  EXPECT_FALSE(HangUp(tk));
  EXPECT_EQ(line.sent(), "");

  line.carrier = false;
  EXPECT_TRUE(HangUp(tk));
}

// A pause of n seconds waits for n changes of the clock's second, so it lasts more than n - 1
// seconds. Arguments from 1000 up are divided by 1000: 3000 waits like 3. Zero and negative values
// return at once.
TEST_F(ConsoleTest, PauseSecondsCountsClockSeconds) {
  struct Case {
    int arg;
    int minMs;
    int maxMs;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1010}, Case{3, 2001, 3010},
                        Case{3000, 2001, 3010}, Case{-2, 0, 0}}) {
    clock.Advance(370);  // not on a second boundary
    std::int64_t start = clock.MonotonicMs();
    PauseSeconds(tk, c.arg);
    std::int64_t took = clock.MonotonicMs() - start;
    EXPECT_GE(took, c.minMs) << c.arg;
    EXPECT_LE(took, c.maxMs) << c.arg;
  }
}

TEST_F(ConsoleTest, DrainOutputGivesUpAfterTenSeconds) {
  // A line that never reports its output as sent would hold DrainOutput forever without the limit.
  // Whole seconds are compared and the difference must exceed 10, so it gives up at 11.
  line.empty = false;
  std::int64_t start = clock.MonotonicMs();
  DrainOutput(tk);
  std::int64_t took = clock.MonotonicMs() - start;
  EXPECT_GT(took, 10000);
  EXPECT_LE(took, 12000);
  EXPECT_GT(line.waitSents, 0);

  line.empty = true;
  start = clock.MonotonicMs();
  DrainOutput(tk);
  // The status is looked at only after one wait, so even an empty line may cost a slice of 20 ms.
  EXPECT_LE(clock.MonotonicMs() - start, 20);
}

TEST_F(ConsoleTest, EndCallReleasesTheLineClearsTheScreenAndTerminates) {
  // Starting with the window at 24 rows shows that EndCall widens it to 25 before clearing.
  tk.screen.SetWindow(1, 24);
  PutText(tk, "text");
  tk.settings.exitCode = 7;
  int code = Run([&] { EndCall(tk); });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(line.deinits, 1);
  EXPECT_EQ(tk.screen.windowBottom(), 25);
  EXPECT_EQ(tk.screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(tk.screen.attribute(), 15);
}

TEST_F(ConsoleTest, OutputThatEndsAtTheTopLeftRedrawsTheStatusLine) {
  tk.settings.doorName = "KIVO 1.6";
  tk.settings.statusPrefix = StatusPrefix(tk.call, tk.settings);
  tk.screen.SetWindow(1, 24);
  ClearScreen(tk);
  EXPECT_EQ(tk.screen.GetCell(25, 1).attr, 0x70);
  // Damages the status line on purpose, so that only a redraw can bring attribute 0x70 back.
  tk.screen.PutCell(25, 1, 'X', 0x07);
  PutText(tk, "ab\r");  // back to column 1 of row 1
  EXPECT_EQ(tk.screen.GetCell(25, 1).attr, 0x70);
}

TEST_F(ConsoleTest, SaveAndRestoreTheWholeScreen) {
  tk.screen.SetWindow(1, 24);
  PutText(tk, "saved");
  // A mark in row 25, outside the window of rows 1 to 24, which clearing must leave alone.
  tk.screen.PutCell(25, 80, 'S', 0x70);
  SaveLocalScreen(tk);
  EXPECT_EQ(tk.screen.GetCell(1, 1).ch, ' ');
  EXPECT_EQ(tk.screen.GetCell(25, 80).ch, 'S');  // the window only is cleared
  PutText(tk, "other");
  RestoreLocalScreen(tk);
  EXPECT_EQ(tk.screen.RowText(1).substr(0, 5), "saved");
  // Restoring does not use the saved copy up: its first cell still holds the "s" of "saved".
  EXPECT_EQ(tk.screen.saved()[0].ch, 's');
}

// The nonzero number tells the rest of the door that a host was recognised.
TEST_F(ConsoleTest, DetectMultitaskerFindsLinux) {
  DetectMultitasker(tk);
  EXPECT_EQ(tk.settings.hostCode, "LX");
  EXPECT_NE(tk.settings.multitasker, 0);
}

}  // namespace
}  // namespace kivo
