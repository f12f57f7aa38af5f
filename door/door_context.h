// The door's context: the single instances of one run of kivo that every part of the door reads
// and changes. main builds it after the toolkit; a test builds its own around a test toolkit.
//
// A plain struct: each part of the door adds the instances it owns (the caller's record, the
// area file, the message base, the staged pointers) as fields with default values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "door/colours.h"
#include "door/config_ra.h"
#include "door/door_config.h"
#include "door/door_user.h"
#include "door/last_read.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_base.h"
#include "toolkit/toolkit.h"

namespace kivo {

struct DoorContext {
  explicit DoorContext(Toolkit& toolkit) : tk(toolkit) {}
  DoorContext(const DoorContext&) = delete;
  DoorContext& operator=(const DoorContext&) = delete;

  Toolkit& tk;

  // KIVO.CFG as loaded: upgraded in memory, macros expanded, board values filled in.
  DoorConfig config;
  // The values taken from the board's CONFIG.RA.
  BoardConfig board;
  ColourTable colours = kBuiltInColours;
  // From the caller's connect rate (0 local .. 7 from 38400).
  std::uint8_t speedClass = 0;
  // Size of the tagline file, for the tagline picker (0 when taglines are off).
  std::uint32_t tagFileSize = 0;
  // A random number below bound for the tagline picker; unset, a generator seeded at random.
  std::function<std::uint32_t(std::uint32_t bound)> randomBelow;

  // HomeDir: the door's own directory, ending in a separator; every file of the door is opened
  // as homeDir + name.
  std::string homeDir;
  // WorkDir: the per-call work directory, "$" + seconds since midnight at start, relative to
  // the directory current at start.
  std::string workDir;
  // DoorMode: 'D' download, 'U' upload, anything else (0 with no argument) the main menu.
  char doorMode = 0;
  // The directory current when the door started (where WorkDir is made and the drop files are).
  std::string startDir;

  // The board's areas (MESSAGES.RA open for the call) and the Hudson base.
  AreaConfig areas;
  HudsonBase hudson;
  // The caller's record of USERS.DAT and the values of the call derived from it.
  CallerState caller;
  // The caller's last-read pointers, staged until CommitPointers.
  StagedPointers pointers;

  // The run modes, handed in by main (the door library does not know the packet and reply
  // code). A mode whose slot is empty tells the caller it is not available and ends the call.
  std::function<void(DoorContext&)> downloadFlow;
  std::function<void(DoorContext&)> uploadFlow;
  std::function<void(DoorContext&)> mainMenu;

  // For the log line at the end of the call: when it started (monotonic ms) and the messages
  // packed into packets and posted from replies.
  struct CallTotals {
    std::int64_t startMs = -1;
    std::uint32_t packed = 0;
    std::uint32_t posted = 0;
  } totals;
};

}  // namespace kivo
