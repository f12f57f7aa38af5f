// The door's screens: a plain file of the screen's name in the door's directory (so that the
// system operator can replace any screen), or else the entry of the screen library SCREENS.PAC.
// Names get ".ASC" in plain-text mode and ".ANS" otherwise.
#pragma once

#include <cstdint>
#include <string_view>

namespace kivo {

struct DoorContext;

// Shows the screen; a screen found nowhere shows nothing.
void ShowScreen(DoorContext& door, std::string_view name);

// The CRC-32 the shipped SCREENS.PAC has (built into the program).
std::uint32_t ExpectedScreenLibraryCrc();

// Start-up check of HomeDir + SCREENS.PAC against the built-in checksum (a missing file counts
// as 0): on a mismatch "<!> Screens.pac file is corrupt, exiting." locally, "<!> Screens.pac is
// corrupt" in the log, and the door ends with 5001.
void CheckScreenLibrary(DoorContext& door);

}  // namespace kivo
