/*
 * Carries bytes between the program and the caller over a socket, pipe, terminal or modem device,
 * and looks after the terminal mode meanwhile. A line setting is turned into descriptors, the
 * constructor sorts them into a kind, and SerialInit switches terminals to raw mode. Received
 * bytes pass through rx_ and output through tx_, with zero-timeout polls before the reads and
 * writes. A lost connection is noted in hungUp_, which stays set and stops further traffic, while
 * bytes already received can still be taken. Saved terminal modes also sit in a fixed global
 * table, so that exit and signal handlers can restore them.
 */
#include "toolkit/platform/line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace kivo {

// --- Terminal modes restored on every end -----------------------------------------------------

namespace {

// The saved modes, also for the exit and signal handlers (which may only look at plain data).
struct SavedMode {
  int fd = -1;
  termios mode{};
  // Written after fd and mode, since the handlers take it as the sign that both are filled.
  volatile sig_atomic_t used = 0;
};
constexpr int kSlots = 8;
SavedMode g_modes[kSlots];
volatile sig_atomic_t g_hangupSignalled = 0;

// Runs at exit and inside signal handlers, so it keeps to the fixed table and to tcsetattr, which
// POSIX permits in a handler.
void RestoreAllModes() {
  for (auto& s : g_modes) {
    if (s.used) ::tcsetattr(s.fd, TCSANOW, &s.mode);
  }
}

// After restoring, the default action is put back and the signal raised again, so the process
// still ends by that signal and its parent sees the usual status.
void OnFatalSignal(int sig) {
  RestoreAllModes();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnHangupSignal(int) {
  g_hangupSignalled = 1;
}

void InstallRestoreHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(RestoreAllModes);
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
      struct sigaction old {};
      // A signal is taken over when its action is still the default; a handler or an ignore set
      // elsewhere beforehand stays in force.
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
        struct sigaction sa {};
        sa.sa_handler = OnFatalSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
      }
    }
  });
}

// Tells whether two descriptors lead to the same terminal, as standard input and output often do.
// SerialInit then sets raw mode once; a second RawTerminalMode would save the already raw mode and
// later put that back.
bool SameDevice(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

bool Usable(int fd) {
  return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

// Whether the device has sent everything handed to it. Only a modem line can tell; on any other
// line, and when the count cannot be read, what was written counts as sent.
bool DeviceQueueEmpty(int fd, bool modem) {
  int queued = 0;
  return !modem || ::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0;
}

}  // namespace

void CatchHangupSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The flags stay zero, without SA_RESTART, so a read blocked when the signal comes returns
    // with EINTR instead of being resumed.
    struct sigaction sa {};
    sa.sa_handler = OnHangupSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGHUP, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a write to a closed pipe is a carrier loss, not the end
  });
}

bool HangupSignalled() {
  return g_hangupSignalled != 0;
}

RawTerminalMode::RawTerminalMode(int fd) : fd_(fd) {
  if (fd < 0 || !::isatty(fd) || ::tcgetattr(fd, &saved_) != 0) return;
  InstallRestoreHandlers();
  // The slot is filled before the mode changes, so a signal in between already finds what to
  // restore. With all 8 slots taken slot_ stays -1: raw mode is still set, but just Restore and
  // the destructor put the old mode back, not the handlers.
  for (int i = 0; i < kSlots; ++i) {
    if (!g_modes[i].used) {
      g_modes[i].fd = fd;
      g_modes[i].mode = saved_;
      g_modes[i].used = 1;
      slot_ = i;
      break;
    }
  }
  termios raw = saved_;
  ::cfmakeraw(&raw);
  // A read returns as soon as one byte is there, with no timer between bytes.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) == 0) active_ = true;
}

RawTerminalMode::~RawTerminalMode() {
  Restore();
}

void RawTerminalMode::Restore() {
  if (!active_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  active_ = false;
  // Freed after the mode is back: a signal in between restores the same mode a second time, which
  // changes nothing.
  if (slot_ >= 0) g_modes[slot_].used = 0;
  slot_ = -1;
}

void RawTerminalMode::KeepDtrOnClose() {
  if (!active_) return;
  // HUPCL has to go from saved_, from the handlers' copy and from the live mode. If one of the
  // saved copies kept it, restoring the mode would bring it back and the last close would drop
  // DTR.
  saved_.c_cflag &= ~HUPCL;
  if (slot_ >= 0) g_modes[slot_].mode = saved_;
  termios now{};
  if (::tcgetattr(fd_, &now) == 0) {
    now.c_cflag &= ~HUPCL;
    ::tcsetattr(fd_, TCSANOW, &now);
  }
}

bool LineDescriptors(std::string_view where, int& in, int& out, bool& opened) {
  opened = false;
  if (where.empty() || where == "stdio") {
    in = 0;
    out = 1;
    return true;
  }
  int fd = -1;
  if (where.substr(0, 3) == "fd:") {
    std::string_view digits = where.substr(3);
    // Fewer than 7 digits keeps the number at 999999 or below, so the sum cannot overflow an int.
    // "fd:7" gives 7; "fd:" has no digits and "fd:-3" stops at the minus sign, so both give -1.
    bool ok = !digits.empty() && digits.size() < 7;
    fd = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      fd = fd * 10 + (c - '0');
    }
    if (!ok) fd = -1;
  } else {
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    fd = ::open(std::string(where).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Opened without waiting for the carrier; from here on every wait is a poll.
      int flags = ::fcntl(fd, F_GETFL);
      if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      opened = true;
    }
  }
  in = out = fd;
  return fd >= 0;
}

