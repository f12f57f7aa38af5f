/*
 * Connects a toolkit to the terminal or line of one call and undoes this at the end. The Devices
 * object owns what SetUpDevices creates and lends the toolkit plain pointers, so the toolkit must
 * outlive it.
 */
#include "toolkit/platform/devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "toolkit/caller_line.h"
#include "toolkit/platform/open_line.h"

namespace kivo {

Devices::~Devices() {
  if (tk_) {
    // A pointer that has since been replaced by another device is left alone.
    if (tk_->line == line_.get()) tk_->line = nullptr;
    if (tk_->keyboard == keyboard_.get()) tk_->keyboard = nullptr;
    if (tk_->terminal == terminal_.get()) tk_->terminal = nullptr;
  }
  terminal_.reset();
  keyboard_.reset();
  line_.reset();
  // Closed last, once the terminal and keyboard built on this descriptor are gone.
  if (consoleFd_ >= 0) ::close(consoleFd_);
}

void SetUpDevices(Toolkit& tk, Devices& devices) {
  devices.tk_ = &tk;
  CatchHangupSignal();
  if (tk.call.baud == 0) {
    // The door's own terminal: keys from stdin, the mirror on stdout.
    auto mode = std::make_unique<RawTerminalMode>(0);
    devices.keyboard_ = std::make_unique<TerminalKeyboard>(tk.clock, 0);
    devices.terminal_ =
        std::make_unique<LocalTerminal>(tk.screen, 1, std::move(mode), ::isatty(1) != 0);
  } else {
    devices.line_ = OpenLine(tk.clock, CallerLineSetting(tk.call));
    const char* console = std::getenv("KIVO_CONSOLE");
    if (console && *console) {
      int fd = ::open(console, O_RDWR | O_NOCTTY | O_CLOEXEC);
      // A console that cannot be opened is no error: keyboard and terminal stay null and the call
      // goes on without them.
      if (fd >= 0) {
        devices.consoleFd_ = fd;
        auto mode = std::make_unique<RawTerminalMode>(fd);
        devices.keyboard_ = std::make_unique<TerminalKeyboard>(tk.clock, fd);
        devices.terminal_ = std::make_unique<LocalTerminal>(tk.screen, fd, std::move(mode), true);
      }
    }
  }
  tk.line = devices.line_.get();
  tk.keyboard = devices.keyboard_.get();
  tk.terminal = devices.terminal_.get();
}

}  // namespace kivo
