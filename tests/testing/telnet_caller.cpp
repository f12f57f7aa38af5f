/*
 * Plays the caller's end of a connection whose other end a door inherits, over loopback TCP within
 * the test. Received bytes go through Parse, which takes out telnet commands, has Negotiate answer
 * them and appends the rest to a sink. That sink is text_ when a test reads the screen itself, or
 * a program's input while RunProgram relays between a local program and the door. During such a
 * relay queue_ diverts Send into the outgoing buffer, so answers and program output keep their
 * order.
 */
#include "tests/testing/telnet_caller.h"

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
#include <chrono>
#include <cstring>

#include "tests/testing/kivo_run.h"

namespace kivo::testing {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kBinary = 0;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSga = 3;

std::string Command(unsigned char command, unsigned char option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(command),
                     static_cast<char>(option)};
}

// Parse passes only 251 to 254, so the default stands for DONT.
const char* CommandName(unsigned char command) {
  switch (command) {
    case kWill:
      return "WILL";
    case kWont:
      return "WONT";
    case kDo:
      return "DO";
    default:
      return "DONT";
  }
}

// Writes all of it (the socket blocks).
bool WriteAll(int fd, const std::string& bytes) {
  // send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns a
  // closed peer into an error return instead of a SIGPIPE that would end the test process.
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TelnetCaller::TelnetCaller() : TelnetCaller(Options{}) {}

TelnetCaller::TelnetCaller(Options options) : options_(options) {
  // Port 0 lets the kernel choose a free port, which getsockname reads back for the connect. The
  // connect can finish before accept4 is called because the listen queue holds it, so one thread
  // can make both ends.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    return;
  }
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    doorEnd_ = ::accept4(listener, nullptr, nullptr, 0);  // inherited by the door
  }
  ::close(listener);
}

TelnetCaller::~TelnetCaller() {
  CloseDoorEnd();
  HangUp();
}

// As long as this process keeps its copy of the door's end open, the door's exit does not end the
// connection and reading sees no end. The -1 makes a second call harmless, as in HangUp.
void TelnetCaller::CloseDoorEnd() {
  if (doorEnd_ >= 0) ::close(doorEnd_);
  doorEnd_ = -1;
}

void TelnetCaller::HangUp() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

void TelnetCaller::Send(const std::string& bytes) {
  if (queue_ != nullptr) {
    *queue_ += bytes;  // in order with the program's bytes
  } else if (socket_ >= 0 && !WriteAll(socket_, bytes)) {
    closed_ = true;
  }
}

void TelnetCaller::SendRaw(const std::string& bytes) {
  Send(bytes);
}

// A typed byte 255 is doubled, or the door would take it for the start of a command.
void TelnetCaller::Type(const std::string& keys) {
  std::string out;
  for (char c : keys) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
  Send(out);
}

// Outside binary mode a CR is followed by NUL: CR, 255 becomes CR, NUL, 255, 255. With binary on
// at our side only the 255 is doubled.
std::string TelnetCaller::Escape(const std::string& bytes) const {
  if (!options_.telnet) return bytes;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 64);
  for (char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
    if (c == '\r' && !local_[kBinary]) out += '\0';
  }
  return out;
}

// Agreement is sent only when an option changes state, so that the two sides do not confirm each
// other endlessly. Each command is logged first, even one that needs no answer.
void TelnetCaller::Negotiate(unsigned char command, unsigned char option) {
  negotiations_.push_back(std::string(CommandName(command)) + " " + std::to_string(option));
  const bool wanted =
      option == kEcho || option == kSga || (option == kBinary && options_.agreeBinary);
  switch (command) {
    case kWill:                    // the door would switch the option on at its side
      if (remote_[option]) break;  // our own request answered
      if (wanted) {
        remote_[option] = true;
        Send(Command(kDo, option));
      } else {
        Send(Command(kDont, option));
      }
      break;
    case kWont:
      if (remote_[option]) {
        remote_[option] = false;
        Send(Command(kDont, option));
      }
      break;
    case kDo:  // the door asks us to switch the option on at our side
      if (local_[option]) break;
      // Echo is welcome from the door but refused at our side: WILL 1 gets DO 1, while DO 1 gets
      // WONT 1.
      if (wanted && option != kEcho) {
        local_[option] = true;
        Send(Command(kWill, option));
      } else {
        Send(Command(kWont, option));
      }
      break;
    case kDont:
      if (local_[option]) {
        local_[option] = false;
        Send(Command(kWont, option));
      }
      break;
  }
}