// --- Line -------------------------------------------------------------------------------------

std::size_t Line::ReceiveSome(std::uint8_t* buffer, std::size_t max) {
  std::size_t n = 0;
  // SerialReceive may wait on an empty line, so each call is made after a byte is known to be
  // there. The buffer is asked first, which saves a status call per byte.
  while (n < max && (DataBuffered() || (SerialStatus() & linestatus::kDataWaiting) != 0)) {
    buffer[n++] = SerialReceive();
  }
  return n;
}

void Line::SendBytes(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) SerialSend(data[i]);
}

// --- PosixLine --------------------------------------------------------------------------------

PosixLine::PosixLine(Clock& clock, int in, int out, bool closeOnEnd)
    : clock_(clock), in_(in), out_(out), closeOnEnd_(closeOnEnd) {
  CatchHangupSignal();
  if (!Usable(in_) || !Usable(out_)) {
    kind_ = Kind::Closed;
    return;
  }
  struct stat st {};
  int modem = 0;
  // The input descriptor alone decides the kind. A terminal that answers TIOCMGET has modem lines
  // and is a Modem; one that refuses, such as a pseudo-terminal, is a Terminal. Whatever is
  // neither socket nor terminal counts as a Pipe.
  if (::fstat(in_, &st) == 0 && S_ISSOCK(st.st_mode)) {
    kind_ = Kind::Socket;
  } else if (::isatty(in_)) {
    kind_ = ::ioctl(in_, TIOCMGET, &modem) == 0 ? Kind::Modem : Kind::Terminal;
  } else {
    kind_ = Kind::Pipe;
  }
}

PosixLine::~PosixLine() {
  // Sending the rest and restoring the modes need open descriptors, so closing comes last.
  if (initialised_) SerialDeinit();
  rawOut_.reset();
  rawIn_.reset();
  if (closeOnEnd_) {
    if (in_ >= 0) ::close(in_);
    // A descriptor used both ways is closed once; by the second close its number could already
    // belong to something else.
    if (out_ >= 0 && out_ != in_) ::close(out_);
  }
}

std::unique_ptr<PosixLine> PosixLine::FromEnvironment(Clock& clock) {
  const char* where = std::getenv("KIVO_LINE");
  return FromSetting(clock, where ? where : "");
}

std::unique_ptr<PosixLine> PosixLine::FromSetting(Clock& clock, std::string_view where) {
  int in = -1, out = -1;
  bool opened = false;
  // The answer needs no check: on failure both descriptors are -1, and the constructor makes that
  // a Closed line.
  LineDescriptors(where, in, out, opened);
  return std::make_unique<PosixLine>(clock, in, out, opened);
}

SerialInitAnswer PosixLine::SerialInit() {
  // The empty answer has signature 0, which differs from kSerialSignature and so tells the caller
  // that the line cannot be used.
  if (kind_ == Kind::Closed || !Usable(in_) || !Usable(out_)) return {};
  if (!initialised_) {
    if (!rawIn_) rawIn_ = std::make_unique<RawTerminalMode>(in_);
    if (!rawOut_ && out_ != in_ && !SameDevice(in_, out_)) {
      rawOut_ = std::make_unique<RawTerminalMode>(out_);
    }
    if (kind_ == Kind::Modem) {
      // Ending the door must not end the call: hanging up is HangUp's business.
      rawIn_->KeepDtrOnClose();
      int dtr = TIOCM_DTR;
      ::ioctl(in_, TIOCMBIS, &dtr);
    }
    initialised_ = true;
  }
  return SerialInitAnswer{kSerialSignature, 5, 0x1B};
}

void PosixLine::SerialDeinit() {
  if (!initialised_) return;
  // Must come before the modes are restored, or the terminal would translate the last bytes on
  // their way out.
  SerialWaitSent();
  if (rawOut_) rawOut_->Restore();
  if (rawIn_) rawIn_->Restore();
  initialised_ = false;
}

