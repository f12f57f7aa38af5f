// The start of a call: the status window, the toolkit banner, the drop file named on the command
// line (unless the door read its own), the status prefix, the line's driver checks and flow
// control, the status line and the optional RIP request.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/toolkit.h"

namespace kivo {

// Begins the call. firstArgument is the program's first command-line argument (looked at only
// when dropFileRead is off). Ends the door with 1004 (no drop file named), 1002 (no usable
// line) or 1003 (driver too old) after the message and a 3-second wait.
void StartCall(Toolkit& tk, std::string_view firstArgument = {});

// Clears the local window and shows the toolkit's banner there (locally only).
void ShowToolkitBanner(Toolkit& tk);

// The left part of the status line: node, caller, rate, door name, cut to 60 characters.
std::string StatusPrefix(const CallRecord& call, const DoorSettings& settings);

}  // namespace kivo
