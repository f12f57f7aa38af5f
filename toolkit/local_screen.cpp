/*
 * Applies a stream of bytes to a screen held in memory. Write stores characters and moves the
 * cursor, and LineFeed either steps down or scrolls the window, leaving rows outside it untouched.
 */
#include "toolkit/local_screen.h"

#include <algorithm>

namespace kivo {

void LocalScreen::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  // Clamping against the adjusted top keeps at least one row in the window: SetWindow(30, 10)
  // gives rows 25 to 25.
  bottom = std::clamp(bottom, top, kRows);
  top_ = top;
  bottom_ = bottom;
  col_ = 1;
  row_ = top_;
}

void LocalScreen::ClearWindow() {
  for (int r = top_; r <= bottom_; ++r) {
    for (int c = 1; c <= kColumns; ++c) cells_[Index(r, c)] = Cell{' ', attr_};
  }
  col_ = 1;
  row_ = top_;
  ++changes_;
}

void LocalScreen::MoveTo(int column, int row) {
  col_ = std::clamp(column, 1, kColumns);
  row_ = std::clamp(row, top_, bottom_);
  ++changes_;
}

void LocalScreen::LineFeed() {
  if (row_ < bottom_) {
    ++row_;
    return;
  }
  // Going downwards, each row is copied up before it is overwritten itself. A one-row window skips
  // the loop and is only blanked.
  for (int r = top_; r < bottom_; ++r) {
    std::copy_n(cells_.begin() + Index(r + 1, 1), kColumns, cells_.begin() + Index(r, 1));
  }
  std::fill_n(cells_.begin() + Index(bottom_, 1), kColumns, Cell{' ', attr_});
}

void LocalScreen::Write(std::uint8_t byte) {
  // A cursor left outside a changed window comes back into it first.
  if (row_ < top_ || row_ > bottom_) row_ = std::clamp(row_, top_, bottom_);
  switch (byte) {
    case 7:
      Bell();
      // Bell has already counted this change, so the increment below is skipped.
      return;
    case 8:
      if (col_ > 1) --col_;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      col_ = 1;
      break;
    default:
      cells_[Index(row_, col_)] = Cell{byte, attr_};
      if (++col_ > kColumns) {
        col_ = 1;
        LineFeed();
      }
      break;
  }
  ++changes_;
}

std::string LocalScreen::RowText(int row) const {
  row = std::clamp(row, 1, kRows);
  std::string text(kColumns, ' ');
  for (int c = 1; c <= kColumns; ++c) text[c - 1] = static_cast<char>(cells_[Index(row, c)].ch);
  return text;
}

}  // namespace kivo
