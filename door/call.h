// The call itself, once the configuration is loaded: the screen library check, the start of
// the call on the line, the caller's record and pointers, the run mode, and the end of the call.
#pragma once

#include <string>

namespace kivo {

struct DoorContext;

// Start-up steps 12 to 25: the screen library check, the start of the call on the line, the log
// lines, banner and title screen, the work directory, the caller's record and pointers, the run
// mode and the end of the call. Every way out ends through the end procedure in force:
// StartupFailureHook up to the work directory, CallCleanupHook from then on.
void RunCall(DoorContext& door);

// The end procedure of the call: the caller's record saved, the Hudson base closed, the work
// directory removed (from the start directory), the area file closed, the drop file written
// back and the local screen cleared. The door then ends with the exit code.
void CallCleanupHook(DoorContext& door, int code);
// The log line of the end of a call: how it ended (by the exit code in force), its length and
// the messages packed and posted, for example
// "End of call, carrier lost, after 12:05, 120 messages packed, 3 posted".
std::string CallEndLine(DoorContext& door);

// Makes the work directory afresh (whatever stood under its name is removed first, a link
// unlinked), private to the door's user and marked with the node as the door's own, and enters
// it; false when that fails. The current directory must be the start directory.
bool EnterWorkDirectory(DoorContext& door);

// Removes the marked work directories of this node that calls killed before their end left in
// the current (start) directory; those of other nodes stay.
void RemoveLeftoverWorkDirectories(DoorContext& door);

// Empties the work directory during the call: out of it (into the start directory), removed,
// made again and entered; false when that fails.
bool RecreateWorkDirectory(DoorContext& door);

// Tells the caller and the log that the work directory could not be made, and waits for space.
void WorkDirectoryFailed(DoorContext& door);

}  // namespace kivo
