#include "toolkit/platform/transfer_relay.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kivo {
namespace {

std::int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whether the program has ended; it stays a zombie for its parent to reap.
bool Ended(pid_t program) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno != EINTR;  // nothing left to wait for
  }
  return info.si_pid != 0;
}

bool Transient(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

}  // namespace

TransferRelay::~TransferRelay() {
  Close(doorEnd_);
  Close(programEnd_);
}

void TransferRelay::Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool TransferRelay::Open() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  doorEnd_ = pair[0];
  programEnd_ = pair[1];
  return true;
}

void TransferRelay::Run(Line& line, pid_t program) {
  Close(programEnd_);  // the program has its own copy; its end of file is the door's to see
  std::string toProgram;
  std::uint8_t buffer[kChunk];
  bool programDone = false;  // the program's end gave end of file
  std::int64_t hangUpMs = 0;
  bool killed = false;
  for (;;) {
    bool moved = false;
    if (!hungUp_ && toProgram.size() < kChunk) {
      const std::size_t n = line.ReceiveSome(buffer, kChunk - toProgram.size());
      if (n > 0) {
        toProgram.append(reinterpret_cast<const char*>(buffer), n);
        moved = true;
      }
    }
    if (!toProgram.empty() && doorEnd_ >= 0) {
      const ssize_t n =
          ::send(doorEnd_, toProgram.data(), toProgram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        toProgram.erase(0, static_cast<std::size_t>(n));
        moved = true;
      } else if (n < 0 && !Transient(errno)) {
        toProgram.clear();  // the program reads no more
      }
    }
    if (!programDone && doorEnd_ >= 0 && line.Queued() < kChunk) {
      const ssize_t n = ::recv(doorEnd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        if (!hungUp_) line.SendBytes(buffer, static_cast<std::size_t>(n));
        moved = true;
      } else if (n == 0 || !Transient(errno)) {
        programDone = true;
      }
    }
    line.Flush();

    if (!hungUp_ && (line.SerialStatus() & linestatus::kCarrier) == 0) {
      // As a closed terminal tells its program: no more input, no more output, SIGHUP.
      hungUp_ = true;
      toProgram.clear();
      ::shutdown(doorEnd_, SHUT_RDWR);
      ::kill(program, SIGHUP);
      hangUpMs = SteadyMs();
    }
    if (Ended(program)) break;
    if (hungUp_ && !killed && SteadyMs() - hangUpMs >= kHangUpGraceMs) {
      ::kill(program, SIGKILL);
      killed = true;
    }
    if (moved) continue;

    pollfd fds[4];
    int count = 0;
    if (!hungUp_) {
      short events = 0;
      if (!programDone && line.Queued() < kChunk) events |= POLLIN;
      if (!toProgram.empty()) events |= POLLOUT;
      if (events != 0) fds[count++] = pollfd{doorEnd_, events, 0};
      const int first = count;
      count += line.WaitDescriptors(fds + count, 3);
      // While the program is behind, the caller's next bytes wait where they are: a line that is
      // readable must not end the wait, or the loop would spin until the program catches up.
      if (toProgram.size() >= kChunk) {
        for (int i = first; i < count; ++i) fds[i].events &= static_cast<short>(~POLLIN);
      }
    }
    // The program's end of file wakes the wait when it ends; the time-out covers a program
    // that closed its output early or left it to a child of its own.
    ::poll(fds, static_cast<nfds_t>(count), 50);
  }

  // What the program wrote just before it ended is still on its way to the caller.
  while (!hungUp_ && !programDone) {
    const ssize_t n = ::recv(doorEnd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    line.SendBytes(buffer, static_cast<std::size_t>(n));
  }
  Close(doorEnd_);
  if (!hungUp_) line.SerialWaitSent();
}

}  // namespace kivo
