// kivocfg board: the door's view of a board that is not RemoteAccess. From the tosser's
// configuration (crashmail.prefs) and a description of the board's areas (the [board],
// [group N] and [area N] sections of mkboard's description), it writes the three files the
// door reads in the board's directory: CONFIG.RA (name, sysop, addresses, origin, paths),
// MESSAGES.RA and MGROUPS.RA. It never opens a message base.
//
// Area numbers stay put across runs: an area of the tosser whose JAM base MESSAGES.RA already
// names keeps its number, a new one comes after the highest record, and the record of an area
// that is gone stays in the file unused, so callers' selections (kept by area number) still
// mean the same areas. Each file is replaced whole, through a scratch file and a rename.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kivo::cfgtool {

extern const char* const kBoardUsage;

// Runs "kivocfg board" on the arguments after "board". Returns the exit code: 0 when the files
// are written, 1 after an error (reported on err; then nothing is written), 2 for arguments
// that do not read (the usage on err).
int RunBoardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kivo::cfgtool
