/*
 * Decodes terminal bytes into key events and serves them through a terminal keyboard and an
 * in-memory one. Feed appends bytes to pending_, and Decode moves them from its front into
 * events_, stopping where an escape sequence or UTF-8 character is still incomplete. More bytes,
 * the escape wait running out in Peek, or Finish settle such a remainder. No timer runs here, so a
 * caller must ask again once PendingMs has passed.
 */
#include "toolkit/platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "toolkit/platform/local_terminal.h"

namespace kivo {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// PC scan codes of Alt and a letter, a to z.
constexpr std::uint8_t kAltLetter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The scan code of a cursor or function key sequence: ESC [ or ESC O, parameters, final byte.
std::uint8_t ScanOfSequence(std::string_view params, char final) {
  // A final letter decides alone and the parameters are ignored, so ESC [ 1 ; 5 A is a plain
  // cursor up. 0 means that no key is known.
  switch (final) {
    case 'A':
      return 0x48;  // up
    case 'B':
      return 0x50;  // down
    case 'C':
      return 0x4D;  // right
    case 'D':
      return 0x4B;  // left
    case 'H':
      return 0x47;  // home
    case 'F':
      return 0x4F;  // end
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<std::uint8_t>(0x3B + (final - 'P'));  // F1-F4
    case 'Z':
      return 0x0F;  // shift-tab
    case '~':
      break;
    default:
      return 0;
  }
  // Reads the first number only: "3;5" gives 3, delete. Without digits n stays 0 and matches no
  // key; the limit of 99 keeps a long run of digits from overflowing.
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 99) return 0;
  }
  switch (n) {
    case 1:
    case 7:
      return 0x47;  // home
    case 2:
      return 0x52;  // insert
    case 3:
      return 0x53;  // delete
    case 4:
    case 8:
      return 0x4F;  // end
    case 5:
      return 0x49;  // page up
    case 6:
      return 0x51;  // page down
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(0x3B + (n - 11));  // F1-F5
    // The numbers skip 16 but the scan codes run on, so this run has its own base: 15 gives 0x3F,
    // 17 gives 0x40.
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(0x40 + (n - 17));  // F6-F10
    case 23:
      return 0x85;  // F11
    case 24:
      return 0x86;  // F12
    default:
      return 0;
  }
}

// The length of the character a lead byte announces, or 0 for a byte that cannot start one:
// continuation bytes, 0xC0 and 0xC1, and those above 0xF4.
int Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

// --- KeyDecoder -------------------------------------------------------------------------------

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  // The wait counts from the oldest undecided byte, so bytes that merely extend an unfinished
  // sequence do not prolong it.
  if (pending_.empty()) pendingSince_ = nowMs;
  pending_.append(bytes);
  Decode(false);
  // Decoding takes from the front: when no older byte is left, what waits came just now.
  if (pending_.size() <= bytes.size()) pendingSince_ = nowMs;
}

std::optional<KeyEvent> KeyDecoder::Peek(std::int64_t nowMs) {
  // An overdue remainder is decoded before the queue is looked at. Take goes through here as well,
  // so both see the same next key.
  if (!pending_.empty() && nowMs - pendingSince_ >= kEscapeWaitMs) Decode(true);
  if (events_.empty()) return std::nullopt;
  return events_.front();
}

std::optional<KeyEvent> KeyDecoder::Take(std::int64_t nowMs) {
  std::optional<KeyEvent> key = Peek(nowMs);
  if (key) events_.pop_front();
  return key;
}

int KeyDecoder::PendingMs(std::int64_t nowMs) const {
  if (pending_.empty()) return -1;
  // With pendingSince_ at 1000, 20 is left at 1030. At 1080 the answer is 0, due now, since a
  // negative result would read as nothing waiting.
  std::int64_t left = kEscapeWaitMs - (nowMs - pendingSince_);
  return left < 0 ? 0 : static_cast<int>(left);
}

