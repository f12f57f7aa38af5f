// The start of kivo: the process-wide values (HomeDir, WorkDir, DoorMode), the end procedure of
// the start-up, the report of a run-time fault, and the start-up steps up to the loaded
// configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/platform/clock.h"
#include "toolkit/platform/devices.h"

namespace kivo {

struct DoorContext;
struct Toolkit;

inline constexpr std::string_view kDoorName = "KIVO 1.6";
inline constexpr std::string_view kDoorVersion = "1.6";

// The door's directory, ending in a separator: KIVO_HOME when set (a relative name taken from
// the current directory), otherwise the directory of the running program. The spelling is kept
// as the system has it.
std::string FindHomeDir();
// True for a non-empty path that starts neither with a separator nor with a drive letter.
bool IsRelative(std::string_view path);
// "$" and the seconds since midnight, without leading zeros.
std::string WorkDirName(Clock& clock);
// The second character of the first argument, upper-cased; 0 without one.
char DoorModeFrom(int argc, const char* const* argv);

// The door's command line: --dropfile PATH (or --dropfile=PATH) anywhere names the drop file or
// its folder; the mode comes from the first of the other arguments.
struct DoorArguments {
  char mode = 0;
  std::optional<std::string> dropFile;
  bool dropFileMissing = false;  // --dropfile without a path (or with an empty one)
};
DoorArguments ParseDoorArguments(int argc, const char* const* argv);

// The end procedure of the start-up: logs "<!> Fatal error loading startup files"; the door
// then ends with the exit code. Before a local terminal is attached, what the local screen
// shows is also written to standard error, so that a system operator who started the door by
// hand sees why it stopped.
void StartupFailureHook(DoorContext& door, int code);

// The three log lines of a run-time fault: "<!> Runtime error detected", "    VER: 1.6" and
// "    ERR: #ccc at SSSS:OOOO" (segment and offset: the high and low 16 bits of the low 32
// bits of the code address).
void RuntimeFaultReport(Toolkit& tk, int code, std::uintptr_t address);
std::string FaultLine(int code, std::uintptr_t address);

// A fatal signal (a bad memory access, an illegal instruction, an arithmetic fault, an abort)
// is reported like a run-time fault and ends the process with its fault code.
void InstallFatalSignalHandlers(Toolkit& tk);
int FaultCodeOfSignal(int signal);

// Start-up steps 1 to 11: process-wide values, toolkit, end procedure, the drop files, the
// configuration, and the settings taken from it. A failure ends the door through
// StartupFailureHook.
//
// The drop files are those --dropfile or else KIVO_DROPFILE names (FindDropFiles), by default
// DOOR.SYS and EXITINFO.BBS (or DOOR32.SYS) in the current folder. When they are in another
// folder, the door moves there once they are read: that folder is the node's, where the work
// directory is made, as when the board starts the door beside its drop files. A relative RA
// keeps meaning the folder the door was started in.
// devices: set up once the drop files tell a local from a remote call (none: headless, as in
// tests).
void StartDoor(DoorContext& door, int argc, const char* const* argv, Devices* devices = nullptr);

}  // namespace kivo
