// The call itself, once the configuration is loaded: the screen library check, the start of
// the call on the line, the caller's record and pointers, the run mode, and the end of the call.
#pragma once

namespace kivo {

struct DoorContext;

// Runs the call to its end; every way out ends through the end procedure in force.
void RunCall(DoorContext& door);

}  // namespace kivo
