// Loading the door's configuration at start: KIVO.CFG from the door's directory, the board's
// CONFIG.RA from the directory in the RA environment variable, and the colours of KIVO.COL.
#pragma once

#include <string>
#include <string_view>

#include "door/config_ra.h"
#include "door/door_config.h"

namespace kivo {

struct DoorContext;

// Fills door.config, door.board, door.speedClass, door.tagFileSize and door.colours, and points
// the log at the configured log file. Ends the door when RA is not set (5000) or a
// configuration file cannot be opened (5001); a file shorter than its record is a read fault.
void LoadConfiguration(DoorContext& door);

// Brings a configuration of an older revision up to 2002, in memory: older than 1994 takes the
// board's name and sysop from CONFIG.RA; 1994 gets the tagline settings of 2001; 2001 the idle
// slice limit, format level and log switches of 2002.
void UpgradeConfiguration(DoorConfig& config, const BoardConfig& board);

// A door file named without a directory (KIVO.LOG, LOCAL) lives in the door's directory: the
// current directory during the call is the work directory, which is removed at the end.
std::string InHomeDir(std::string_view homeDir, std::string_view path);

}  // namespace kivo
