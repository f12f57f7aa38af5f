// The toolkit's start: every call-record and settings default in place before a drop file is
// read.
#pragma once

namespace kivo {

struct Toolkit;

// Sets the DoorSettings defaults and the CallRecord start values (baud 0, graphics Ansi, node 0,
// userName "Unknown", minutesLeft 15, no drop file, exitCode 0), records the current minute and
// detects the multitasking host.
void InitToolkit(Toolkit& tk);

}  // namespace kivo
