// The local screen: 80 x 25 cells of (character, attribute), row 25 the status line, the busy
// cell at row 1 column 80. It always exists in memory; a LocalTerminal paints it when a
// terminal is attached. Rows and columns are 1-based as on the PC screen.
#pragma once

#include <array>
#include <cstdint>

namespace kivo {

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

 protected:
  static int Index(int row, int col) { return (row - 1) * kColumns + (col - 1); }
  Image cells_;
  std::uint64_t changes_ = 0;
};

}  // namespace kivo
