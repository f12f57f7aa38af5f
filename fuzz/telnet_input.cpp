// The telnet input layer: the input is what a caller sends on a raw telnet socket, in pieces.
// The first byte of each piece (after the separator) picks what the door does before the piece
// arrives: nothing, start a transfer (BINARY asked for), end it, or send a screen with IAC and
// CR bytes. The caller's bytes and the answers are taken as the line takes them; neither may
// grow beyond what the input explains.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "toolkit/platform/telnet_session.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TelnetSession session;
  session.Start();
  session.output().clear();
  static constexpr std::uint8_t kScreen[] = {'a', 0xFF, '\r', '\n', 0xFF, 0xFF, '\r', 0};
  for (std::string_view piece : fuzz::SplitParts(data, size, 16)) {
    if (piece.empty()) continue;
    switch (static_cast<std::uint8_t>(piece[0]) % 4) {
      case 1:
        session.RequestBinary();
        break;
      case 2:
        session.RestoreModes();
        break;
      case 3:
        session.Send(kScreen, sizeof kScreen);
        break;
      default:
        break;
    }
    piece.remove_prefix(1);
    session.output().clear();
    session.Receive(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    // Keys never outnumber the bytes that carried them; each command gets one answer at most.
    if (session.input().size() > piece.size()) std::abort();
    if (session.output().size() > 3 * piece.size() + 16) std::abort();
    session.input().clear();
  }
  return 0;
}
