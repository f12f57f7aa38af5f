// Writes a whole sample board from a description into a directory:
//
//   RA/            the board's system directory: CONFIG.RA, MESSAGES.RA, MGROUPS.RA,
//                  FGROUPS.RA, FILES.RA
//   RA/MSGBASE/    the Hudson message base
//   RA/JAM/...     JAM bases (as the areas name them)
//   RA/FILES/      the file base: HDR/FDB<n>.HDR and TXT/FDB<n>.TXT
//   DOOR/          the door's directory: KIVO.CFG, USERS.DAT (the caller's record)
//   NODE1/         the caller's drop files: DOOR.SYS, EXITINFO.BBS, DORINFO1.DEF
//   board.env      the environment a door run needs (drive mapping, RA, KIVO_HOME)
#pragma once

#include <string>

#include "tools/mkboard/board_description.h"

namespace kivo::mkboard {

// The board paths as written into the board's files.
struct BoardPaths {
  std::string root;         // host directory of the board (the mapped drive in DOS form)
  std::string boardDir;     // e.g. C:\RA\ (DOS) or /abs/RA/ (host)
  std::string messageBase;  // ...MSGBASE\ or .../MSGBASE/
  std::string fileBase;     // ...FILES\ or .../FILES/
  std::string doorDir;      // host path of the door's directory
  std::string nodeDir;      // host path of the drop files
  char separator = '\\';
};

BoardPaths MakeBoardPaths(const Description& d, const std::string& root);

// False with a message when something cannot be written. Everything is written inside root:
// a JAM base named by an absolute path or one that climbs out with ".." is refused, and so is a
// message base (Hudson or JAM) that is there already unless replaceBases is set; a refused
// board writes nothing.
bool WriteBoard(const Description& d, const std::string& root, std::string& error,
                bool replaceBases = false);

}  // namespace kivo::mkboard
