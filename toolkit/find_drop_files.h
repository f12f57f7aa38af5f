// Which drop files a call is read from. The board names the drop file or its folder on the
// door's command line (or in the environment); without a name the door reads its current
// folder. A folder is read the RemoteAccess way when it holds DOOR.SYS (DOOR.SYS, then
// EXITINFO.BBS when it is there too), else from DOOR32.SYS when it holds one; file names in any
// letter case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

struct DropFileSet {
  // Where the drop files are: empty for the current folder, else an absolute folder ending in
  // "/" (a relative name is taken from the current folder).
  std::string folder;
  // The files to read in this order, by their names within the folder.
  std::vector<std::string> names;
};

// named: a drop file (DOOR.SYS, DOOR32.SYS, EXITINFO.BBS, DORINFOn.DEF) or the folder holding
// them; empty means the current folder. A named DOOR.SYS brings the EXITINFO.BBS beside it, a
// named EXITINFO.BBS the DOOR.SYS beside it (read first); any other file is read alone. A
// folder with neither DOOR.SYS nor DOOR32.SYS gives DOOR.SYS, whose reader then says it
// cannot be opened; so does a named file that does not exist.
DropFileSet FindDropFiles(std::string_view named);

}  // namespace kivo
