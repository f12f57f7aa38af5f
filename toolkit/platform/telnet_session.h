// The telnet protocol on a caller's raw telnet socket, with libtelnet as its engine: what the
// caller sends is split into the caller's own bytes and the protocol (commands, option
// negotiations, subnegotiations), which is answered here; what the door sends is escaped.
//
//   - output: every 0xFF doubled; while the door's side is not in BINARY a CR goes as CR NUL, as
//     the network virtual terminal wants, so that a CR followed by any byte arrives as it was
//     sent;
//   - input: IAC IAC is one 0xFF; commands, negotiations and subnegotiations (window size,
//     terminal type, anything else) are taken out; unless the caller's side is in BINARY, CR LF
//     and CR NUL are read as one CR;
//   - options: the door offers ECHO and SUPPRESS-GO-AHEAD at the start and takes the caller's SGA
//     and window size; BINARY is agreed whenever either side asks; anything else is refused
//     (DO answered WONT, WILL answered DONT), and answers are never answered again.
//
// Nothing here touches a socket: Receive and Send fill input() and output(), which the line takes.
// Memory stays bounded whatever the caller sends: libtelnet keeps at most 16 KB of one
// subnegotiation (the rest of a longer one is dropped here up to its IAC SE), and the owner takes
// both buffers after every call. A caller's IAC SB COMPRESS2 (compression of its own stream,
// which only a server may start, and which libtelnet mishandles on damaged data) never reaches
// libtelnet as such; should compression start all the same, the caller is not served: broken()
// turns true, nothing more is read or answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace kivo {

class TelnetSession {
 public:
  // Most bytes taken in by one Receive call; longer input is taken in slices.
  static constexpr std::size_t kSlice = 1024;
  // Most of the caller's bytes kept in input(): far beyond what any owner lets gather, for the
  // one case where libtelnet hands over more than it took in (a compressed stream).
  static constexpr std::size_t kMostInput = 262144;

  TelnetSession();
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // The start of the call: WILL ECHO and WILL SUPPRESS-GO-AHEAD.
  void Start();
  // Bytes from the caller.
  void Receive(const std::uint8_t* data, std::size_t size);
  // Bytes of the door to the caller.
  void Send(const std::uint8_t* data, std::size_t size);

  // Around a transfer: BINARY asked for in both directions, and afterwards each direction put
  // back to what it was before.
  void RequestBinary();
  void RestoreModes();
  // Whether the caller has agreed to both requests of RequestBinary (a refusal goes unnoticed
  // until the owner stops waiting).
  bool BinaryAgreed() const { return !awaitingDoorBinary_ && !awaitingCallerBinary_; }

  // The caller's bytes so far and the bytes owed to the caller; the owner takes them.
  std::string& input() { return input_; }
  const std::string& input() const { return input_; }
  std::string& output() { return output_; }

  bool callerBinary() const { return callerBinary_; }  // the caller sends binary
  bool doorBinary() const { return doorBinary_; }      // the door sends binary
  // The caller's window as its last NAWS gave it; 0 when unknown.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool broken() const { return broken_; }

 private:
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Event(telnet_event_t& event);
  void Data(const char* data, std::size_t size);
  void GuardCompression(char* data, std::size_t size);

  telnet_t* telnet_ = nullptr;
  std::string input_;
  std::string output_;
  bool afterCr_ = false;  // the caller's last byte was a CR
  bool callerBinary_ = false;
  bool doorBinary_ = false;
  bool awaitingDoorBinary_ = false;
  bool awaitingCallerBinary_ = false;
  bool callerBinaryBefore_ = false;
  bool doorBinaryBefore_ = false;
  int columns_ = 0;
  int rows_ = 0;
  bool broken_ = false;
  bool inLongSubnegotiation_ = false;  // past what libtelnet keeps of one, until its IAC SE
  enum class Guard { Data, Iac, SubOption, Option } guard_ = Guard::Data;
};

}  // namespace kivo
