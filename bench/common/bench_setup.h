// What every benchmark program does first: find its scratch folder and the door's programs.
#pragma once

#include <functional>
#include <string>

namespace kivo::bench {

// The folder the bench works in: the one given (made if missing, as an absolute path), or a new
// temporary one named after the bench; empty when none can be made.
std::string ScratchDirectory(const std::string& given, const std::string& benchName);

// The folder of kivo, SCREENS.PAC and the help files: KIVO_BIN, or the build's own.
std::string ProgramsDirectory();

// A step run in a child process: its wall time, the child's peak resident memory and its exit
// status (128 + the signal when killed; -1 before it ran).
struct ChildRun {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};
ChildRun RunInChild(const std::function<int()>& body);

}  // namespace kivo::bench