bool PosixLine::Carrier() {
  if (kind_ == Kind::Closed) return false;
  if (hungUp_) return false;
  // SIGHUP concerns the controlling terminal, so it counts for a terminal on descriptor 0 and
  // leaves lines on other descriptors alone.
  if (kind_ == Kind::Terminal && in_ == 0 && HangupSignalled()) {
    hungUp_ = true;
    return false;
  }
  if (kind_ == Kind::Modem) {
    int bits = 0;
    if (::ioctl(in_, TIOCMGET, &bits) != 0) {
      hungUp_ = true;
      return false;
    }
    // DCD is read afresh on each call and does not set hungUp_, so a modem's carrier can come
    // back, unlike the losses noted above.
    return (bits & TIOCM_CAR) != 0;
  }
  return true;
}

void PosixLine::Pump() {
  if (kind_ == Kind::Closed || hungUp_) return;
  // The output entry asks for no events because poll reports errors and hang-ups unasked. That is
  // how a closed reader is noticed while nothing is being sent.
  pollfd p[2] = {{in_, POLLIN, 0}, {out_, 0, 0}};
  int count = out_ != in_ ? 2 : 1;
  if (::poll(p, static_cast<nfds_t>(count), 0) <= 0) return;
  if (count == 2 && (p[1].revents & (POLLERR | POLLHUP | POLLNVAL))) Lost();
  // Looked at before the hang-up bits: a side that sends and then closes can set both, and its
  // last bytes must be read first. The loss is noted by a later call, once nothing is left to
  // read.
  if (p[0].revents & POLLIN) {
    if (rx_.size() >= kBufferSize) return;  // the door has not taken what came yet
    std::uint8_t buf[1024];
    // Keeps rx_ within kBufferSize: with 4000 bytes held, at most 96 more are read.
    std::size_t want = std::min(sizeof buf, kBufferSize - rx_.size());
    ssize_t n = ::read(in_, buf, want);
    if (n > 0) {
      rx_.insert(rx_.end(), buf, buf + n);
    } else if (n == 0) {
      Lost();  // end of file: the other side has gone
    } else if (errno != EAGAIN && errno != EINTR) {
      Lost();  // EIO on a pseudo-terminal whose other side closed, and the like
    }
  } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    Lost();
  }
}

