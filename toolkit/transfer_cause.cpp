#include "toolkit/transfer_cause.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "toolkit/platform/host_path.h"

namespace kivo {

std::string ProgramResultCause(std::uint16_t result) {
  const unsigned kind = result >> 8;
  const unsigned value = result & 0xFFu;
  if (kind == 0) return "exit status " + std::to_string(value);
  if (kind == 1) {
    const char* name = ::strsignal(static_cast<int>(value));
    return "killed by signal " + std::to_string(value) +
           (name ? " (" + std::string(name) + ")" : "");
  }
  if (kind == 2) return "not found on PATH";
  const char* why = value == 2   ? "not found"
                    : value == 3 ? "path not found"
                    : value == 5 ? "access denied"
                    : value == 8 ? "not enough memory"
                                 : "refused by the system";
  return std::string("could not be started (") + why + ")";
}

std::string LocalFolderProblem(std::string_view folder) {
  std::string host = HostPath(folder);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0)
    return "the local folder " + host + " " +
           (errno == ENOENT || errno == ENOTDIR
                ? std::string("does not exist")
                : "cannot be reached: " + std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return "the local folder " + host + " is not a folder";
  return {};
}

}  // namespace kivo
