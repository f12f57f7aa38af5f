// The sysop's keyboard: terminal bytes decoded into key events of (character code, scan code).
// Ordinary keys carry their character code (scan code 0); extended keys come as character code
// 0 with the PC scan code (ESC h is Alt-H 0x23, ESC [ A cursor up 0x48, ...). A lone ESC that no
// byte follows within 50 ms is the Escape key. One event can be looked at without taking it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/platform/clock.h"

namespace kivo {

struct KeyEvent {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool operator==(const KeyEvent&) const = default;
};

// Turns terminal bytes into key events. Bytes are CP437 or UTF-8 (converted to CP437 where the
// character exists there); DEL is Backspace, LF is Enter unless it follows a CR.
class KeyDecoder {
 public:
  static constexpr int kEscapeWaitMs = 50;

  // Feeds bytes that arrived at time nowMs (a steady millisecond count).
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // Settles what waits on time (a lone ESC) and returns the next event, if any.
  std::optional<KeyEvent> Peek(std::int64_t nowMs);
  std::optional<KeyEvent> Take(std::int64_t nowMs);
  // Milliseconds until a pending decision falls due; -1 when nothing waits on time.
  int PendingMs(std::int64_t nowMs) const;
  bool HasEvent() const { return !events_.empty(); }
  std::size_t EventCount() const { return events_.size(); }
  // Ends the input: what is pending is settled at once.
  void Finish();

 private:
  void Decode(bool final);
  bool DecodeEscape(bool final);  // false: more bytes needed
  void Push(std::uint8_t ch, std::uint8_t scan) { events_.push_back(KeyEvent{ch, scan}); }

  std::string pending_;
  std::int64_t pendingSince_ = 0;
  bool lastWasCr_ = false;
  std::deque<KeyEvent> events_;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key without taking it.
  virtual std::optional<KeyEvent> Peek() = 0;
  virtual std::optional<KeyEvent> Take() = 0;
  // No more keys will come (the terminal closed, the script ran out) and none is waiting.
  virtual bool AtEnd() = 0;
  // A key has been decoded already (Peek without asking the system for more bytes).
  virtual bool KeyBuffered() { return Peek().has_value(); }
  // Poll entries to wait on for more keys; returns how many (0: nothing to wait on).
  virtual int WaitDescriptors(pollfd* fds, int max) {
    (void)fds;
    (void)max;
    return 0;
  }
  // Milliseconds until a key may come without a new byte (a lone ESC); -1 for none.
  virtual int PendingMs() { return -1; }
};

// A keyboard reading a terminal or a pipe (the caller keeps the descriptor open; raw mode is the
// caller's business, see RawTerminalMode).
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(Clock& clock, int fd) : clock_(clock), fd_(fd) {}
  std::optional<KeyEvent> Peek() override;
  std::optional<KeyEvent> Take() override;
  bool AtEnd() override;
  bool KeyBuffered() override { return decoder_.Peek(clock_.MonotonicMs()).has_value(); }
  int WaitDescriptors(pollfd* fds, int max) override;
  int PendingMs() override;

 private:
  void Pump();
  Clock& clock_;
  int fd_;
  bool ended_ = false;
  KeyDecoder decoder_;
};

// A keyboard for tests: bytes typed go through the decoder at the clock's time, events can be
// pressed directly, Close() ends the input.
class MemoryKeyboard : public Keyboard {
 public:
  explicit MemoryKeyboard(Clock& clock) : clock_(clock) {}
  void Type(std::string_view bytes) { decoder_.Feed(bytes, clock_.MonotonicMs()); }
  void Press(std::uint8_t ch, std::uint8_t scan = 0) { pressed_.push_back(KeyEvent{ch, scan}); }
  void Close() { closed_ = true; }

  std::optional<KeyEvent> Peek() override;
  std::optional<KeyEvent> Take() override;
  bool AtEnd() override;
  int PendingMs() override { return decoder_.PendingMs(clock_.MonotonicMs()); }

 private:
  Clock& clock_;
  bool closed_ = false;
  std::deque<KeyEvent> pressed_;
  KeyDecoder decoder_;
};

}  // namespace kivo