// Makes one attempt and answers true on progress, which is what lets Flush loop until the system
// takes no more. On a loss the queue is dropped, since nothing could ever empty it afterwards.
bool PosixLine::WriteSome() {
  if (tx_.empty() || hungUp_) return false;
  pollfd p{out_, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    Lost();
    tx_.clear();
    return false;
  }
  if (!(p.revents & POLLOUT)) return false;
  ssize_t n;
  if (kind_ == Kind::Socket) {
    // The whole queue can be offered, since MSG_DONTWAIT makes the kernel take what fits and
    // return. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    n = ::send(out_, tx_.data(), tx_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } else {
    // Small pieces after a poll, so that a blocking descriptor never holds the door for long.
    n = ::write(out_, tx_.data(), std::min<std::size_t>(tx_.size(), 256));
  }
  if (n > 0) {
    tx_.erase(0, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  Lost();
  tx_.clear();
  return false;
}

void PosixLine::Flush() {
  while (WriteSome()) {
  }
}

std::uint16_t PosixLine::SerialStatus() {
  Pump();
  if (tx_.size() >= kBufferSize) Flush();
  std::uint16_t status = 0;
  if (Carrier()) status |= linestatus::kCarrier;
  // Set whatever the carrier says, so bytes that came before a hang-up can still be fetched.
  if (!rx_.empty()) status |= linestatus::kDataWaiting;
  if (tx_.size() < kBufferSize) status |= linestatus::kRoom;
  if (tx_.empty() && DeviceQueueEmpty(out_, kind_ == Kind::Modem)) status |= linestatus::kEmpty;
  return status;
}

void PosixLine::SerialSend(std::uint8_t byte) {
  if (hungUp_ || kind_ == Kind::Closed) return;
  if (tx_.size() >= kBufferSize) Flush();
  tx_.push_back(static_cast<char>(byte));
  // Output goes out in batches from 2048 bytes on; less than that stays queued until Flush,
  // SerialWaitSent or a waiting SerialReceive. If the system takes nothing, the queue grows past
  // kBufferSize rather than losing bytes.
  if (tx_.size() >= kBufferSize / 2) Flush();
}

std::size_t PosixLine::ReceiveSome(std::uint8_t* buffer, std::size_t max) {
  if (max == 0 || kind_ == Kind::Closed) return 0;
  if (rx_.empty()) {
    // Straight from the system, as much as it holds, when nothing is buffered.
    if (hungUp_) return 0;
    pollfd p{in_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return 0;
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) Lost();
      return 0;
    }
    ssize_t n = ::read(in_, buffer, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) Lost();
    return 0;
  }
  // Older bytes in rx_ go first and alone, without a further read, which keeps the order of
  // arrival.
  std::size_t n = std::min(max, rx_.size());
  std::copy_n(rx_.begin(), n, buffer);
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

void PosixLine::SendBytes(const std::uint8_t* data, std::size_t size) {
  if (hungUp_ || kind_ == Kind::Closed) return;
  tx_.append(reinterpret_cast<const char*>(data), size);
  if (tx_.size() >= kBufferSize / 2) Flush();
}

std::uint8_t PosixLine::SerialReceive() {
  for (;;) {
    Pump();
    if (!rx_.empty()) {
      std::uint8_t b = rx_.front();
      rx_.pop_front();
      return b;
    }
    if (!Carrier()) return 0;
    // The caller may be waiting for queued output, such as a prompt, before typing anything, so it
    // goes out before the wait.
    Flush();
    pollfd p{in_, POLLIN, 0};
    clock_.WaitReady(&p, 1, 100);
  }
}

void PosixLine::SerialSetDtr(bool raise) {
  if (kind_ == Kind::Modem) {
    int dtr = TIOCM_DTR;
    ::ioctl(in_, raise ? TIOCMBIS : TIOCMBIC, &dtr);
  } else if (kind_ == Kind::Socket && !raise) {
    // Hands over what the socket takes at once; after the shutdown nothing more can be sent.
    Flush();
    ::shutdown(in_, SHUT_RDWR);
    Lost();
  }
}

void PosixLine::SerialWaitSent() {
  std::int64_t end = clock_.MonotonicMs() + 10000;
  while (clock_.MonotonicMs() < end) {
    Flush();
    if (hungUp_ || kind_ == Kind::Closed) {
      tx_.clear();
      return;
    }
    if (tx_.empty()) {
      // Our queue is empty but a modem device may still hold bytes. No poll event tells when they
      // are gone, so the count is read again every 10 ms, as long as there is a carrier to send
      // them to.
      if (DeviceQueueEmpty(out_, kind_ == Kind::Modem)) return;
      if (!Carrier()) return;
      clock_.SleepMs(10);
      continue;
    }
    pollfd p{out_, POLLOUT, 0};
    clock_.WaitReady(&p, 1, 50);
    Pump();  // notices a caller who has gone meanwhile
  }
}

void PosixLine::SerialFlowControl(std::uint8_t mode) {
  if (kind_ != Kind::Modem) return;
  termios t{};
  if (::tcgetattr(in_, &t) != 0) return;
  // Both kinds are cleared first, so at most one is on afterwards, and kNone or an unknown mode
  // leaves none.
  t.c_cflag &= ~CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF);
  if (mode == flowcontrol::kCtsRts) t.c_cflag |= CRTSCTS;
  if (mode == flowcontrol::kXonXoff) t.c_iflag |= IXON | IXOFF;
  ::tcsetattr(in_, TCSANOW, &t);
}

int PosixLine::WaitDescriptors(pollfd* fds, int max) {
  // A hang-up that nobody has looked at yet ends the wait at once (POLLHUP); once noted, the
  // line offers nothing more to wait on.
  if (hungUp_ || kind_ == Kind::Closed || max < 1) return 0;
  int n = 0;
  // Room is asked for just while output is pending; an idle line is nearly always writable and
  // would end each wait at once.
  bool wantOut = !tx_.empty();
  if (out_ == in_) {
    fds[n++] = pollfd{in_, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0};
  } else {
    fds[n++] = pollfd{in_, POLLIN, 0};
    if (wantOut && max > 1) fds[n++] = pollfd{out_, POLLOUT, 0};
  }
  return n;
}

// --- MemoryLine -------------------------------------------------------------------------------

std::uint16_t MemoryLine::SerialStatus() {
  std::uint16_t status = 0;
  if (carrier) status |= linestatus::kCarrier;
  if (!input_.empty()) status |= linestatus::kDataWaiting;
  if (room) status |= linestatus::kRoom;
  if (empty) status |= linestatus::kEmpty;
  return status;
}

std::uint8_t MemoryLine::SerialReceive() {
  // Does not wait for input as PosixLine does: one sleep, then 0, even while the carrier is up.
  if (input_.empty()) {
    clock_.SleepMs(10);
    return 0;
  }
  auto b = static_cast<std::uint8_t>(input_.front());
  input_.erase(0, 1);
  return b;
}

void MemoryLine::SerialSetDtr(bool raise) {
  if (!raise) ++dtrDrops;
  if (onDtr) onDtr(raise);
}

}  // namespace kivo
