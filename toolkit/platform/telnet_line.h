// The caller's line on a raw telnet socket (KIVO_LINE=telnet:fd:N, or telnet on the drop file's
// socket): the socket's bytes go through the telnet protocol (toolkit/platform/telnet_session.h)
// both ways, for the door's screens and keys as for the transfer programs behind the relay.
// Carrier is the socket; dropping DTR shuts it down.
#pragma once

#include <memory>

#include "toolkit/platform/line.h"
#include "toolkit/platform/telnet_session.h"

namespace kivo {

class TelnetLine : public Line {
 public:
  // How long a transfer waits for the caller to agree to BINARY before it starts anyway.
  static constexpr int kBinaryWaitMs = 2000;
  // The caller's bytes and the raw output kept at most before the socket is read again.
  static constexpr std::size_t kMostBuffered = 65536;

  // The socket; closeOnEnd closes it when the line is destroyed.
  TelnetLine(Clock& clock, int socket, bool closeOnEnd);

  SerialInitAnswer SerialInit() override;
  void SerialDeinit() override { raw_.SerialDeinit(); }
  std::uint16_t SerialStatus() override;
  void SerialSend(std::uint8_t byte) override { SendBytes(&byte, 1); }
  std::uint8_t SerialReceive() override;
  void SerialSetDtr(bool raise) override { raw_.SerialSetDtr(raise); }
  void SerialWaitSent() override { raw_.SerialWaitSent(); }
  void SerialFlowControl(std::uint8_t mode) override { raw_.SerialFlowControl(mode); }

  bool DtrHangsUp() const override { return true; }
  void Flush() override { raw_.Flush(); }
  int WaitDescriptors(pollfd* fds, int max) override { return raw_.WaitDescriptors(fds, max); }
  bool DataBuffered() const override { return taken_ < session_.input().size(); }
  std::size_t ReceiveSome(std::uint8_t* buffer, std::size_t max) override;
  void SendBytes(const std::uint8_t* data, std::size_t size) override;
  std::size_t Queued() const override { return raw_.Queued(); }
  bool RelaysTransfers() const override { return true; }
  void BeginTransfer() override;
  void EndTransfer() override;

  // Whether the socket was usable (a closed or non-socket descriptor is not).
  bool usable() const { return usable_; }
  TelnetSession& session() { return session_; }

 private:
  // Reads what the socket holds into the session while there is room, and sends its answers.
  void Pump();
  void SendAnswers();
  bool Carrier();

  Clock& clock_;
  PosixLine raw_;
  TelnetSession session_;
  std::size_t taken_ = 0;  // the part of session_.input() already handed to the door
  bool started_ = false;
  bool usable_ = false;
};

}  // namespace kivo
