// linecheck [local]: a minimal door on the real devices. It starts a call (remote at 2400 bps on
// KIVO_LINE, or a local call on its own terminal), says READY, answers every key with a line
// "KEY <key>" and ends with q. Every other end (carrier loss, the time limit) takes the console's
// own path, and the exit status is the low 8 bits of the exit code.
#include <string>
#include <string_view>

#include "toolkit/console.h"
#include "toolkit/platform/devices.h"
#include "toolkit/start_call.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"

int main(int argc, char** argv) {
  using namespace kivo;
  bool local = argc > 1 && std::string_view(argv[1]) == "local";
  Toolkit tk(SystemClock());
  tk.call.baud = local ? 0 : 2400;
  tk.call.port = local ? -1 : 0;
  tk.call.userName = "Line Check";
  tk.call.minutesLeft = 60;
  tk.settings.doorName = "LINECHECK";
  tk.settings.dropFileRead = true;
  tk.settings.lastMinute = static_cast<std::uint16_t>(CurrentMinute(tk.clock));
  DetectMultitasker(tk);
  Devices devices;
  SetUpDevices(tk, devices);
  int code = RunDoor(tk, [&] {
    StartCall(tk);
    PutLine(tk, "READY");
    for (;;) {
      std::uint8_t key = GetKey(tk);
      if (key == 'q') break;
      PutLine(tk, std::string("KEY ") + static_cast<char>(key));
    }
    PutLine(tk, "BYE");
    tk.settings.exitCode = 0;
    EndCall(tk);
  });
  return code & 0xFF;
}
