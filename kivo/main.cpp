// kivo: the offline-mail door, started by the board for one caller.
//
//   kivo [-D | -U | anything else]    download and end, upload and end, or the main menu
//
// The exit code reaches the board as its low 8 bits.
#include <cstdint>
#include <exception>

#include "door/call.h"
#include "door/door_context.h"
#include "door/main_menu.h"
#include "door/program_info.h"
#include "door/startup.h"
#include "packet/download_flow.h"
#include "reply/upload_flow.h"
#include "toolkit/platform/clock.h"
#include "toolkit/platform/line.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
  // Answered before anything else: no file is touched, no call started.
  if (auto answered = kivo::AnswerInfoOption(argc, argv, "kivo", kivo::kDoorUsage))
    return *answered;
  kivo::RealClock clock;
  kivo::Toolkit tk(clock);
  kivo::DoorContext door(tk);
  kivo::Devices devices;
  // The run modes that are built; an empty slot tells the caller the mode is not available.
  door.downloadFlow = [](kivo::DoorContext& d) { kivo::DownloadFlow(d); };
  door.uploadFlow = [](kivo::DoorContext& d) { kivo::UploadFlow(d); };
  door.mainMenu = [](kivo::DoorContext& d) { kivo::MainMenu(d, kivo::Logoff); };
  kivo::CatchHangupSignal();
  kivo::InstallFatalSignalHandlers(tk);
  int code = 0;
  try {
    code = kivo::RunDoor(
        tk,
        [&] {
          kivo::StartDoor(door, argc, argv, &devices);
          kivo::RunCall(door);
        },
        [&](int fault, std::uintptr_t address) { kivo::RuntimeFaultReport(tk, fault, address); });
  } catch (...) {
    // Not even an exception the toolkit knows: reported as an invalid operation.
    kivo::RuntimeFaultReport(tk, 207, 0);
    code = 207;
  }
  return code & 0xFF;
}
