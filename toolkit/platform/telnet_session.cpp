#include "toolkit/platform/telnet_session.h"

#include <libtelnet.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kivo {
namespace {

// What the door agrees to: us = TELNET_WILL lets the caller switch the option on at the door's
// side (DO), him = TELNET_DO lets the caller switch it on at its own side (WILL).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetSession::TelnetSession() {
  telnet_ = telnet_init(kOptions, &TelnetSession::OnEvent, 0, this);
}

TelnetSession::~TelnetSession() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetSession::Start() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
}

void TelnetSession::Receive(const std::uint8_t* data, std::size_t size) {
  char slice[kSlice];
  while (size > 0 && !broken_) {
    const std::size_t n = std::min(size, kSlice);
    std::memcpy(slice, data, n);
    GuardCompression(slice, n);
    telnet_recv(telnet_, slice, n);
    data += n;
    size -= n;
  }
}

// libtelnet starts inflating the caller's stream at IAC SB COMPRESS2 (which only a server may
// send), and a damaged stream then makes it use the zlib state it has just freed. The option
// byte of every such subnegotiation becomes one that nobody knows, which libtelnet passes on
// and the session ignores. The scan follows libtelnet's reading of IAC sequences: an escaped
// IAC is data, the byte after a negotiation command is its option.
void TelnetSession::GuardCompression(char* data, std::size_t size) {
  constexpr char kUnknownOption = '\x8f';
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<std::uint8_t>(data[i]);
    switch (guard_) {
      case Guard::Data:
        if (b == TELNET_IAC) guard_ = Guard::Iac;
        break;
      case Guard::Iac:
        guard_ = b == TELNET_SB                         ? Guard::SubOption
                 : b >= TELNET_WILL && b <= TELNET_DONT ? Guard::Option
                                                        : Guard::Data;
        break;
      case Guard::SubOption:
        if (b == TELNET_TELOPT_COMPRESS2) data[i] = kUnknownOption;
        guard_ = Guard::Data;
        break;
      case Guard::Option:
        guard_ = Guard::Data;
        break;
    }
  }
}

void TelnetSession::Send(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  if (doorBinary_) {
    telnet_send(telnet_, text, size);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] != '\r') continue;
    telnet_send(telnet_, text + start, i - start);
    static constexpr char kCrNul[2] = {'\r', '\0'};
    telnet_send(telnet_, kCrNul, 2);
    start = i + 1;
  }
  if (start < size) telnet_send(telnet_, text + start, size - start);
}

void TelnetSession::RequestBinary() {
  doorBinaryBefore_ = doorBinary_;
  callerBinaryBefore_ = callerBinary_;
  awaitingDoorBinary_ = !doorBinary_;
  awaitingCallerBinary_ = !callerBinary_;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetSession::RestoreModes() {
  awaitingDoorBinary_ = awaitingCallerBinary_ = false;
  // Each side leaves BINARY with the door's WONT and DONT (the answers need not be waited for).
  if (!doorBinaryBefore_) {
    telnet_negotiate(telnet_, TELNET_WONT, TELNET_TELOPT_BINARY);
    doorBinary_ = false;
  }
  if (!callerBinaryBefore_) {
    telnet_negotiate(telnet_, TELNET_DONT, TELNET_TELOPT_BINARY);
    callerBinary_ = false;
  }
}

void TelnetSession::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetSession*>(self)->Event(*event);
}

void TelnetSession::Event(telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA:
      Data(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_SEND:
      // Once broken, nothing is answered: the caller's compressed stream could carry any number
      // of requests.
      if (!broken_) output_.append(event.data.buffer, event.data.size);
      break;
    // libtelnet tells when an option goes on, and when the caller turns one off itself; a
    // refusal of the door's request changes nothing and tells nothing.
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) {
        callerBinary_ = true;
        awaitingCallerBinary_ = false;
      }
      break;
    case TELNET_EV_WONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) callerBinary_ = false;
      break;
    case TELNET_EV_DO:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) {
        doorBinary_ = true;
        awaitingDoorBinary_ = false;
      }
      break;
    case TELNET_EV_DONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) doorBinary_ = false;
      break;
    case TELNET_EV_WARNING:
      // A subnegotiation longer than libtelnet keeps: the rest of it, up to its IAC SE, would
      // come as data.
      if (event.error.msg != nullptr && std::strstr(event.error.msg, "buffer size") != nullptr) {
        inLongSubnegotiation_ = true;
      }
      break;
    case TELNET_EV_IAC:
      if (event.iac.cmd == TELNET_SE) inLongSubnegotiation_ = false;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(event.sub.buffer);
        columns_ = b[0] << 8 | b[1];
        rows_ = b[2] << 8 | b[3];
      }
      break;
    case TELNET_EV_COMPRESS:
      if (event.compress.state != 0) broken_ = true;
      break;
    default:
      break;  // other commands, warnings: nothing to do
  }
}

void TelnetSession::Data(const char* data, std::size_t size) {
  if (broken_ || inLongSubnegotiation_) return;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (afterCr_) {
      afterCr_ = false;
      if (!callerBinary_ && (c == '\n' || c == '\0')) continue;
    }
    if (input_.size() >= kMostInput) continue;
    input_.push_back(c);
    afterCr_ = c == '\r' && !callerBinary_;
  }
}

}  // namespace kivo
