// Runs one of the real programs headless: in a given directory, with a given environment,
// standard input from /dev/null and the outputs caught.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo::testing {

struct ProgramResult {
  int status = -1;  // the exit status; 1000 + signal when killed; -1 when it did not end in time
  std::string out;
  std::string err;
};

// Where the build put a program (or a file beside the programs): the directory KIVO_BIN names,
// else the build's own bin directory.
std::string ProgramPath(const std::string& name);

// env: a value sets the variable, std::nullopt removes it; the rest is inherited.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir,
                         const std::map<std::string, std::optional<std::string>>& env = {},
                         int timeoutSeconds = 30);

}  // namespace kivo::testing
