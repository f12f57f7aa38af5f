// The one way out of the door. TerminateDoor and fatal I/O faults never return to their caller:
// they unwind with a dedicated exception that only RunDoor (each program's main, and tests)
// catches. RunDoor then runs the end procedure in force exactly once.
#pragma once

#include <cstdint>
#include <functional>

namespace kivo {

struct Toolkit;

// Thrown by TerminateDoor.
struct DoorExit {
  int code;
};

// Thrown on a read or write error after a successful open (the classic run-time fault codes:
// 100 read error, 101 write error, 103 file not open, 106 invalid number).
struct IoFault {
  int code;
  std::uintptr_t address;  // code address of the fault, for the report
};

namespace faultcode {
inline constexpr int kReadError = 100;
inline constexpr int kWriteError = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kInvalidNumber = 106;
}  // namespace faultcode

// Sets exitCode := code and ends the door through the end procedure in force.
[[noreturn]] void TerminateDoor(Toolkit& tk, int code);

// Ends the program with a run-time fault.
[[noreturn]] void RaiseIoFault(int code);

// What RunDoor does with a fault that escapes the body: it is handed the fault code and
// address (an IoFault, or 0 address for another escaped exception) before the process ends.
using FaultReporter = std::function<void(int code, std::uintptr_t address)>;

// Runs body. A DoorExit runs the exitHook in force once (cleared first, so that a TerminateDoor
// inside the hook ends at once) and yields exitCode; an IoFault yields its fault code after the
// reporter ran. Returns the full exit code; the process passes on its low 8 bits.
int RunDoor(Toolkit& tk, const std::function<void()>& body, const FaultReporter& reporter = {});

}  // namespace kivo
