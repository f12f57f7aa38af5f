// Starting a child program on the host: argument splitting, wildcard expansion, redirections,
// the child's standard streams, and its end mapped onto the door's 16-bit run result.
//
// Results: exit status n gives n (0-255); ended by signal s gives 0x0100 + s; a start refused by
// the system gives 0x0300 + a DOS-style error number (2 file not found, 3 path not found,
// 5 access denied, 6 not enough handles, 8 not enough memory, 11 invalid format, 31 any other).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

namespace runresult {
inline constexpr std::uint16_t kSignalBase = 0x0100;
inline constexpr std::uint16_t kNotFound = 0x0200;
inline constexpr std::uint16_t kMalformedPath = 0x0201;
inline constexpr std::uint16_t kWildcardsInPath = 0x0202;
inline constexpr std::uint16_t kDirectoryUnreadable = 0x0203;
inline constexpr std::uint16_t kNoInterpreter = 0x0207;
inline constexpr std::uint16_t kStartRefusedBase = 0x0300;
inline constexpr std::uint16_t kNoEnvironment = 0x0400;
inline constexpr std::uint16_t kBadRedirection = 0x0600;
}  // namespace runresult

// One argument as typed: quoted arguments are never wildcard-expanded.
struct Argument {
  std::string text;
  bool quoted = false;
};

// Splits at blanks and tabs; double quotes group (and are removed), "" is an empty argument.
std::vector<Argument> SplitArguments(std::string_view text);

// Every unquoted argument holding * or ? is replaced by the matching names (sorted), the way a
// shell expands it against the current directory; it stays as it is when nothing matches.
std::vector<std::string> ExpandWildcards(const std::vector<Argument>& arguments);

// Redirected streams, as host paths; empty = not redirected.
struct Redirections {
  std::string input;
  std::string output;
  bool appendOutput = false;
  std::string error;
};

// Where the child's standard streams go when not redirected: descriptors the child receives as
// 0, 1 and 2; -1 gives it /dev/null.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Limits the child runs under; 0 = none. A child that writes a file beyond fileSizeBytes is
// ended by SIGXFSZ (or sees its write fail), so an archive member that unpacks to a huge file
// cannot fill the disk.
struct ChildLimits {
  std::uint64_t fileSizeBytes = 0;
};

// The DOS-style error number for an errno from open or exec.
int DosErrorFromErrno(int err);

// Starts hostProgram with argv (argv[0] included), applies the redirections with dup2, waits
// for the child and returns the run result. While it waits, the door ignores the terminal's
// interrupt and quit signals (they are the child's); the child starts with default signal
// handling and an empty signal mask. attend, when given, runs once the child has started and
// returns when it has ended (it may look at the child with waitid and WNOWAIT, not reap it).
std::uint16_t RunChildProcess(const std::string& hostProgram, const std::vector<std::string>& argv,
                              const Redirections& redirections, const ChildStreams& streams,
                              const ChildLimits& limits = {},
                              const std::function<void(pid_t)>& attend = {});

}  // namespace kivo
