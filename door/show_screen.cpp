/*
 * Sends a named screen to the caller and, at start-up, ends the door when the screen library fails
 * its checksum.
 */
#include "door/show_screen.h"

#include <string>

#include "door/door_context.h"
#include "door/screen_library_crc.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/screen_file.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"

namespace kivo {
namespace {

constexpr int kScreenLibraryCorrupt = 5001;

}  // namespace

void ShowScreen(DoorContext& door, std::string_view name) {
  std::string file =
      std::string(name) + (door.tk.call.graphics == GraphicsMode::Ascii ? ".ASC" : ".ANS");
  // The library is tried only when this send returns false. File names are appended directly, so
  // homeDir must already end in a separator: "/door/" and "-MAIN" give "/door/-MAIN.ANS".
  if (SendScreenFile(door.tk, door.homeDir + file, "*")) return;
  SendScreenFile(door.tk, door.homeDir + "SCREENS.PAC", file);
}

std::uint32_t ExpectedScreenLibraryCrc() {
  return kScreenLibraryCrc;
}

void CheckScreenLibrary(DoorContext& door) {
  if (FileCrc32(door.tk, door.homeDir + "SCREENS.PAC") == kScreenLibraryCrc) return;
  LocalWriteLine(door.tk, "<!> Screens.pac file is corrupt, exiting.");
  LogLine(door.tk, 'C', "<!> Screens.pac is corrupt");
  TerminateDoor(door.tk, kScreenLibraryCorrupt);
}

}  // namespace kivo
