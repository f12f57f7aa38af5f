#include "toolkit/child_console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "toolkit/caller_line.h"
#include "toolkit/console.h"
#include "toolkit/platform/line.h"
#include "toolkit/platform/local_terminal.h"

namespace kivo {
namespace {

// The sysop's terminal: the door's own in a local call, KIVO_CONSOLE in a remote one (opened
// for the child), or none.
int LocalConsoleFd(Toolkit& tk, int& opened) {
  if (tk.call.baud == 0) return isatty(0) ? 0 : -1;
  const char* console = std::getenv("KIVO_CONSOLE");
  if (console == nullptr || *console == '\0') return -1;
  opened = open(console, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return opened;
}

// The caller's line as the door's own line found it (a device is opened again for the child).
bool CallerLineFds(Toolkit& tk, int& in, int& out, int& opened) {
  if (tk.line == nullptr || tk.call.baud == 0) return false;
  bool own = false;
  if (!LineDescriptors(CallerLineSetting(tk.call), in, out, own)) return false;
  if (own) opened = in;
  return true;
}

}  // namespace

ChildConsole PrepareChildConsole(Toolkit& tk, ChildSide side) {
  ChildConsole c;
  SerialWaitSent(tk);
  // The terminal shows the prepared screen before the child writes over it.
  if (tk.terminal != nullptr) tk.terminal->Paint();
  if (side == ChildSide::CallerLine && tk.line != nullptr && tk.call.baud != 0 &&
      tk.line->RelaysTransfers()) {
    auto relay = std::make_unique<TransferRelay>();
    if (relay->Open()) {
      c.streams.in = c.streams.out = relay->programEnd();
      c.relay = std::move(relay);
    }
    c.streams.err = LocalConsoleFd(tk, c.openedConsole);
    return c;
  }
  if (side == ChildSide::CallerLine) {
    int in = -1, out = -1;
    if (CallerLineFds(tk, in, out, c.opened)) {
      c.streams.in = in;
      c.streams.out = out;
    }
    // The child's messages go to the sysop's console, never onto the caller's line.
    c.streams.err = LocalConsoleFd(tk, c.openedConsole);
    return c;
  }
  int fd = LocalConsoleFd(tk, c.openedConsole);
  c.streams = tk.call.baud == 0 && fd == 0 ? ChildStreams{0, 1, 2} : ChildStreams{fd, fd, fd};
  if (fd >= 0 && isatty(fd)) {
    termios mode{};
    if (tcgetattr(fd, &mode) == 0) {
      c.savedMode = mode;
      c.modeFd = fd;
      termios cooked = mode;
      cooked.c_iflag |= ICRNL | IXON;
      cooked.c_oflag |= OPOST | ONLCR;
      cooked.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
      tcsetattr(fd, TCSADRAIN, &cooked);
    }
  }
  return c;
}

void FinishChildConsole(Toolkit& tk, ChildSide, ChildConsole& console) {
  // The child wrote on the terminal behind the painter's back: the next paint draws the whole
  // screen again.
  if (tk.terminal != nullptr && (console.streams.out >= 0 || console.streams.err >= 0)) {
    tk.terminal->Invalidate();
  }
  if (console.modeFd >= 0) tcsetattr(console.modeFd, TCSADRAIN, &console.savedMode);
  console.modeFd = -1;
  for (int* fd : {&console.opened, &console.openedConsole}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::uint16_t RunWithConsole(Toolkit& tk, const std::string& hostProgram,
                             const std::vector<std::string>& argv, const Redirections& redirections,
                             ChildConsole& console, const ChildLimits& limits) {
  if (!console.relay) {
    return RunChildProcess(hostProgram, argv, redirections, console.streams, limits);
  }
  Line& line = *tk.line;
  line.BeginTransfer();
  const std::uint16_t result =
      RunChildProcess(hostProgram, argv, redirections, console.streams, limits,
                      [&](pid_t pid) { console.relay->Run(line, pid); });
  line.EndTransfer();
  console.relay.reset();
  return result;
}

LocalCursor SaveLocalCursor(Toolkit& tk) {
  return LocalCursor{tk.screen.cursorColumn(), tk.screen.cursorRow()};
}

void PrepareLocalForChild(Toolkit& tk) {
  tk.screen.SetAttribute(0x07);
  tk.screen.SetWindow(1, LocalScreen::kRows);
  tk.screen.ClearWindow();
}

void RestoreLocalAfterChild(Toolkit& tk, LocalCursor cursor) {
  tk.screen.SetWindow(1, LocalScreen::kRows - 1);
  tk.screen.MoveTo(cursor.column, cursor.row);
}

void RearmLine(Toolkit& tk) {
  if (tk.line == nullptr || tk.call.baud == 0) return;
  tk.line->SerialFlowControl(tk.call.baud < 9600 ? flowcontrol::kXonXoff : flowcontrol::kCtsRts);
}

}  // namespace kivo
