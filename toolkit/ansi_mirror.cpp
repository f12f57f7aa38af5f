/*
 * Turns a byte stream into LocalScreen calls with a three-state machine. Feed passes text on at
 * once and gathers numbers inside a sequence until another byte ends it and goes to Command. The
 * cursor position is read from the screen for each command, while the colours are kept here and
 * sent as one attribute byte.
 */
#include "toolkit/ansi_mirror.h"

#include <algorithm>

namespace kivo {

// Taking the current cursor gives ESC [ u a valid target even before the first ESC [ s.
AnsiMirror::AnsiMirror(LocalScreen& screen) : screen_(screen) {
  savedColumn_ = screen_.cursorColumn();
  savedRow_ = screen_.cursorRow();
}

int AnsiMirror::Count(int index) const {
  int value = index < parameterCount_ ? parameters_[index] : 0;
  return value == 0 ? 1 : value;
}

void AnsiMirror::ApplyAttribute() {
  // Bright red on blue gives 1 * 16 + 4 + 8 = 28 (0x1C).
  int attr = background_ * 16 + foreground_ + (bright_ ? 8 : 0) + (blink_ ? 128 : 0);
  screen_.SetAttribute(static_cast<std::uint8_t>(attr));
}

void AnsiMirror::Command(std::uint8_t command) {
  int column = screen_.cursorColumn();
  int row = screen_.cursorRow();
  switch (command) {
    case 'A':
      screen_.MoveTo(column, row - Count(0));
      break;
    case 'B':
      screen_.MoveTo(column, row + Count(0));
      break;
    case 'C':
      screen_.MoveTo(column + Count(0), row);
      break;
    case 'D':
      screen_.MoveTo(column - Count(0), row);
      break;
    case 'H':
      // The sequence names the row first, MoveTo takes the column first.
      screen_.MoveTo(Count(1), Count(0));
      break;
    case 'J':
      screen_.ClearWindow();
      break;
    case 'm': {
      // ESC [ m alone counts as ESC [ 0 m.
      int count = std::max(parameterCount_, 1);
      // Parameters apply from left to right, so "1;0" ends up not bright. With none given, the
      // first slot still holds the 0 stored at "[".
      for (int i = 0; i < count; ++i) {
        int p = parameters_[i];
        if (p == 0) {
          foreground_ = 7;
          background_ = 0;
          bright_ = false;
          blink_ = false;
        } else if (p == 1) {
          bright_ = true;
        } else if (p == 5) {
          blink_ = true;
        } else if (p >= 30 && p <= 37) {
          foreground_ = kAnsiColourMap[p - 30];
        } else if (p >= 40 && p <= 47) {
          background_ = kAnsiColourMap[p - 40];
        }
      }
      ApplyAttribute();
      break;
    }
    case 's':
      savedColumn_ = column;
      savedRow_ = row;
      break;
    case 'u':
      screen_.MoveTo(savedColumn_, savedRow_);
      break;
    default:
      break;
  }
}

void AnsiMirror::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::Text:
      if (byte == 12) {
        screen_.ClearWindow();
      } else if (byte == 27) {
        state_ = State::Escape;
      } else if (byte != 7) {
        screen_.Write(byte);
      }
      return;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Parameters;
        std::fill(std::begin(parameters_), std::end(parameters_), 0);
        parameterCount_ = 0;
      } else {
        state_ = State::Text;
        screen_.Write(byte);
      }
      return;
    case State::Parameters:
      if (byte >= '0' && byte <= '9') {
        if (parameterCount_ == 0) parameterCount_ = 1;
        int& p = parameters_[parameterCount_ - 1];
        // The cap keeps a long run of digits from overflowing: at most 9999 * 10 + 9 is computed.
        p = std::min(p * 10 + (byte - '0'), 9999);
      } else if (byte == ';') {
        if (parameterCount_ == 0) parameterCount_ = 1;
        // The count stops at kMaxParameters, which keeps the index above inside the array.
        if (parameterCount_ < kMaxParameters) ++parameterCount_;
      } else {
        state_ = State::Text;
        // Any other byte ends the sequence, even "?", so the "7h" of ESC [ ?7h is written as text.
        Command(byte);
      }
      return;
  }
}

}  // namespace kivo
