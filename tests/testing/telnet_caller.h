// A telnet caller of the tests' own, written from RFC 854, 855 and 856 and independent of the
// door's telnet layer: it connects over a loopback socket, answers the door's negotiations (or
// refuses BINARY, when told to), reads the door's screens and types keys, and runs the real rz
// or sz on a pseudo-terminal of its own (raw), relaying its bytes through its telnet layer as a
// terminal program does: 0xFF doubled towards the door, IAC IAC undone from the door, and, in
// a direction that is not in BINARY, CR sent as CR NUL and CR NUL read as CR.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kivo::testing {

class TelnetCaller {
 public:
  struct Options {
    bool agreeBinary = true;  // false: DO and WILL BINARY are refused
    // The caller's program on a pseudo-terminal, as a terminal program runs it; false: on a
    // socket pair (no terminal at all).
    bool programOnPty = true;
    // false: the connection is a clean socket, relayed as it is (a baseline for benches).
    bool telnet = true;
  };

  // A connected pair of loopback TCP sockets: the caller keeps its end, doorEnd (inheritable,
  // no close-on-exec) is for the door.
  TelnetCaller();
  explicit TelnetCaller(Options options);
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  int doorEnd() const { return doorEnd_; }
  // After the door has started with its end: the test's copy closed.
  void CloseDoorEnd();

  // Reads until the door's text (telnet taken out, ANSI sequences and blanks too) after the
  // mark shows `text`, or 30 seconds have passed, or the door has closed the connection.
  bool ReadUntil(const std::string& text);
  // Reads for ms milliseconds; false when the door closed the connection.
  bool ReadFor(int ms);
  void Mark() { mark_ = text_.size(); }
  // Keys as typed: 0xFF doubled, everything else as given (so a test chooses CR LF or CR NUL).
  void Type(const std::string& keys);
  // Bytes straight onto the connection (commands, negotiations, broken sequences).
  void SendRaw(const std::string& bytes);
  // Runs a program of the caller's side on the caller's own pseudo-terminal in dir, relaying
  // until it ends; its exit status (1000 + signal when killed). Until it ends, every byte of
  // the door goes to it. during, when set, is sent raw once after `afterBytes` bytes of the
  // program have gone out (negotiations in the middle of a transfer).
  int Run(const std::string& dir, const std::vector<std::string>& command,
          const std::string& during = "", std::size_t afterBytes = 0);
  // The caller hangs up: its socket closed.
  void HangUp();
  // Hangs up once `afterBytes` bytes have gone between the door and the program running on
  // the caller's side (both ways together).
  int RunAndHangUp(const std::string& dir, const std::vector<std::string>& command,
                   std::size_t afterBytes);

  // What the door showed (its data bytes), and whether it closed the connection.
  const std::string& text() const { return text_; }
  bool closed() const { return closed_; }
  // The door's side of each option as the door left it: does the door send BINARY, do we.
  bool doorSendsBinary() const { return remote_[0]; }
  bool callerSendsBinary() const { return local_[0]; }
  // Negotiations received, as "WILL 1", "DO 0" ...
  const std::vector<std::string>& negotiations() const { return negotiations_; }

 private:
  // Takes what the door sent within ms; false once the connection is closed. Data goes to sink.
  bool Pump(int ms, std::string& sink);
  void Parse(const unsigned char* data, std::size_t size, std::string& sink);
  void Negotiate(unsigned char command, unsigned char option);
  void Send(const std::string& bytes);
  // The program's bytes as they go onto the connection.
  std::string Escape(const std::string& bytes) const;
  int RunProgram(const std::string& dir, const std::vector<std::string>& command,
                 const std::string& during, std::size_t afterBytes, bool hangUp);

  Options options_;
  int socket_ = -1;
  int doorEnd_ = -1;
  std::string text_;
  std::size_t mark_ = 0;
  bool closed_ = false;
  // Parser state across reads.
  enum class State { Data, Iac, Negotiation, Sub, SubIac } state_ = State::Data;
  unsigned char command_ = 0;
  bool afterCr_ = false;
  bool local_[256] = {};   // options on at the caller's side
  bool remote_[256] = {};  // options on at the door's side
  std::vector<std::string> negotiations_;
  std::string* queue_ = nullptr;  // while a program runs: where answers queue up
};

}  // namespace kivo::testing