// state_, command_ and afterCr_ outlive the call, because a command or a CR NUL pair may be split
// between two reads. The sink is only ever appended to, which RunProgram relies on to count what
// was delivered.
void TelnetCaller::Parse(const unsigned char* data, std::size_t size, std::string& sink) {
  if (!options_.telnet) {
    sink.append(reinterpret_cast<const char*>(data), size);
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char b = data[i];
    switch (state_) {
      case State::Data:
        if (remote_[kBinary] && b != kIac) {
          // A run of plain bytes up to the next IAC, at once.
          const void* iac = std::memchr(data + i, kIac, size - i);
          const std::size_t end =
              iac != nullptr
                  ? static_cast<std::size_t>(static_cast<const unsigned char*>(iac) - data)
                  : size;
          sink.append(reinterpret_cast<const char*>(data + i), end - i);
          // The loop's own ++i then lands on the IAC: with "ab" and 255 from index 0, end is 2, i
          // becomes 1 and the next byte seen is the 255.
          i = end - 1;
        } else if (b == kIac) {
          state_ = State::Iac;
        } else if (remote_[kBinary]) {
          sink += static_cast<char>(b);
        } else {
          // The network virtual terminal: CR NUL is a CR.
          if (!(afterCr_ && b == 0)) sink += static_cast<char>(b);
          afterCr_ = b == '\r';
        }
        break;
      case State::Iac:
        if (b == kIac) {
          sink += static_cast<char>(b);
          afterCr_ = false;
          state_ = State::Data;
        } else if (b >= kWill && b <= kDont) {
          // The command waits here for its option byte, which may come with a later read.
          command_ = b;
          state_ = State::Negotiation;
        } else if (b == kSb) {
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // a command without an option
        }
        break;
      case State::Negotiation:
        Negotiate(command_, b);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        // Subnegotiation contents are dropped, and only IAC SE ends them. A doubled 255 returns to
        // Sub, so 255, 255, 240 does not end the block early.
        state_ = b == kSe ? State::Data : State::Sub;
        break;
    }
  }
}

// False means that the connection is gone; a timeout or an interrupted wait returns true, so
// callers must keep their own deadline.
bool TelnetCaller::Pump(int ms, std::string& sink) {
  if (socket_ < 0 || closed_) return false;
  pollfd p{socket_, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  unsigned char buffer[16384];
  const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  Parse(buffer, static_cast<std::size_t>(n), sink);
  return true;
}

// Both sides are compared without blanks, and everything from mark_ on is searched again each
// round, since the text may arrive in pieces. Text already received succeeds without a read; mark_
// is not moved.
bool TelnetCaller::ReadUntil(const std::string& text) {
  const std::string wanted = NoBlanks(text);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (NoBlanks(Plain(text_.substr(mark_))).find(wanted) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!Pump(20, text_)) {
      return NoBlanks(Plain(text_.substr(mark_))).find(wanted) != std::string::npos;
    }
  }
}

// Keeps collecting into text_ for the whole time even when nothing comes, in waits of 20 ms, and
// stops early only when the connection ends.
bool TelnetCaller::ReadFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (!Pump(20, text_)) return false;
  }
  return true;
}

int TelnetCaller::Run(const std::string& dir, const std::vector<std::string>& command,
                      const std::string& during, std::size_t afterBytes) {
  return RunProgram(dir, command, during, afterBytes, false);
}

