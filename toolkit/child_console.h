// The console around a child program: where its standard streams go (the caller's line for the
// transfer protocols, the local console for everything else), the local screen prepared for it
// and put back afterwards, and the line re-armed.
#pragma once

#include <termios.h>

#include <memory>

#include "toolkit/external.h"
#include "toolkit/platform/transfer_relay.h"

namespace kivo {

struct LocalCursor {
  int column = 1;
  int row = 1;
};

// Before the child: the descriptors it gets for the side, and the local terminal handed over.
struct ChildConsole {
  ChildStreams streams;
  int opened = -1;         // the line's device opened for the child, closed afterwards
  int openedConsole = -1;  // the sysop's console opened for the child, closed afterwards
  // The local terminal's own (raw) mode, put back after an interactive child had it cooked.
  int modeFd = -1;
  termios savedMode{};
  // A transfer program on a line that relays them: its own connection, which the door relays
  // while it runs (RunWithConsole).
  std::unique_ptr<TransferRelay> relay;
};
ChildConsole PrepareChildConsole(Toolkit& tk, ChildSide side);
void FinishChildConsole(Toolkit& tk, ChildSide side, ChildConsole& console);
// Runs the child with its console: behind the relay (the line readied for the transfer and put
// back afterwards) when the console has one, else as it is.
std::uint16_t RunWithConsole(Toolkit& tk, const std::string& hostProgram,
                             const std::vector<std::string>& argv, const Redirections& redirections,
                             ChildConsole& console, const ChildLimits& limits);

LocalCursor SaveLocalCursor(Toolkit& tk);
// Local attribute 7, the window the full 25 rows, cleared.
void PrepareLocalForChild(Toolkit& tk);
// The window rows 1-24 and the cursor back where it was.
void RestoreLocalAfterChild(Toolkit& tk, LocalCursor cursor);
// Flow control as the connect rate wants it: XON/XOFF below 9600, CTS/RTS from 9600 up.
void RearmLine(Toolkit& tk);

}  // namespace kivo
