// A transfer program's own connection, relayed to the caller's line by the door.
//
// sz, rz and their kin put their terminal back when they end, and flush it on the way
// (tcflush(TCIOFLUSH)); on the caller's own pseudo-terminal that throws away the last bytes
// still owed to the caller (the sender's closing "OO"). Behind the relay the program gets one
// end of a socket pair as its standard input and output, which no flush can touch, and the door
// copies bytes both ways between the other end and the line: the line's own layer (telnet, when
// the line speaks it) sees every byte as it sees the door's own output and the caller's keys.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/platform/line.h"

namespace kivo {

class TransferRelay {
 public:
  // How much the relay holds in each direction before it waits for the other side.
  static constexpr std::size_t kChunk = 16384;
  // After the caller hangs up, how long the program has to end after SIGHUP before SIGKILL.
  static constexpr int kHangUpGraceMs = 3000;

  TransferRelay() = default;
  ~TransferRelay();
  TransferRelay(const TransferRelay&) = delete;
  TransferRelay& operator=(const TransferRelay&) = delete;

  // Makes the socket pair; false when the system refuses.
  bool Open();
  // The program's end: its standard input and output (closed in the door once it has started).
  int programEnd() const { return programEnd_; }

  // Relays between the program's end and the line until the program has ended (it is not
  // reaped here), then hands on what it wrote last. When the caller hangs up meanwhile, the
  // program is told as a closed terminal would tell it (its connection closed, SIGHUP) and
  // killed when it does not end within kHangUpGraceMs. Bytes from the caller that the program
  // did not take before it ended are dropped, as its terminal would have dropped them.
  void Run(Line& line, pid_t program);

  // Whether the caller hung up while the program ran.
  bool hungUp() const { return hungUp_; }

 private:
  void Close(int& fd);

  int doorEnd_ = -1;
  int programEnd_ = -1;
  bool hungUp_ = false;
};

}  // namespace kivo
