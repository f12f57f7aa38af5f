/*
 * Sorts the caller's bytes, one at a time, into keys to pass on and remains of ZMODEM frames to
 * drop. Each byte first lets the elapsed time act on the state, then moves the state machine on; a
 * byte that cannot continue a frame closes it and is looked at again as if it stood alone. The
 * first real key switches the filter off until it is armed again, and keys already queued survive
 * that. A complete ZFIN header also queues the configured answer, which the owner must collect.
 */
#include "toolkit/protocol_input.h"

namespace kivo {
namespace {

constexpr std::uint8_t kPad = '*';
constexpr std::uint8_t kZdle = 0x18;  // also CAN
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kXon = 0x11;
constexpr int kHexDigits = 14;  // frame type, four data bytes, CRC-16
// Frame type, four data bytes and a CRC of two bytes here, four in the next; escapes are not
// counted.
constexpr int kBinary16Bytes = 7;
constexpr int kBinary32Bytes = 9;

// Senders may set the top bit of the line ends and the XON.
bool Is(std::uint8_t byte, std::uint8_t control) {
  return (byte & 0x7F) == control;
}

bool HexDigit(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
         (byte >= 'A' && byte <= 'F');
}

// Only for bytes that HexDigit accepts. Setting bit 0x20 folds the cases: 'B' becomes 'b', 1 + 10
// = 11.
int HexValue(std::uint8_t byte) {
  if (byte <= '9') return byte - '0';
  return (byte | 0x20) - 'a' + 10;
}

constexpr int kZfin = 8;

}  // namespace

const std::string& ProtocolInputFilter::ZfinHeader() {
  // ZDLE "B", the frame type 08 and four zero flag bytes, their CRC-16 022d, CR and LF with the
  // high bit (no XON after a ZFIN).
  static const std::string header =
      "**\x18"
      "B0800000000022d\r\x8a";
  return header;
}

void ProtocolInputFilter::Arm(std::int64_t nowMs) {
  // Arming again only restarts the quiet time; a frame under way and the count of dropped "O"
  // stay.
  if (state_ == State::Off) {
    state_ = State::Between;
    overAndOut_ = 0;
  }
  lastInputMs_ = nowMs;
}

void ProtocolInputFilter::Disarm() {
  ReleasePads();
  state_ = State::Off;
}

void ProtocolInputFilter::Take(std::uint8_t byte, std::int64_t nowMs) {
  // Must run before lastInputMs_ is renewed, or the pause before this byte would measure as zero
  // and a stalled frame would swallow it.
  Tick(nowMs);
  lastInputMs_ = nowMs;
  switch (state_) {
    case State::Off:
      keys_ += static_cast<char>(byte);
      return;
    case State::Between:
      Between(byte);
      return;
    case State::Pad:
      if (byte == kPad) {
        ++pads_;
      } else if (byte == kZdle) {
        pads_ = 0;
        state_ = State::Zdle;
      } else {
        // Held pads go out before the byte that followed them, which keeps "**x" in typed order.
        ReleasePads();
        Key(byte);
      }
      return;
    case State::Zdle:
      count_ = 0;
      frameType_ = 0;
      if (byte == 'B') {
        state_ = State::Hex;
      } else if (byte == 'A' || byte == 'C') {
        need_ = byte == 'A' ? kBinary16Bytes : kBinary32Bytes;
        state_ = State::Binary;
      } else if (byte == kZdle) {
        state_ = State::Cancel;
      } else {
        state_ = State::Between;  // a lone ZDLE: what follows is looked at afresh
        Between(byte);
      }
      return;
    case State::Hex:
      if (HexDigit(byte)) {
        // The first two digits give the type: "08" makes 0, then 0 * 16 + 8 = 8, a ZFIN.
        if (count_ < 2) frameType_ = frameType_ * 16 + HexValue(byte);
        if (++count_ == kHexDigits) {
          state_ = State::HexCr;
          // Owed from the fourteenth digit on, whatever line end follows, so once for each full
          // header.
          if (frameType_ == kZfin) answers_ += endAnswer_;
        }
      } else if (Is(byte, '\r')) {
        state_ = State::HexLf;  // digits lost on the way: the line end still closes the header
      } else {
        FrameOver();
        Between(byte);
      }
      return;
    case State::HexCr:
      if (Is(byte, '\r')) {
        state_ = State::HexLf;
      } else if (Is(byte, '\n')) {
        state_ = State::HexXon;
      } else {
        FrameOver();
        Between(byte);
      }
      return;
    case State::HexLf:
      if (Is(byte, '\n')) {
        state_ = State::HexXon;
      } else {
        FrameOver();
        Between(byte);
      }
      return;
    case State::HexXon:
      // The frame is closed before the byte is looked at, because Between may itself start a new
      // one and FrameOver would undo that.
      FrameOver();
      if (!Is(byte, kXon)) Between(byte);
      return;
    case State::Binary:
      if (byte == kZdle) {
        state_ = State::BinaryEscape;
      } else if (++count_ == need_) {
        FrameOver();
      }
      return;
    case State::BinaryEscape:
      state_ = State::Binary;
      // An escaped pair counts as one byte: a "C" header with one escape takes ten bytes after the
      // "C" to reach 9.
      if (++count_ == need_) FrameOver();
      return;
    case State::Cancel:
      if (byte != kZdle && byte != kBackspace) {
        FrameOver();
        Between(byte);
      }
      return;
  }
}

void ProtocolInputFilter::Tick(std::int64_t nowMs) {
  const std::int64_t quiet = nowMs - lastInputMs_;
  switch (state_) {
    case State::Off:
      return;
    case State::Pad:
      if (quiet >= kHoldMs) Disarm();
      return;
    case State::Between:
      if (quiet >= kQuietMs) Disarm();
      return;
    default:
      // Closing a stalled frame leaves lastInputMs_ alone, so the longer quiet time still runs
      // from the last byte.
      if (quiet >= kFrameMs) FrameOver();
      if (quiet >= kQuietMs) Disarm();
      return;
  }
}

std::uint8_t ProtocolInputFilter::NextKey() {
  // A caller's zero byte looks the same as no key; KeyWaiting tells them apart.
  if (keys_.empty()) return 0;
  const auto key = static_cast<std::uint8_t>(keys_.front());
  keys_.erase(0, 1);
  return key;
}

void ProtocolInputFilter::Between(std::uint8_t byte) {
  if (byte == kPad) {
    pads_ = 1;
    state_ = State::Pad;
  } else if (byte == kZdle) {
    state_ = State::Zdle;
  } else if (byte == 'O' && overAndOut_ < 2) {
    ++overAndOut_;
  } else {
    Key(byte);
  }
}

void ProtocolInputFilter::FrameOver() {
  state_ = State::Between;
  // A closed frame allows two more "O", so a sender's "OO" is dropped both before and after it.
  overAndOut_ = 0;
  count_ = 0;
}

// The caller's own key: passed on, and nothing after it is looked at.
void ProtocolInputFilter::Key(std::uint8_t byte) {
  keys_ += static_cast<char>(byte);
  state_ = State::Off;
}

void ProtocolInputFilter::ReleasePads() {
  keys_.append(static_cast<std::size_t>(pads_), static_cast<char>(kPad));
  pads_ = 0;
}

}  // namespace kivo
