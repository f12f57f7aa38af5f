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

// A program to start from a forked child, with its arguments and environment made before the
// fork: in a process with threads (tests run callers on several) the child of a fork may only
// make async-signal-safe calls until it execs, since another thread may have held the
// allocator's lock at the fork. Exec is such a call.
class PreparedExec {
 public:
  // program: a path, or a name looked up in PATH. env: a value sets the variable, std::nullopt
  // removes it; the rest of this process's environment is passed on.
  PreparedExec(const std::string& program, const std::vector<std::string>& argv,
               const std::map<std::string, std::optional<std::string>>& env = {});
  // The argument and environment arrays point into strings_: a copy would point into another's.
  PreparedExec(const PreparedExec&) = delete;
  PreparedExec& operator=(const PreparedExec&) = delete;
  // Replaces the child with the program; _exit(127) when that fails.
  [[noreturn]] void Exec() const;

 private:
  std::string program_;
  std::vector<std::string> strings_;
  std::vector<char*> argv_, envp_;
};

// env: a value sets the variable, std::nullopt removes it; the rest is inherited.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir,
                         const std::map<std::string, std::optional<std::string>>& env = {},
                         int timeoutSeconds = 30);

}  // namespace kivo::testing
