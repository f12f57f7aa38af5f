/*
 * Puts a program's 16-bit run result, or the state of a local folder, into a phrase for a log
 * line. The high byte of a result tells an exit status, a death by signal and a failed start
 * apart, and the low byte carries the detail. ProgramResultCause has words for any value, while
 * LocalFolderProblem answers with an empty text when nothing is wrong.
 */
#include "toolkit/transfer_cause.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "toolkit/platform/host_path.h"
#include "toolkit/platform/process.h"

namespace kivo {

std::string ProgramResultCause(std::uint16_t result) {
  const unsigned kind = result & 0xFF00u;
  const unsigned value = result & 0xFFu;
  if (kind == 0) return "exit status " + std::to_string(value);
  if (kind == runresult::kSignalBase) {
    const char* name = ::strsignal(static_cast<int>(value));
    // strsignal may give null on some systems, and its text may sit in a buffer that a later call
    // reuses, so it is copied at once.
    return "killed by signal " + std::to_string(value) +
           (name ? " (" + std::string(name) + ")" : "");
  }
  // The whole code is compared first, so a result with its own wording never reaches the general
  // table below.
  switch (result) {
    case runresult::kNotFound:
      return "not found (by its path, or on PATH)";
    case runresult::kMalformedPath:
      return "could not be started (a malformed path)";
    case runresult::kWildcardsInPath:
      return "could not be started (wildcards in the program's path)";
    case runresult::kDirectoryUnreadable:
      return "could not be started (its folder does not exist)";
    case runresult::kNoInterpreter:
      return "could not be started (a script without a shell to run it)";
    case runresult::kNoEnvironment:
      return "could not be started (no room for its environment)";
    case runresult::kBadRedirection:
      return "could not be started (a redirection cannot be opened)";
    default:
      break;
  }
  // The low byte is looked up only under kStartRefusedBase; under another kind the same 5 does not
  // mean "access denied".
  const char* why = kind != runresult::kStartRefusedBase ? "refused by the system"
                    : value == 2                         ? "not found"
                    : value == 3                         ? "path not found"
                    : value == 5                         ? "access denied"
                    : value == 8                         ? "not enough memory"
                                                         : "refused by the system";
  return std::string("could not be started (") + why + ")";
}

std::string LocalFolderProblem(std::string_view folder) {
  std::string host = HostPath(folder);
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder. ENOTDIR means that a
  // parent in the path is a file, and is worded like a missing folder.
  if (::stat(host.c_str(), &st) != 0)
    return "the local folder " + host + " " +
           (errno == ENOENT || errno == ENOTDIR
                ? std::string("does not exist")
                : "cannot be reached: " + std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return "the local folder " + host + " is not a folder";
  return {};
}

}  // namespace kivo