int TelnetCaller::RunAndHangUp(const std::string& dir, const std::vector<std::string>& command,
                               std::size_t afterBytes) {
  return RunProgram(dir, command, "", afterBytes, true);
}

int TelnetCaller::RunProgram(const std::string& dir, const std::vector<std::string>& command,
                             const std::string& during, std::size_t afterBytes, bool hangUp) {
  int master = -1, slave = -1;
  if (options_.programOnPty) {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    // Raw mode keeps the terminal from echoing the door's bytes back, turning CR into LF or making
    // signals of control characters.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
  } else {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    master = pair[0];
    slave = pair[1];
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  ::close(slave);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  std::string toProgram;
  std::size_t toProgramAt = 0;  // what the program has taken of toProgram
  std::string toDoor;
  queue_ = &toDoor;
  // sent counts the program's bytes before escaping, delivered the door's bytes after parsing, so
  // telnet overhead is in neither.
  std::size_t sent = 0;
  std::size_t delivered = 0;
  bool duringSent = during.empty();
  int status = 0;
  bool ended = false;
  unsigned char buffer[16384];
  while (!ended) {
    // POLLOUT is asked for only while bytes wait; a writable descriptor would otherwise end each
    // poll at once and the loop would spin.
    pollfd p[2] = {
        {socket_, static_cast<short>(POLLIN | (toDoor.empty() ? 0 : POLLOUT)), 0},
        {master, static_cast<short>(POLLIN | (toProgramAt < toProgram.size() ? POLLOUT : 0)), 0}};
    // Without a usable socket only the program's entry is polled. A master of -1 is ignored by
    // poll.
    const int count = socket_ >= 0 && !closed_ ? 2 : 1;
    pollfd* fds = count == 2 ? p : p + 1;
    ::poll(fds, static_cast<nfds_t>(count), 50);
    if (count == 2 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        const std::size_t before = toProgram.size();
        Parse(buffer, static_cast<std::size_t>(n), toProgram);
        delivered += toProgram.size() - before;
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closed_ = true;  // the door hung up: the program's terminal closes
        ::close(master);
        master = -1;
      }
    }
    if (master >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        toDoor += Escape(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)));
        sent += static_cast<std::size_t>(n);
        // The extra bytes go unescaped behind the chunk that reaches the mark: with afterBytes 100
        // and chunks of 60 they follow byte 120. Even with 0 they wait for the program's first
        // output.
        if (!duringSent && sent >= afterBytes) {
          toDoor += during;
          duringSent = true;
        }
      }
    }
    // Traffic in both directions counts here. The kill makes the result 1009 unless the child had
    // already ended.
    if (hangUp && delivered + sent >= afterBytes && socket_ >= 0) {
      HangUp();
      ::kill(child, SIGKILL);
    }
    if (!toDoor.empty() && socket_ >= 0 && !closed_) {
      const ssize_t n = ::send(socket_, toDoor.data(), toDoor.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) toDoor.erase(0, static_cast<std::size_t>(n));
    }
    if (toProgramAt < toProgram.size() && master >= 0) {
      const ssize_t n =
          ::write(master, toProgram.data() + toProgramAt, toProgram.size() - toProgramAt);
      if (n > 0) toProgramAt += static_cast<std::size_t>(n);
      if (toProgramAt == toProgram.size()) {
        toProgram.clear();
        toProgramAt = 0;
      }
    }
    // The 50 ms limit on poll brings the loop here even when no bytes flow, so a silent exit is
    // noticed.
    ended = ::waitpid(child, &status, WNOHANG) == child;
  }
  // What the program wrote last still goes to the door.
  if (master >= 0) {
    for (;;) {
      // The master is non-blocking, so this ends when nothing is left, even if a process started
      // by the child still holds the terminal.
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      toDoor += Escape(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)));
    }
    ::close(master);
  }
  queue_ = nullptr;
  if (socket_ >= 0 && !closed_) Send(toDoor);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

}  // namespace kivo::testing
