/*
 * Plays both ends of a call over loopback TCP: a board that starts a real door program, and the
 * caller who talks to it. The constructor listens, the caller connects to port(), Answer accepts,
 * writes the drop file and forks the door, and Wait reaps it and hangs up. In the pseudo-terminal
 * form a thread carries the bytes between door and caller; in the socket form the door holds the
 * connection itself. The caller gathers what it reads in one growing buffer and searches it from a
 * mark.
 */
#include "tests/testing/door32_board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tests/testing/run_program.h"
#include "tests/testing/temp_dir.h"

namespace kivo::testing {
namespace {

using Handle = Door32Form::Handle;
using Start = Door32Form::Start;

// A write may take only part of the data, so the loop goes on from where it stopped. An
// interrupted write is retried; an error or a write of nothing gives false.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The door as the board starts it (made before the fork, see PreparedExec).
PreparedExec DoorExec(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  // The cleared names go in first and env is laid over them, so a test can still give the door one
  // of these variables itself.
  std::map<std::string, std::optional<std::string>> variables;
  for (const char* name : {"KIVO_LINE", "KIVO_CONSOLE", "KIVO_DROPFILE", "RA"})
    variables[name] = std::nullopt;
  for (const auto& [k, v] : env) variables[k] = v;
  // argv[0] is the bare program name; the path of the file to run is passed separately.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return PreparedExec(ProgramPath(program), argv, variables);
}

}  // namespace

const std::vector<Door32Form>& Door32Forms() {
  static const std::vector<Door32Form> forms = {
      {"SynchronetStdio", 0, Handle::kMinusOne, Start::kPty,
       "Synchronet BBS for Linux Version 3.20a", "\n", "DOOR32.SYS"},
      {"SynchronetSocket", 2, Handle::kSocket, Start::kSocket,
       "Synchronet BBS for Linux Version 3.20a", "\n", "DOOR32.SYS"},
      {"Enigma", 2, Handle::kMinusOne, Start::kPty, "Kivo Test Board", "\r\n", "door32.sys", 115200,
       -1, 546},
      {"Mystic", 2, Handle::kOne, Start::kPty, "Mystic BBS 1.12 A48", "\r\n", "door32.sys"},
      {"Envy", 0, Handle::kSocket, Start::kSocket, "Envy v0.9", "\r\n", "door32.sys", 38400, 20,
       255},
      {"MaximusNg", 2, Handle::kSocket, Start::kSocket, "Maximus NG 3.04", "\r\n", "door32.sys"},
  };
  return forms;
}

void PrintTo(const Door32Form& form, std::ostream* out) {
  *out << form.writer;
}

std::string Door32Text(const Door32Form& form, const Door32Caller& caller, int socket) {
  const int handle = form.handle == Handle::kMinusOne ? -1
                     : form.handle == Handle::kOne    ? 1
                                                      : socket;
  const std::vector<std::string> lines = {
      std::to_string(form.commType),
      std::to_string(handle),
      std::to_string(form.fixedRate >= 0 ? form.fixedRate : caller.rate),
      form.software,
      std::to_string(caller.record),
      caller.realName,
      caller.alias,
      std::to_string(form.fixedSecurity >= 0 ? form.fixedSecurity : caller.security),
      std::to_string(form.fixedMinutes >= 0 ? form.fixedMinutes : caller.minutes),
      std::to_string(caller.emulation),
      std::to_string(caller.node),
  };
  std::string text;
  for (const std::string& line : lines) text += line + form.lineEnd;
  return text;
}

// --- The board ------------------------------------------------------------------------------

Door32Board::Door32Board() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so tests can run side by side; getsockname then
  // tells which one it was.
  addr.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 1) != 0) {
    // port_ is still 0 here, which Answer takes as its sign to fail.
    return;
  }
  socklen_t length = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
}

Door32Board::~Door32Board() {
  // The door must be dead before HangUp, which joins the relay thread: that thread may end only
  // when the door's terminal or the caller goes. The pid_ test matters too, as kill with -1 would
  // signal every process this user may signal.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
  HangUp();
  if (listener_ >= 0) ::close(listener_);
  if (!outputPath_.empty()) ::unlink(outputPath_.c_str());
}

