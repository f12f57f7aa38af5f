// What every benchmark program does first: find its scratch folder and the door's programs.
#pragma once

#include <string>

namespace kivo::bench {

// The folder the bench works in: the one given (made if missing, as an absolute path), or a new
// temporary one named after the bench; empty when none can be made.
std::string ScratchDirectory(const std::string& given, const std::string& benchName);

// The folder of kivo, SCREENS.PAC and the help files: KIVO_BIN, or the build's own.
std::string ProgramsDirectory();

}  // namespace kivo::bench
