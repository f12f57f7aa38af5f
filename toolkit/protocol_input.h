// What the caller's transfer program still sends when a transfer is over, kept away from the
// door's prompts. The caller's side can be closing its session after the door's side has ended:
// a ZMODEM receiver repeats its end frame when it missed the sender's "OO", and the CR inside
// that frame would answer the next question for a caller whose terminal has not even shown it.
//
// Armed after a transfer, the filter drops from the caller's input what belongs to a ZMODEM
// frame, from its "*" pads or its ZDLE to the frame's end:
//   hex header     "**" ZDLE "B", 14 hex digits, CR, LF (0x0A or 0x8A), an optional XON
//   binary header  "*" ZDLE "A" (7 bytes) or "C" (9 bytes), bytes escaped with ZDLE
//   cancel         ZDLE ZDLE ... (any run of CAN and backspaces)
// and the sender's "OO" (at most two "O" right after arming or after a frame). The caller's
// first key that belongs to no frame is passed on and disarms the filter; so does a quiet line.
// Pads are held back until the next byte shows whether a frame starts; a pad that nothing
// follows is the caller's own key after a short wait.
//
// A repeated end frame (the hex header ZFIN) means the caller's side missed how the door's side
// closed the session; the filter then has the answer that the door's side gives to a ZFIN
// (AnswerEndWith) sent back, so that the caller's program ends at once instead of reading the
// door's next screens as protocol bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kivo {

class ProtocolInputFilter {
 public:
  static constexpr std::int64_t kHoldMs = 500;    // a pad alone is a key after this
  static constexpr std::int64_t kFrameMs = 1000;  // a frame that stops this long is over
  // The receiver repeats its end frame every 10 seconds, three times in all.
  static constexpr std::int64_t kQuietMs = 30000;

  // Starts watching (again) from nowMs: the caller's side may still be finishing a transfer. A
  // frame under way stays under way.
  void Arm(std::int64_t nowMs);
  void Disarm();
  bool armed() const { return state_ != State::Off; }
  // What the door's side answers a ZFIN with: "OO" as the sender, its own ZFIN as the receiver
  // (ZfinHeader()); empty: no answer.
  void AnswerEndWith(std::string answer) { endAnswer_ = std::move(answer); }
  // The answers owed to the caller so far (taken).
  std::string TakeAnswers() { return std::exchange(answers_, {}); }
  // The hex header of a ZFIN, as a receiver sends it.
  static const std::string& ZfinHeader();

  // One byte from the caller. Bytes that are the caller's own become keys (all of them while
  // the filter is not armed).
  void Take(std::uint8_t byte, std::int64_t nowMs);
  // Time passes: held pads whose frame did not come become keys, a frame that stopped is
  // over, a quiet line disarms.
  void Tick(std::int64_t nowMs);

  bool KeyWaiting() const { return !keys_.empty(); }
  // The next key; 0 when none is waiting.
  std::uint8_t NextKey();
  // When the last byte came (or the filter was armed).
  std::int64_t lastInputMs() const { return lastInputMs_; }

 private:
  enum class State {
    Off,           // not armed: every byte is a key
    Between,       // no frame under way
    Pad,           // "*" pads held back
    Zdle,          // ZDLE: the frame kind follows
    Hex,           // hex digits of a hex header
    HexCr,         // the CR after the digits
    HexLf,         // the LF after the CR
    HexXon,        // the XON that may end the header
    Binary,        // bytes of a binary header
    BinaryEscape,  // the byte after a ZDLE in a binary header
    Cancel,        // a run of CAN and backspaces
  };

  void Between(std::uint8_t byte);
  void FrameOver();
  void Key(std::uint8_t byte);
  void ReleasePads();

  State state_ = State::Off;
  int pads_ = 0;        // pads held back
  int count_ = 0;       // digits or bytes of the header so far
  int need_ = 0;        // bytes of the binary header
  int overAndOut_ = 0;  // "O" dropped since arming or the last frame
  std::int64_t lastInputMs_ = 0;
  std::string keys_;   // the caller's own bytes, in order
  int frameType_ = 0;  // from the first two digits of a hex header
  std::string endAnswer_;
  std::string answers_;
};

}  // namespace kivo