void KeyDecoder::Finish() {
  // With final set, each pass takes at least one byte, so pending_ ends empty.
  Decode(true);
}

// Expects ESC at the front of pending_. True means that bytes were taken and decoding goes on;
// false leaves pending_ untouched.
bool KeyDecoder::DecodeEscape(bool final) {
  if (pending_.size() < 2) {
    if (!final) return false;
    Push(kEsc, 0);
    pending_.erase(0, 1);
    return true;
  }
  char c = pending_[1];
  if (c == '[' || c == 'O') {
    std::size_t j = 2;
    // Steps over parameter bytes to the final byte: for ESC [ 1 5 ~ j stops at 4 and the
    // parameters are "15". Both a foreign byte and an overlong sequence leave j at 16, which rules
    // out waiting for more.
    while (j < pending_.size() && j < 16) {
      auto b = static_cast<std::uint8_t>(pending_[j]);
      if (b >= 0x40 && b <= 0x7E) break;
      if (b < 0x20 || b > 0x3F) {
        j = 16;  // not a sequence after all
        break;
      }
      ++j;
    }
    if (j < pending_.size() && j < 16) {
      // An unknown sequence is also taken whole, as an event with both codes 0, so its bytes do
      // not turn up as typed characters.
      Push(0, ScanOfSequence(std::string_view(pending_).substr(2, j - 2), pending_[j]));
      pending_.erase(0, j + 1);
      return true;
    }
    if (!final && j < 16) return false;
    // ESC O begins a key sequence but is also Alt-O; only when nothing followed in time is it
    // taken as the latter.
    if (c == 'O' && pending_.size() == 2) {
      Push(0, kAltLetter['o' - 'a']);
      pending_.erase(0, 2);
      return true;
    }
    // ESC and what follows as plain keys.
    Push(kEsc, 0);
    // Only the ESC goes; the next pass decodes the rest, so an abandoned ESC [ gives Escape and
    // then "[".
    pending_.erase(0, 1);
    return true;
  }
  if (c >= 'a' && c <= 'z') {
    Push(0, kAltLetter[c - 'a']);
  } else if (c >= 'A' && c <= 'Z') {
    Push(0, kAltLetter[c - 'A']);
  } else if (c >= '1' && c <= '9') {
    // Alt-1 is 0x78 and Alt-9 is 0x80; Alt-0 follows at 0x81, as on the keyboard's top row.
    Push(0, static_cast<std::uint8_t>(0x78 + (c - '1')));
  } else if (c == '0') {
    Push(0, 0x81);
  } else {
    Push(kEsc, 0);
    // The second byte stays and may start a sequence of its own: ESC ESC [ A gives Escape, then
    // cursor up.
    pending_.erase(0, 1);
    return true;
  }
  pending_.erase(0, 2);
  return true;
}

