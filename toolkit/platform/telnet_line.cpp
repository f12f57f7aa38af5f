#include "toolkit/platform/telnet_line.h"

#include <poll.h>

#include <algorithm>

#include "toolkit/platform/open_line.h"

namespace kivo {
TelnetLine::TelnetLine(Clock& clock, int socket, bool closeOnEnd)
    : clock_(clock), raw_(clock, socket, socket, closeOnEnd), usable_(IsOpenSocket(socket)) {}

SerialInitAnswer TelnetLine::SerialInit() {
  if (!usable_) return {};
  const SerialInitAnswer answer = raw_.SerialInit();
  if (answer.signature == kSerialSignature && !started_) {
    started_ = true;
    session_.Start();
    SendAnswers();
    raw_.Flush();
  }
  return answer;
}

bool TelnetLine::Carrier() {
  return usable_ && !session_.broken() && raw_.carrier();
}

void TelnetLine::SendAnswers() {
  std::string& out = session_.output();
  if (out.empty()) return;
  raw_.SendBytes(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
  out.clear();
}

void TelnetLine::Pump() {
  if (!usable_) return;
  std::string& in = session_.input();
  if (taken_ > 0 && (taken_ == in.size() || taken_ >= TelnetSession::kSlice)) {
    in.erase(0, taken_);
    taken_ = 0;
  }
  // Room first: while the door has not taken the caller's bytes, or the caller does not read
  // what is owed to it (answers included), the socket is left to fill up.
  std::uint8_t buffer[TelnetSession::kSlice];
  while (in.size() < kMostBuffered && raw_.Queued() < kMostBuffered && !session_.broken()) {
    const std::size_t n = raw_.ReceiveSome(buffer, sizeof buffer);
    if (n == 0) break;
    session_.Receive(buffer, n);
    SendAnswers();
  }
}

std::uint16_t TelnetLine::SerialStatus() {
  std::uint16_t status = raw_.SerialStatus();
  // What the socket holds is not yet the caller's bytes: only what came through the session
  // (the pump takes all the socket holds, and sees a hang-up as it reads).
  Pump();
  status &= static_cast<std::uint16_t>(~linestatus::kDataWaiting);
  if (DataBuffered()) status |= linestatus::kDataWaiting;
  if (!Carrier()) status &= static_cast<std::uint16_t>(~linestatus::kCarrier);
  return status;
}

std::uint8_t TelnetLine::SerialReceive() {
  for (;;) {
    Pump();
    if (DataBuffered()) return static_cast<std::uint8_t>(session_.input()[taken_++]);
    if ((SerialStatus() & linestatus::kCarrier) == 0) return 0;
    if (DataBuffered()) continue;
    raw_.Flush();
    pollfd fds[2];
    const int n = raw_.WaitDescriptors(fds, 2);
    clock_.WaitReady(fds, n, 100);
  }
}

std::size_t TelnetLine::ReceiveSome(std::uint8_t* buffer, std::size_t max) {
  Pump();
  const std::string& in = session_.input();
  const std::size_t n = std::min(max, in.size() - taken_);
  std::copy_n(in.data() + taken_, n, buffer);
  taken_ += n;
  return n;
}

void TelnetLine::SendBytes(const std::uint8_t* data, std::size_t size) {
  if (!usable_) return;
  session_.Send(data, size);
  SendAnswers();
}

void TelnetLine::BeginTransfer() {
  session_.RequestBinary();
  SendAnswers();
  raw_.Flush();
  // The caller's answers decide how the program's first bytes go; what the caller sends
  // meanwhile (its receiver's first frame) stays for the program.
  const std::int64_t end = clock_.MonotonicMs() + kBinaryWaitMs;
  while (!session_.BinaryAgreed() && Carrier() && clock_.MonotonicMs() < end) {
    pollfd fds[2];
    const int n = raw_.WaitDescriptors(fds, 2);
    clock_.WaitReady(fds, n, 20);
    raw_.SerialStatus();
    Pump();
  }
}

void TelnetLine::EndTransfer() {
  session_.RestoreModes();
  SendAnswers();
  raw_.Flush();
}

}  // namespace kivo
