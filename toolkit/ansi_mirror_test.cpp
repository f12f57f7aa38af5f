#include "toolkit/ansi_mirror.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

struct Mirror {
  Mirror() { screen.SetWindow(1, 24); }
  LocalScreen screen;
  AnsiMirror mirror{screen};
};

TEST(AnsiMirror, CursorMoves) {
  struct Case {
    const char* bytes;
    int column;
    int row;
  } cases[] = {
      {"\x1b[5;10H", 10, 5},
      {"\x1b[5;10H\x1b[H", 1, 1},
      {"\x1b[5;10H\x1b[0;0H", 1, 1},
      {"\x1b[C", 2, 1},
      {"\x1b[7C\x1b[3B", 8, 4},
      {"\x1b[10;20H\x1b[2A\x1b[5D", 15, 8},
      {"\x1b[10;20H\x1b[A\x1b[0D", 19, 9},
      {"\x1b[99;99H", 80, 24},  // kept on the screen and in the window
      {"\x1b[3;4H\x1b[s\x1b[20;1H\x1b[u", 4, 3},
      {"ab\x1b[;5H", 5, 1},
  };
  for (const Case& c : cases) {
    Mirror m;
    m.mirror.Feed(c.bytes);
    EXPECT_EQ(m.screen.cursorColumn(), c.column) << c.bytes + 1;
    EXPECT_EQ(m.screen.cursorRow(), c.row) << c.bytes + 1;
  }
}

TEST(AnsiMirror, ColoursGoThroughTheColourMap) {
  struct Case {
    const char* bytes;
    std::uint8_t attribute;
  } cases[] = {
      {"\x1b[1;31;44m", 0x1C},  // bright red (PC 4) on blue (PC 1)
      {"\x1b[33m", 0x06},       // ANSI yellow is PC brown
      {"\x1b[5;1;36m", 0x8B},     {"\x1b[1;32m\x1b[0m", 0x07},
      {"\x1b[1;32m\x1b[m", 0x07},                          // an empty parameter list resets too
      {"\x1b[47;30m", 0x70},      {"\x1b[1;99;2m", 0x0F},  // unknown parameters are ignored
  };
  for (const Case& c : cases) {
    Mirror m;
    m.mirror.Feed(c.bytes);
    m.mirror.Feed("X");
    EXPECT_EQ(m.screen.attribute(), c.attribute) << c.bytes + 1;
    EXPECT_EQ(m.screen.GetCell(1, 1), (Cell{'X', c.attribute})) << c.bytes + 1;
  }
}

TEST(AnsiMirror, ControlBytesAndSplitSequences) {
  Mirror m;
  m.mirror.Feed("abc\r\ndef");
  EXPECT_EQ(m.screen.RowText(2).substr(0, 3), "def");
  m.mirror.Feed("\f");
  EXPECT_EQ(m.screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(m.screen.RowText(2), std::string(80, ' '));

  m.mirror.Feed("x\a\x1by\x1b[2J!");
  EXPECT_EQ(m.screen.RowText(1).substr(0, 2), "! ");  // ESC [ J cleared "xy"
  EXPECT_EQ(m.screen.bells(), 0u);                    // BEL is skipped

  Mirror split;
  split.mirror.Feed("\x1b");
  split.mirror.Feed("[");
  split.mirror.Feed("1");
  split.mirror.Feed("2;3");
  split.mirror.Feed("H#");
  EXPECT_EQ(split.screen.GetCell(12, 3).ch, '#');

  // Commands it does not know are swallowed; what follows is text again.
  Mirror other;
  other.mirror.Feed("\x1b[?7hZ\x1b[K!");
  EXPECT_EQ(other.screen.RowText(1).substr(0, 4), "7hZ!");
}

}  // namespace
}  // namespace kivo
