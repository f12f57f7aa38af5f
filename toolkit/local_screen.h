// The local screen: 80 x 25 cells of (character, attribute), row 25 the status line, the busy
// cell at row 1 column 80. It always exists in memory; a LocalTerminal paints it when a
// terminal is attached. Rows and columns are 1-based as on the PC screen.
//
// Text output goes into the text window (rows top to bottom, all 80 columns) at the cursor, in
// the current attribute: CR, LF, backspace and BEL act, every other byte is a character; a line
// wraps after column 80 and the window scrolls up at its bottom, the new row blank in the current
// attribute. Direct cell writes ignore the window and the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// The ANSI colour number (30 + n, 40 + n) of a PC colour 0-7 (blue 1, green 2, red 4), and the
// PC colour of an ANSI number: the map is its own inverse.
inline constexpr std::uint8_t kAnsiColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The digit n of the ANSI colour of a PC colour (its low three bits).
inline char AnsiColourDigit(int pcColour) {
  return static_cast<char>('0' + kAnsiColourMap[pcColour & 7]);
}

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class LocalScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  using Image = std::array<Cell, kColumns * kRows>;  // 4000 bytes of the PC screen

  LocalScreen() { cells_.fill(Cell{}); }

  // Direct cell access, outside the text window and without moving the cursor.
  void PutCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
    if (row < 1 || row > kRows || col < 1 || col > kColumns) return;
    cells_[Index(row, col)] = Cell{ch, attr};
    ++changes_;
  }
  Cell GetCell(int row, int col) const {
    if (row < 1 || row > kRows || col < 1 || col > kColumns) return Cell{};
    return cells_[Index(row, col)];
  }

  const Image& image() const { return cells_; }
  void Restore(const Image& image) {
    cells_ = image;
    ++changes_;
  }
  // Grows with every change, so that a painter can tell whether to look.
  std::uint64_t changes() const { return changes_; }

  // The save buffer: one copy of all 4000 bytes.
  void Save() { saved_ = cells_; }
  void RestoreSaved() { Restore(saved_); }
  const Image& saved() const { return saved_; }

  // --- The text window ---
  // Restricts text output to rows top..bottom (clamped to 1..25) and puts the cursor in its
  // top left corner.
  void SetWindow(int top, int bottom);
  int windowTop() const { return top_; }
  int windowBottom() const { return bottom_; }
  // Fills the window with blanks in the current attribute; cursor to its top left corner.
  void ClearWindow();
  // Cursor position on the screen (column 1..80, row within the window).
  void MoveTo(int column, int row);
  int cursorColumn() const { return col_; }
  int cursorRow() const { return row_; }
  std::uint8_t attribute() const { return attr_; }
  void SetAttribute(std::uint8_t attr) { attr_ = attr; }
  void Write(std::uint8_t byte);
  void Write(std::string_view text) {
    for (char c : text) Write(static_cast<std::uint8_t>(c));
  }
  // The local beep; a painter sounds each one.
  void Bell() {
    ++bells_;
    ++changes_;
  }
  std::uint64_t bells() const { return bells_; }
  // The characters of one row from column 1 to 80 (for tests and redraws).
  std::string RowText(int row) const;

 protected:
  static int Index(int row, int col) { return (row - 1) * kColumns + (col - 1); }
  void LineFeed();
  Image cells_;
  Image saved_{};
  std::uint64_t changes_ = 0;
  int top_ = 1;
  int bottom_ = kRows;
  int col_ = 1;
  int row_ = 1;
  std::uint8_t attr_ = 0x07;
  std::uint64_t bells_ = 0;
};

}  // namespace kivo
