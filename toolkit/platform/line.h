// The caller's line, in place of the serial driver: the handful of driver operations the door
// uses (init with signature and revision, status bits, send, receive, DTR, wait until sent, flow
// control), over standard input and output, an inherited descriptor or a serial device. A
// MemoryLine stands in for it in tests.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/platform/clock.h"

namespace kivo {

// What SerialInit answers: 0x1954 when the line is usable, with the driver's revision and the
// highest function number it supports.
struct SerialInitAnswer {
  std::uint16_t signature = 0;
  std::uint8_t revision = 0;
  std::uint8_t highestFunction = 0;
};
inline constexpr std::uint16_t kSerialSignature = 0x1954;

// Bits of SerialStatus.
namespace linestatus {
inline constexpr std::uint16_t kCarrier = 0x0080;
inline constexpr std::uint16_t kDataWaiting = 0x0100;
inline constexpr std::uint16_t kRoom = 0x2000;
inline constexpr std::uint16_t kEmpty = 0x4000;
}  // namespace linestatus

// Values of SerialFlowControl.
namespace flowcontrol {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kCtsRts = 2;
inline constexpr std::uint8_t kXonXoff = 9;
}  // namespace flowcontrol

class Line {
 public:
  virtual ~Line() = default;

  virtual SerialInitAnswer SerialInit() = 0;
  // Releases the line: output is handed on, the terminal mode restored; DTR and the connection
  // stay as they are.
  virtual void SerialDeinit() = 0;
  virtual std::uint16_t SerialStatus() = 0;
  // Queues one byte (the caller has waited for room; a full queue is flushed first).
  virtual void SerialSend(std::uint8_t byte) = 0;
  // Takes one received byte; 0 when none came before the carrier went.
  virtual std::uint8_t SerialReceive() = 0;
  virtual void SerialSetDtr(bool raise) = 0;
  // Waits until the output has been sent, the carrier is gone, or 10 seconds have passed.
  virtual void SerialWaitSent() = 0;
  virtual void SerialFlowControl(std::uint8_t mode) = 0;

  // Lowering DTR can end the connection (a modem line or a socket).
  virtual bool DtrHangsUp() const { return false; }
  // A modem listens on the line, so its escape "+++" and "ATH" make sense.
  virtual bool HasModem() const { return false; }
  // Hands buffered output to the system as far as it takes it, without waiting.
  virtual void Flush() {}
  // Fills up to max poll entries to wait on for the caller's data (and for room while output
  // is pending); returns how many. None: the line has nothing to wait on.
  virtual int WaitDescriptors(pollfd* fds, int max) {
    (void)fds;
    (void)max;
    return 0;
  }
  // Received bytes are already buffered here (no need to wait for the system).
  virtual bool DataBuffered() const { return false; }

  // Takes up to max of the bytes received so far, without waiting; how many it took.
  virtual std::size_t ReceiveSome(std::uint8_t* buffer, std::size_t max);
  // Queues bytes as SerialSend does one by one (the caller watches Queued for room).
  virtual void SendBytes(const std::uint8_t* data, std::size_t size);
  // Bytes queued that the system has not taken yet.
  virtual std::size_t Queued() const { return 0; }
  // Transfer programs run behind the door's relay (toolkit/platform/transfer_relay.h) instead
  // of on the line itself: on every line but a modem's, so that a program flushing its terminal
  // cannot throw away what is still owed to the caller.
  virtual bool RelaysTransfers() const { return !HasModem(); }
  // Around a transfer program behind the relay: the line made ready for 8-bit data, and put
  // back as it was afterwards.
  virtual void BeginTransfer() {}
  virtual void EndTransfer() {}
};

// SIGHUP (sent when a controlling pseudo-terminal closes) is noted instead of ending the
// program, and SIGPIPE is ignored: both become a lost carrier or an ended input.
void CatchHangupSignal();
bool HangupSignalled();

// Puts a terminal in raw mode (no echo, no line editing, no translation, 8-bit clean) and
// restores it when destroyed, at exit, and on a fatal signal. Does nothing on a non-terminal.
class RawTerminalMode {
 public:
  explicit RawTerminalMode(int fd);
  ~RawTerminalMode();
  RawTerminalMode(const RawTerminalMode&) = delete;
  RawTerminalMode& operator=(const RawTerminalMode&) = delete;
  // Puts the saved mode back now (again harmless).
  void Restore();
  // The last close of the device leaves DTR as it is (no hang-up when the door ends), also in
  // the mode put back.
  void KeepDtrOnClose();
  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  int slot_ = -1;
  termios saved_{};
};

// The descriptors a line setting (KIVO_LINE) names: unset or "stdio" gives 0 and 1, "fd:N" gives
// N twice (-1 for anything but a plain number), anything else is a device path, opened read-write
// here without waiting for the carrier and left blocking; opened then tells the caller to close
// it. False when the setting gives no usable descriptor.
bool LineDescriptors(std::string_view where, int& in, int& out, bool& opened);

// The line over POSIX descriptors. Carrier: DCD on a tty with modem control; otherwise present
// until the other side hangs up (end of file, hang-up, EIO, or SIGHUP).
class PosixLine : public Line {
 public:
  enum class Kind { Terminal, Modem, Socket, Pipe, Closed };

