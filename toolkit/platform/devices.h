// The devices of a call, set up from the environment once the drop files have told whether the
// call is local (baud 0) or remote:
//   - local call: no line; the keyboard and the mirror are the door's own terminal (stdin and
//     stdout), in raw mode for the call;
//   - remote call: the socket DOOR32.SYS names, else the line named by KIVO_LINE (stdio, fd:N,
//     telnet:fd:N, telnet or a device path; see toolkit/platform/open_line.h); the sysop's
//     keyboard and mirror on the terminal named by KIVO_CONSOLE, or none (headless).
#pragma once

#include <memory>

#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/platform/local_terminal.h"
#include "toolkit/toolkit.h"

namespace kivo {

class Devices {
 public:
  Devices() = default;
  ~Devices();  // gives the terminals back and unhooks the devices from the toolkit
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  Line* line() const { return line_.get(); }
  Keyboard* keyboard() const { return keyboard_.get(); }
  LocalTerminal* terminal() const { return terminal_.get(); }
  // The sysop's terminal of a remote call, -1 when there is none.
  int consoleFd() const { return consoleFd_; }

 private:
  friend void SetUpDevices(Toolkit& tk, Devices& devices);
  Toolkit* tk_ = nullptr;
  int consoleFd_ = -1;
  std::unique_ptr<Line> line_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<LocalTerminal> terminal_;
};

// Opens what tk.call asks for and hangs it into tk (line, keyboard, terminal). Call it after the
// drop files are read and before StartCall; a line that cannot be opened is left for StartCall's
// driver check to refuse.
void SetUpDevices(Toolkit& tk, Devices& devices);

}  // namespace kivo
