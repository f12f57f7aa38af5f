#include "toolkit/local_screen.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(LocalScreenTest, TextWindowScrollsAndLeavesTheStatusRowAlone) {
  LocalScreen s;
  s.SetWindow(1, 24);
  s.PutCell(25, 1, 'S', 0x70);
  s.SetAttribute(0x1E);
  for (int i = 0; i < 24; ++i) {
    s.Write(static_cast<std::uint8_t>('a' + i));
    s.Write("\n\r");
  }
  // 24 lines and a last line feed: the first has scrolled off.
  EXPECT_EQ(s.GetCell(1, 1).ch, 'b');
  EXPECT_EQ(s.GetCell(23, 1).ch, 'x');
  EXPECT_EQ(s.GetCell(24, 1), (Cell{' ', 0x1E}));  // the new row in the current attribute
  EXPECT_EQ(s.GetCell(25, 1), (Cell{'S', 0x70}));
  EXPECT_EQ(s.cursorRow(), 24);
  EXPECT_EQ(s.cursorColumn(), 1);
}

TEST(LocalScreenTest, WrapBackspaceBellAndControlGlyphs) {
  LocalScreen s;
  s.SetWindow(1, 24);
  s.Write(std::string(80, '='));
  EXPECT_EQ(s.cursorRow(), 2);  // wrapped after column 80
  EXPECT_EQ(s.cursorColumn(), 1);
  s.Write("ab\bc");
  EXPECT_EQ(s.RowText(2).substr(0, 3), "ac ");
  std::uint64_t bells = s.bells();
  s.Write("\a\x1b\x0c");
  EXPECT_EQ(s.bells(), bells + 1);
  EXPECT_EQ(s.GetCell(2, 3).ch, 0x1B);  // written as a character, never acted on
  EXPECT_EQ(s.GetCell(2, 4).ch, 0x0C);
}

TEST(LocalScreenTest, ClearWindowMoveToAndSaveRestore) {
  LocalScreen s;
  s.SetWindow(1, 24);
  s.Write("keep");
  s.PutCell(25, 80, 'k', 0x70);
  s.Save();
  s.SetAttribute(0x17);
  s.ClearWindow();
  EXPECT_EQ(s.GetCell(1, 1), (Cell{' ', 0x17}));
  EXPECT_EQ(s.GetCell(25, 80).ch, 'k');
  s.MoveTo(90, 30);  // clamped into the window
  EXPECT_EQ(s.cursorColumn(), 80);
  EXPECT_EQ(s.cursorRow(), 24);
  s.RestoreSaved();
  EXPECT_EQ(s.RowText(1).substr(0, 4), "keep");
  s.SetWindow(1, 25);
  s.ClearWindow();
  EXPECT_EQ(s.GetCell(25, 80).ch, ' ');
}

}  // namespace
}  // namespace kivo
