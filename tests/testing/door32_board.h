// A board of the tests' own for doors that take DOOR32.SYS, as the boards on Linux run them: it
// listens on a loopback port, accepts one caller, writes DOOR32.SYS in the form of one of the
// boards and starts the real door for the caller, either handing it the accepted socket (the
// descriptor DOOR32.SYS names) or on standard input and output, a pseudo-terminal whose bytes
// the board relays to and from the socket. The caller's side is a TCP connection that reads
// what the door shows, types keys and runs the real transfer programs on the connection.
//
// The board passes the bytes through as they come: a caller that speaks telnet (a form whose
// door is told KIVO_LINE=telnet) gets its own caller class beside TcpCaller.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/kivo_run.h"

namespace kivo::testing {

// How a board writes DOOR32.SYS and starts the door.
struct Door32Form {
  enum class Handle { kMinusOne, kOne, kSocket };
  enum class Start {
    kPty,     // the door's standard input and output: a pseudo-terminal relayed to the caller
    kSocket,  // the door gets the socket (standard input from /dev/null)
  };
  const char* writer;  // the board, for test names
  int commType;        // line 1
  Handle handle;       // line 2
  Start start;
  const char* software;  // line 4
  const char* lineEnd;   // "\n" or "\r\n"
  const char* fileName;  // door32.sys or DOOR32.SYS
  // Values that the board writes whatever the caller's record holds (-1: the caller's).
  long fixedRate = -1;
  int fixedSecurity = -1;
  int fixedMinutes = -1;
};

// The form's writer, for test output.
void PrintTo(const Door32Form& form, std::ostream* out);

// The forms of the boards: Synchronet (a door on standard input and output: type 0, handle -1,
// LF; a socket door: type 2 and the socket), ENiGMA (2 and -1, 115200, 546 minutes, CR LF),
// Mystic on Linux (handle 1, standard input and output), Envy (type 0 with the socket,
// security 20, 255 minutes) and Maximus NG (2 and the caller's socket).
const std::vector<Door32Form>& Door32Forms();

// The caller as the board's user record has them.
struct Door32Caller {
  std::string realName = "Anna Berg";
  std::string alias = "anna";
  int record = 1;  // from 1
  int security = 100;
  int minutes = 60;
  int emulation = 1;
  int node = 1;
  long rate = 38400;
};

// DOOR32.SYS as the form writes it for the caller on the socket descriptor.
std::string Door32Text(const Door32Form& form, const Door32Caller& caller, int socket);

class Door32Board {
 public:
  // Listens on 127.0.0.1, on a port of the system's choice.
  Door32Board();
  ~Door32Board();
  Door32Board(const Door32Board&) = delete;
  Door32Board& operator=(const Door32Board&) = delete;

  int port() const { return port_; }
  // Accepts the caller who has connected, writes DOOR32.SYS into nodeDir and starts the
  // program of the build with args in startDir (empty: nodeDir), with env set over the
  // inherited environment (KIVO_LINE, KIVO_CONSOLE and KIVO_DROPFILE taken out first).
  bool Answer(const Door32Form& form, const Door32Caller& caller, const std::string& nodeDir,
              const std::string& program, const std::vector<std::string>& args,
              const std::string& startDir, const std::map<std::string, std::string>& env);
  // The door's exit status (1000 + signal when killed); -1 when it has not ended within the
  // seconds. When the door ends the caller's connection ends (the board hangs up).
  int Wait(int seconds = 30);
  // What the door wrote on its standard output and error when it had no pseudo-terminal.
  std::string doorOutput() const;

 private:
  void Relay();
  void HangUp();

  int listener_ = -1;
  int port_ = 0;
  int socket_ = -1;  // the accepted caller
  int master_ = -1;  // the pseudo-terminal's board side
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string outputPath_;
  std::thread relay_;
};

// The caller: a TCP connection to the board.
class TcpCaller {
 public:
  explicit TcpCaller(Match match = Match::kPlain) : match_(match) {}
  ~TcpCaller();
  TcpCaller(const TcpCaller&) = delete;
  TcpCaller& operator=(const TcpCaller&) = delete;

  bool Connect(int port);
  // Reads until what came after the mark shows text (true), the board hangs up, or the
  // seconds have passed.
  bool ReadUntil(const std::string& text, int seconds = 30);
  void Type(const std::string& keys);
  // Runs a program with the connection as its standard input and output, in dir; its exit
  // status (1000 + signal when killed).
  int RunOnLine(const std::string& dir, const std::vector<std::string>& command);
  // The caller hangs up.
  void HangUp();
  void Mark() { mark_ = seen_.size(); }
  std::string shown() const { return Plain(seen_); }
  const std::string& seen() const { return seen_; }

 private:
  bool Found(const std::string& text) const;
  bool Pump(int ms);  // false at the end of the connection

  Match match_;
  int fd_ = -1;
  std::string seen_;
  std::size_t mark_ = 0;
};

}  // namespace kivo::testing
