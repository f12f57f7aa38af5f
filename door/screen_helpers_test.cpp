/*
 * Checks the shared screen pieces against an in-memory line, keyboard and clock. The fixture joins
 * these to a Toolkit and a DoorContext; the tests then call a helper and read the result from the
 * bytes sent, from the cells of the local screen, or from both.
 */
#include "door/screen_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_context.h"
#include "toolkit/console.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

class ScreenHelpers : public ::testing::Test {
 protected:
  ScreenHelpers() {
    tk.call.baud = 2400;
    tk.call.port = 0;
    tk.line = &line;
    tk.keyboard = &keyboard;
    // Each table entry holds its own index, so a cell's attribute tells directly which colour
    // entry a helper used.
    for (std::size_t i = 0; i < kColourCount; ++i) door.colours[i] = static_cast<std::uint8_t>(i);
  }
  // Declared first because members are built in this order and the others take a reference to it
  // or to tk.
  FakeClock clock{{2026, 12, 20, 10, 0, 0}};
  Toolkit tk{clock};
  MemoryLine line{clock};
  MemoryKeyboard keyboard{clock};
  DoorContext door{tk};
};

TEST_F(ScreenHelpers, SeparatorLineByGraphicsMode) {
  for (auto [mode, ch] : {std::pair{GraphicsMode::Ansi, '\xC4'}, {GraphicsMode::Ascii, '-'}}) {
    tk.call.graphics = mode;
    line.TakeSent();
    SeparatorLine(door);
    std::string sent = line.TakeSent();
    EXPECT_NE(sent.find("\r" + std::string(79, ch) + "\n\r"), std::string::npos);
    EXPECT_EQ(sent.find(std::string(80, ch)), std::string::npos);
  }
  tk.call.graphics = GraphicsMode::Ansi;
  SeparatorLine(door);
  // Colour 5 of the table on the local screen.
  int row = tk.screen.cursorRow() - 1;
  EXPECT_EQ(tk.screen.GetCell(row, 1).ch, 0xC4);
  EXPECT_EQ(tk.screen.GetCell(row, 1).attr, 5);
  EXPECT_EQ(tk.screen.GetCell(row, 79).ch, 0xC4);
}

TEST_F(ScreenHelpers, PressSpaceWaitsForSpaceOrEnter) {
  // The first prompt passes over x and q and ends on the space; the second is left the Enter.
  line.Type("xq \r");
  PressSpacePrompt(door);
  PressSpacePrompt(door);
  EXPECT_FALSE(RemoteCharReady(tk));  // other keys were passed over, space and Enter taken
  std::string sent = line.TakeSent();
  EXPECT_NE(sent.find("      Press space to continue"), std::string::npos);
}

TEST_F(ScreenHelpers, LabelsAndValuesInTheirColours) {
  LabelValueLine(door, "Name: ", "John");
  DoubleLabelValueLine(door, "A: ", "1", "  B: ", "2");
  int row = tk.screen.cursorRow() - 2;
  EXPECT_EQ(tk.screen.RowText(row).substr(0, 10), "Name: John");
  EXPECT_EQ(tk.screen.GetCell(row, 1).attr, 22);
  EXPECT_EQ(tk.screen.GetCell(row, 7).attr, 23);
  EXPECT_EQ(tk.screen.RowText(row + 1).substr(0, 10), "A: 1  B: 2");
  // "A: 1" takes columns 1 to 4 and the second label 5 to 9, which puts the second value in column
  // 10.
  EXPECT_EQ(tk.screen.GetCell(row + 1, 6).attr, 22);
  EXPECT_EQ(tk.screen.GetCell(row + 1, 10).attr, 23);
}

}  // namespace
}  // namespace kivo