  // in and out may be the same descriptor; closeOnEnd closes it when the line is destroyed.
  PosixLine(Clock& clock, int in, int out, bool closeOnEnd);
  ~PosixLine() override;

  // Opens the line that KIVO_LINE names: unset or "stdio", "fd:N", or a device path. A line
  // that cannot be opened is returned closed; its SerialInit then fails.
  static std::unique_ptr<PosixLine> FromEnvironment(Clock& clock);
  static std::unique_ptr<PosixLine> FromSetting(Clock& clock, std::string_view where);

  SerialInitAnswer SerialInit() override;
  void SerialDeinit() override;
  std::uint16_t SerialStatus() override;
  void SerialSend(std::uint8_t byte) override;
  std::uint8_t SerialReceive() override;
  void SerialSetDtr(bool raise) override;
  void SerialWaitSent() override;
  void SerialFlowControl(std::uint8_t mode) override;

  bool DtrHangsUp() const override { return kind_ == Kind::Modem || kind_ == Kind::Socket; }
  bool HasModem() const override { return kind_ == Kind::Modem; }
  void Flush() override;
  int WaitDescriptors(pollfd* fds, int max) override;
  bool DataBuffered() const override { return !rx_.empty(); }
  std::size_t ReceiveSome(std::uint8_t* buffer, std::size_t max) override;
  void SendBytes(const std::uint8_t* data, std::size_t size) override;
  std::size_t Queued() const override { return tx_.size(); }
  bool RelaysTransfers() const override { return kind_ != Kind::Modem && kind_ != Kind::Closed; }

  Kind kind() const { return kind_; }
  bool carrier() { return Carrier(); }

 private:
  static constexpr std::size_t kBufferSize = 4096;
  void Pump();  // reads what the system holds, notes a hang-up
  bool Carrier();
  void Lost() { hungUp_ = true; }
  bool WriteSome();  // false when nothing could be written

  Clock& clock_;
  int in_;
  int out_;
  bool closeOnEnd_;
  Kind kind_ = Kind::Closed;
  bool initialised_ = false;
  bool hungUp_ = false;
  std::unique_ptr<RawTerminalMode> rawIn_;
  std::unique_ptr<RawTerminalMode> rawOut_;
  std::deque<std::uint8_t> rx_;
  std::string tx_;
};

// An in-memory line for tests: what the door sends collects in sent(), the caller's bytes are
// queued with Type(), the carrier and the answers are plain fields. Its waits move the clock.
class MemoryLine : public Line {
 public:
  explicit MemoryLine(Clock& clock) : clock_(clock) {}

  SerialInitAnswer SerialInit() override {
    ++inits;
    return answer;
  }
  void SerialDeinit() override { ++deinits; }
  std::uint16_t SerialStatus() override;
  void SerialSend(std::uint8_t byte) override { sent_.push_back(static_cast<char>(byte)); }
  void SendBytes(const std::uint8_t* data, std::size_t size) override {
    sent_.append(reinterpret_cast<const char*>(data), size);
  }
  std::uint8_t SerialReceive() override;
  void SerialSetDtr(bool raise) override;
  void SerialWaitSent() override { ++waitSents; }
  void SerialFlowControl(std::uint8_t mode) override { flowControl = mode; }
  bool DtrHangsUp() const override { return true; }
  bool HasModem() const override { return modem; }
  bool DataBuffered() const override { return !input_.empty(); }

  // Queues bytes from the caller.
  void Type(std::string_view bytes) { input_.append(bytes); }
  const std::string& sent() const { return sent_; }
  std::string TakeSent() { return std::exchange(sent_, {}); }

  SerialInitAnswer answer{kSerialSignature, 5, 0x1B};
  bool carrier = true;
  bool room = true;
  bool empty = true;  // the output has gone out
  bool modem = true;
  int flowControl = -1;
  int inits = 0;
  int deinits = 0;
  int waitSents = 0;
  int dtrDrops = 0;  // times DTR was lowered
  // Called on every DTR change with the new state (a test drops the carrier here).
  std::function<void(bool raised)> onDtr;

 private:
  Clock& clock_;
  std::string sent_;
  std::string input_;
};

}  // namespace kivo
