// The toolkit's context: the single instances of one run of the door (clock, local screen, call
// record, settings, line, keyboard). main builds it; a test builds its own with a fake clock, an
// in-memory line and the in-memory screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/call_record.h"
#include "toolkit/local_screen.h"
#include "toolkit/platform/clock.h"
#include "toolkit/protocol_input.h"

namespace kivo {

class Line;
class Keyboard;
class LocalTerminal;

// Where LogLine writes and what it lets through.
struct LogSettings {
  std::string path = "QWKERROR.LOG";
  char level = 0;          // 0 until the configuration is read: only level C is written
  bool longStyle = false;  // "> DD-Mon HH:MM:SS QDnn" headers
};

struct Toolkit {
  explicit Toolkit(Clock& c) : clock(c) {}
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  Clock& clock;
  LocalScreen screen;
  CallRecord call;
  DoorSettings settings;
  LogSettings log;
  Line* line = nullptr;               // the caller's connection (none in a local call)
  Keyboard* keyboard = nullptr;       // the sysop's keys (none when headless)
  LocalTerminal* terminal = nullptr;  // paints the screen (none when headless)

  // Child programs: the command interpreter, looked up at the first run and kept (an empty path
  // when there is none), and the progress report called just before a child starts (kind,
  // swap method, program, arguments); a non-zero answer stops the start with that result.
  // Unset, the toolkit's own report runs.
  struct Shell {
    bool searched = false;
    std::string path;
    std::string options;
  } shell;
  std::function<int(Toolkit&, int kind, int method, const std::string& program,
                    const std::string& arguments)>
      execProgress;

  // What the call is doing, for the log line of a lost carrier (toolkit/call_activity.h).
  std::string activity;

  // The console's own state (toolkit/console.cpp).
  struct ConsoleState {
    bool ending = false;  // the call is being ended: supervision stands still
    // Kilobytes the system can still give, for the status line; unset: the host's figure.
    std::function<std::uint32_t()> freeMemoryKb;
    // The last figure read and when (monotonic ms): the status line is redrawn for every
    // packed message, so the figure is read again at most once a second.
    bool memoryKnown = false;
    std::int64_t memoryReadMs = 0;
    std::uint32_t memoryKb = 0;
  } console;

  // The caller's input after a transfer: what the caller's transfer program still sends is
  // kept from the prompts (SettleLine arms it).
  ProtocolInputFilter protocolInput;
};

}  // namespace kivo