void KeyDecoder::Decode(bool final) {
  while (!pending_.empty()) {
    auto b = static_cast<std::uint8_t>(pending_[0]);
    if (b == kEsc) {
      lastWasCr_ = false;
      if (!DecodeEscape(final)) return;
      continue;
    }
    int len = b >= 0x80 ? Utf8Length(b) : 0;
    if (len > 0) {
      if (static_cast<int>(pending_.size()) < len) {
        bool valid = true;
        for (std::size_t i = 1; i < pending_.size(); ++i) {
          if ((static_cast<std::uint8_t>(pending_[i]) & 0xC0) != 0x80) valid = false;
        }
        // On a final pass the incomplete character is not waited for, and its lead byte falls
        // through to be taken as CP437.
        if (valid && !final) return;  // the rest of the character is on its way
      } else {
        // The mask keeps the lead byte's payload bits: for C3 A9 it is 0x1F, leaving 3, and (3 <<
        // 6) | 0x29 makes 0xE9.
        std::uint32_t cp = b & (0xFF >> (len + 1));
        bool valid = true;
        for (int i = 1; i < len; ++i) {
          auto cb = static_cast<std::uint8_t>(pending_[i]);
          if ((cb & 0xC0) != 0x80) valid = false;
          cp = (cp << 6) | (cb & 0x3F);
        }
        if (valid) {
          int ch = UnicodeToCp437(cp);
          // A character without a CP437 counterpart gives no key, yet all its bytes are removed
          // below.
          if (ch > 0) Push(static_cast<std::uint8_t>(ch), 0);
          pending_.erase(0, len);
          lastWasCr_ = false;
          continue;
        }
      }
      // Not UTF-8: the byte is a CP437 character as it stands.
    }
    pending_.erase(0, 1);
    if (b == 13) {
      Push(13, 0);
      lastWasCr_ = true;
      continue;
    }
    if (b == 10) {
      // The flag outlives the call, so CR and LF arriving in separate reads still make one Enter;
      // CR LF LF makes two.
      if (!lastWasCr_) Push(13, 0);
      lastWasCr_ = false;
      continue;
    }
    lastWasCr_ = false;
    if (b == 0x7F) {
      Push(8, 0);
    } else if (b != 0) {
      // NUL is dropped, since character code 0 marks an extended key.
      Push(b, 0);
    }
  }
}

// --- TerminalKeyboard -------------------------------------------------------------------------

void TerminalKeyboard::Pump() {
  // Keys nobody takes stay with the system once a few are decoded (a paste cannot grow without
  // end); their descriptor is not waited on meanwhile.
  if (ended_ || decoder_.EventCount() >= 64) return;
  // A zero timeout keeps Pump from blocking; waiting is left to the caller, through
  // WaitDescriptors and PendingMs.
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  // Readable data is tested before hang-up, so bytes sent just before the other side closed are
  // still read.
  if (p.revents & POLLIN) {
    char buf[256];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), clock_.MonotonicMs());
      return;
    }
    // Nothing to read just now, or an interrupted call, is not the end; a read of 0 bytes or
    // another error is.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  } else if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
    return;
  }
  ended_ = true;
  decoder_.Finish();
}

std::optional<KeyEvent> TerminalKeyboard::Peek() {
  Pump();
  return decoder_.Peek(clock_.MonotonicMs());
}

std::optional<KeyEvent> TerminalKeyboard::Take() {
  Pump();
  return decoder_.Take(clock_.MonotonicMs());
}

bool TerminalKeyboard::AtEnd() {
  Pump();
  // Keys decoded before the end still count, so this stays false until they have been taken.
  return ended_ && !decoder_.Peek(clock_.MonotonicMs());
}

int TerminalKeyboard::WaitDescriptors(pollfd* fds, int max) {
  // A descriptor at its end reports ready at once, so offering it would turn the caller's wait
  // into a busy loop.
  if (ended_ || max < 1) return 0;
  fds[0] = pollfd{fd_, POLLIN, 0};
  return 1;
}

int TerminalKeyboard::PendingMs() {
  return decoder_.PendingMs(clock_.MonotonicMs());
}

// --- MemoryKeyboard ---------------------------------------------------------------------------

std::optional<KeyEvent> MemoryKeyboard::Peek() {
  // Pressed events come before typed bytes, whichever arrived first.
  if (!pressed_.empty()) return pressed_.front();
  return decoder_.Peek(clock_.MonotonicMs());
}

std::optional<KeyEvent> MemoryKeyboard::Take() {
  if (!pressed_.empty()) {
    KeyEvent key = pressed_.front();
    pressed_.pop_front();
    return key;
  }
  return decoder_.Take(clock_.MonotonicMs());
}

bool MemoryKeyboard::AtEnd() {
  if (!closed_) return false;
  // No byte can follow after Close, so a waiting ESC becomes a key at once, and the end is
  // reported only after that key is taken.
  decoder_.Finish();
  return !Peek();
}

}  // namespace kivo
