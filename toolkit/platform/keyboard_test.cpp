/*
 * Checks how terminal bytes become key events, each a pair of character and scan code, and how
 * time decides what an ESC means. The decoder tests pass explicit millisecond times with each
 * call, so nothing really sleeps. The keyboard tests read a real pipe under a fake clock, and an
 * in-memory keyboard, and also check when the end of input is reported.
 */
#include "toolkit/platform/keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace kivo {
namespace {

// Feeds the bytes at time 1000 and takes keys until none is ready. With settle the time asked
// about is kEscapeWaitMs later, so a trailing ESC has waited long enough to come out as a key.
std::vector<KeyEvent> Decode(std::string_view bytes, bool settle = true) {
  KeyDecoder d;
  d.Feed(bytes, 1000);
  std::vector<KeyEvent> keys;
  std::int64_t now = settle ? 1000 + KeyDecoder::kEscapeWaitMs : 1000;
  while (auto k = d.Take(now)) keys.push_back(*k);
  return keys;
}

TEST(KeyDecoderTest, TerminalBytesBecomePcKeys) {
  struct Case {
    const char* bytes;
    std::vector<KeyEvent> keys;
  };
  // The Alt-C literal is split because \x takes in every hex digit that follows, and c is one.
  const Case cases[] = {
      {"a", {{'a', 0}}},
      {"\x1bh", {{0, 0x23}}},  // Alt-H
      {"\x1bj", {{0, 0x24}}},  // Alt-J
      {"\x1b"
       "c",
       {{0, 0x2E}}},  // Alt-C
      {"\x1bH", {{0, 0x23}}},
      {"\x1b[A", {{0, 0x48}}},
      {"\x1bOA", {{0, 0x48}}},
      {"\x1b[B", {{0, 0x50}}},
      {"\x1bOB", {{0, 0x50}}},
      {"\x1b[1;5A", {{0, 0x48}}},  // with a modifier
      {"\x1b[5~", {{0, 0x49}}},
      {"\x1bOQ", {{0, 0x3C}}},  // F2
      {"\x1b[200~", {{0, 0}}},  // unknown: an extended key that nothing acts on
      {"\x1b", {{27, 0}}},      // lone ESC after the wait
      {"\x1b\x1b[A", {{27, 0}, {0, 0x48}}},
      {"\x1b ", {{27, 0}, {' ', 0}}},
      {"\x7f", {{8, 0}}},
      {"\r\n", {{13, 0}}},
      {"x\ny", {{'x', 0}, {13, 0}, {'y', 0}}},
      {"\r\r", {{13, 0}, {13, 0}}},
      {"\xc3\xa9", {{0x82, 0}}},      // UTF-8 e acute
      {"\xe2\x94\x82", {{0xB3, 0}}},  // UTF-8 box bar
      {"\xe2\x82\xac", {}},           // the euro sign has no CP437 character
      {"\x82", {{0x82, 0}}},          // a CP437 byte as it stands
      {"\xe1z", {{0xE1, 0}, {'z', 0}}},
      {"\xe1", {{0xE1, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.bytes;
  }
  // The length 3 keeps the NUL inside the view, where a plain literal would end at it. The NUL
  // itself gives no key.
  EXPECT_EQ(Decode(std::string_view("a\0b", 3)), (std::vector<KeyEvent>{{'a', 0}, {'b', 0}}));
}

TEST(KeyDecoderTest, EscapeWaitsFiftyMillisecondsForTheRest) {
  KeyDecoder d;
  d.Feed("\x1b", 1000);
  EXPECT_FALSE(d.Peek(1000));
  EXPECT_FALSE(d.Peek(1049));
  // The ESC came at 1000 and is due at 1050, so 30 ms are left at 1020.
  EXPECT_EQ(d.PendingMs(1020), 30);
  d.Feed("[", 1030);
  d.Feed("A", 1060);  // the sequence continues, however late its end
  EXPECT_EQ(d.Take(1060), (KeyEvent{0, 0x48}));

  d.Feed("\x1b", 2000);
  EXPECT_EQ(d.Peek(2050), (KeyEvent{27, 0}));
  EXPECT_EQ(d.PendingMs(2050), -1);
  d.Feed("h", 2051);  // too late for Alt-H
  EXPECT_EQ(d.Take(2051), (KeyEvent{27, 0}));
  EXPECT_EQ(d.Take(2051), (KeyEvent{'h', 0}));

  // ESC O can begin a sequence such as ESC O A, so it is held like a lone ESC and becomes Alt-O
  // when the wait runs out.
  d.Feed("\x1bO", 3000);
  EXPECT_EQ(d.Take(3050), (KeyEvent{0, 0x18}));  // Alt-O
}

TEST(KeyDecoderTest, PeekLooksWithoutTaking) {
  KeyDecoder d;
  d.Feed("xy", 0);
  EXPECT_EQ(d.Peek(0), (KeyEvent{'x', 0}));
  EXPECT_EQ(d.Peek(0), (KeyEvent{'x', 0}));
  EXPECT_EQ(d.Take(0), (KeyEvent{'x', 0}));
  EXPECT_EQ(d.Take(0), (KeyEvent{'y', 0}));
  EXPECT_FALSE(d.Take(0));
}

TEST(TerminalKeyboardTest, ReadsAPipeUntilItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FakeClock clock;
  TerminalKeyboard keys(clock, fds[0]);
  EXPECT_FALSE(keys.Peek());
  EXPECT_FALSE(keys.AtEnd());
  pollfd p[2];
  EXPECT_EQ(keys.WaitDescriptors(p, 2), 1);
  ASSERT_EQ(write(fds[1],
                  "\x1bj"
                  "a\x1b",
                  4),
            4);
  EXPECT_EQ(keys.Take(), (KeyEvent{0, 0x24}));
  EXPECT_EQ(keys.Take(), (KeyEvent{'a', 0}));
  EXPECT_FALSE(keys.Peek());  // the ESC waits
  EXPECT_GT(keys.PendingMs(), 0);
  clock.Advance(50);
  EXPECT_EQ(keys.Peek(), (KeyEvent{27, 0}));
  close(fds[1]);
  EXPECT_FALSE(keys.AtEnd());  // a key is still waiting
  EXPECT_EQ(keys.Take(), (KeyEvent{27, 0}));
  EXPECT_TRUE(keys.AtEnd());
  // With no descriptor offered after the end, a wait loop is not woken again and again by the
  // closed pipe.
  EXPECT_EQ(keys.WaitDescriptors(p, 2), 0);
  close(fds[0]);
}

TEST(TerminalKeyboardTest, EndOfInputSettlesAPendingEscape) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FakeClock clock;
  TerminalKeyboard keys(clock, fds[0]);
  ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
  close(fds[1]);
  // The fake clock stands still here, so it is the end of the input that settles the ESC, not the
  // wait.
  keys.Peek();
  EXPECT_EQ(keys.Take(), (KeyEvent{27, 0}));
  EXPECT_TRUE(keys.AtEnd());
  close(fds[0]);
}

TEST(MemoryKeyboardTest, PressedTypedAndClosed) {
  FakeClock clock;
  MemoryKeyboard keys(clock);
  keys.Press(0, 0x2E);
  keys.Type("\x1b[B");
  EXPECT_EQ(keys.Take(), (KeyEvent{0, 0x2E}));
  EXPECT_EQ(keys.Take(), (KeyEvent{0, 0x50}));
  EXPECT_FALSE(keys.AtEnd());
  keys.Close();
  EXPECT_TRUE(keys.AtEnd());
}

}  // namespace
}  // namespace kivo