bool Door32Board::Answer(const Door32Form& form, const Door32Caller& caller,
                         const std::string& nodeDir, const std::string& program,
                         const std::vector<std::string>& args, const std::string& startDir,
                         const std::map<std::string, std::string>& env) {
  if (port_ == 0) return false;
  // Without this wait of at most 10 seconds, accept4 would block for good when no caller connects.
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, 10000) <= 0) return false;
  // Close-on-exec keeps the caller's connection out of a door on a pseudo-terminal; the socket
  // form clears the flag in its child.
  socket_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (socket_ < 0) return false;
  // The file can hold the descriptor's number, so it is written after the accept, and before the
  // fork so that the door finds it. The number stays right in the child, since fork and exec keep
  // descriptor numbers.
  WriteFile(nodeDir + "/" + form.fileName, Door32Text(form, caller, socket_));
  const std::string dir = startDir.empty() ? nodeDir : startDir;
  const PreparedExec exec = DoorExec(program, args, env);

  if (form.start == Start::kPty) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      // Raw mode is set before the exec, so from its first byte the door's terminal adds no echo,
      // changes no line ends and turns no key into a signal.
      termios mode{};
      if (::tcgetattr(0, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(0, TCSANOW, &mode);
      }
      if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
      exec.Exec();
    }
    if (pid_ < 0) return false;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // From here until HangUp has joined it, the thread uses master_ and socket_.
    relay_ = std::thread([this] { Relay(); });
    return true;
  }

  char name[] = "/tmp/kivo-door32-XXXXXX";
  int output = ::mkstemp(name);
  if (output < 0) return false;
  outputPath_ = name;
  pid_ = ::fork();
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    // The one descriptor the board hands on.
    ::fcntl(socket_, F_SETFD, 0);
    ::setsid();
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    exec.Exec();
  }
  ::close(output);
  // The door holds the caller now: when it ends, the connection ends with it, as in the relay.
  ::close(socket_);
  // HangUp skips -1; with the old number it could close a descriptor opened since.
  socket_ = -1;
  return pid_ > 0;
}

void Door32Board::Relay() {
  char buffer[4096];
  for (;;) {
    pollfd p[2] = {{master_, POLLIN, 0}, {socket_, POLLIN, 0}};
    if (::poll(p, 2, 100) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event leads to the read, not only POLLIN, because a hang-up or an error shows itself
    // there. On Linux, reading the board side fails once the door side is closed everywhere.
    if (p[0].revents != 0) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // The door has ended (the terminal is gone): the board hangs up on the caller.
      if (n <= 0 || !WriteAll(socket_, buffer, static_cast<std::size_t>(n))) {
        ::shutdown(socket_, SHUT_RDWR);
        // The socket is shut down but not closed; HangUp closes it after the join.
        return;
      }
    }
    if (p[1].revents != 0) {
      ssize_t n = ::read(socket_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // The caller has hung up: the door's terminal goes, as a board drops the node.
      if (n <= 0 || !WriteAll(master_, buffer, static_cast<std::size_t>(n))) {
        ::close(master_);
        // HangUp must not close this number a second time.
        master_ = -1;
        return;
      }
    }
  }
}

int Door32Board::Wait(int seconds) {
  // Looks every 10 ms, so 30 seconds are 3000 tries. After a timeout the door and the connection
  // are left as they are and Wait can be called again; once the door is reaped, later calls give
  // the same status at once.
  for (int i = 0; i < seconds * 100 && !reaped_; ++i) {
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      reaped_ = true;
      break;
    }
    ::usleep(10000);
  }
  if (!reaped_) return -1;
  HangUp();
  // An exit with 3 gives 3; a death by signal 9 gives 1009, beyond the range of exit statuses.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 1000 + WTERMSIG(status_);
}

void Door32Board::HangUp() {
  // The join comes before any close, because the thread may still be passing on the door's last
  // output through these descriptors.
  if (relay_.joinable()) relay_.join();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  // shutdown ends the connection even if another process holds a copy of the descriptor, which
  // close alone would not do.
  if (socket_ >= 0) {
    ::shutdown(socket_, SHUT_RDWR);
    ::close(socket_);
  }
  socket_ = -1;
}

std::string Door32Board::doorOutput() const {
  return outputPath_.empty() ? std::string() : ReadFile(outputPath_);
}

// --- The caller -----------------------------------------------------------------------------

TcpCaller::~TcpCaller() {
  HangUp();
}

bool TcpCaller::Connect(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

bool TcpCaller::ReadUntil(const std::string& text, int seconds) {
  // Each turn waits at most 10 ms. A turn that finds data is shorter, so a busy line can use up
  // the turns before the seconds have passed.
  for (int i = 0; i < seconds * 100; ++i) {
    if (Found(text)) return true;
    if (!Pump(10)) return Found(text);
  }
  return false;
}

void TcpCaller::Type(const std::string& keys) {
  WriteAll(fd_, keys.data(), keys.size());
}

int TcpCaller::RunOnLine(const std::string& dir, const std::vector<std::string>& command) {
  // Built before the fork to keep memory allocation out of the child: in a process with threads,
  // another thread may hold the allocator's lock at that moment.
  const PreparedExec exec(command.at(0), command);
  pid_t child = ::fork();
  if (child == 0) {
    // Status 126 tells that the directory could not be entered. The copies made as 0 and 1 do not
    // inherit close-on-exec, so they outlive the exec although fd_ does not.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(fd_, 0);
    ::dup2(fd_, 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    exec.Exec();
  }
  // Nothing is pumped during this wait, which has no time limit, so what the program reads from
  // the line never reaches seen_.
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

void TcpCaller::HangUp() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TcpCaller::Found(const std::string& text) const {
  // seen_ only grows, so mark_ is never past its end.
  return Shows(seen_.substr(mark_), text, match_);
}

bool TcpCaller::Pump(int ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // True means only that the connection may go on: a timeout also gives true, with nothing added
  // to seen_.
  if (::poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  seen_.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace kivo::testing
