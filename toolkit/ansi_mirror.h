// The local mirror of a screen file: the bytes sent to the caller are interpreted onto the local
// screen by a small ANSI interpreter. Form feed and ESC [ J clear the local window, BEL is
// skipped, ESC [ A B C D H move the cursor (a missing or 0 count or coordinate is 1), ESC [ m
// sets the colours (0 reset, 1 bright, 5 blink, 30-37 foreground, 40-47 background), ESC [ s and
// ESC [ u save and restore the cursor; other commands are ignored. An ESC followed by anything
// but "[" writes that byte and drops the ESC. Every other byte is written as text.
//
// The state carries over from one fed block to the next, so a sequence may be split anywhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/local_screen.h"

namespace kivo {

class AnsiMirror {
 public:
  static constexpr int kMaxParameters = 10;

  // Starts in light grey on black, not bright, not blinking.
  explicit AnsiMirror(LocalScreen& screen);

  void Feed(std::uint8_t byte);
  void Feed(std::string_view bytes) {
    for (char c : bytes) Feed(static_cast<std::uint8_t>(c));
  }

  int foreground() const { return foreground_; }
  int background() const { return background_; }
  bool bright() const { return bright_; }
  bool blink() const { return blink_; }

 private:
  enum class State { Text, Escape, Parameters };
  void Command(std::uint8_t command);
  void ApplyAttribute();
  int Count(int index) const;  // a movement count or coordinate: missing or 0 counts as 1

  LocalScreen& screen_;
  State state_ = State::Text;
  int parameters_[kMaxParameters] = {};
  int parameterCount_ = 0;  // parameters begun so far (1 after the first digit or ";")
  int foreground_ = 7;
  int background_ = 0;
  bool bright_ = false;
  bool blink_ = false;
  int savedColumn_ = 1;
  int savedRow_ = 1;
};

}  // namespace kivo
