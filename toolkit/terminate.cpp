/*
 * Ends the door by exceptions that unwind to RunDoor, which turns them into an exit code.
 */
#include "toolkit/terminate.h"

#include <exception>

#include "toolkit/toolkit.h"

namespace kivo {

void TerminateDoor(Toolkit& tk, int code) {
  tk.settings.exitCode = static_cast<std::int16_t>(code);
  throw DoorExit{code};
}

// Kept out of line so that the return address lies in the code that raised the fault.
[[gnu::noinline]] void RaiseIoFault(int code) {
  throw IoFault{code, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))};
}

int RunDoor(Toolkit& tk, const std::function<void()>& body, const FaultReporter& reporter) {
  auto report = [&](int code, std::uintptr_t address) {
    if (reporter) {
      // A reporter that throws must not replace the fault code.
      try {
        reporter(code, address);
      } catch (...) {
      }
    }
    return code;
  };
  try {
    // Two try levels are needed because a DoorExit thrown by the hook leaves the inner handler and
    // can be caught only by the outer one.
    try {
      body();
      return static_cast<std::uint16_t>(tk.settings.exitCode);
    } catch (const DoorExit& e) {
      auto hook = std::move(tk.settings.exitHook);
      tk.settings.exitHook = nullptr;
      if (hook) hook(e.code);
      return static_cast<std::uint16_t>(tk.settings.exitCode);
    }
  } catch (const DoorExit&) {
    // TerminateDoor inside the end procedure: it has set the code.
    return static_cast<std::uint16_t>(tk.settings.exitCode);
  } catch (const IoFault& f) {
    return report(f.code, f.address);
  } catch (const std::exception&) {
    // An unexpected fault: reported like the classic "invalid operation".
    return report(207, 0);
  }
}

}  // namespace kivo
