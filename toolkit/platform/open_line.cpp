/*
 * Picks the Line class for a setting; whatever has no telnet form goes to PosixLine.
 */
#include "toolkit/platform/open_line.h"

#include <sys/stat.h>

#include "toolkit/platform/telnet_line.h"

namespace kivo {

bool IsOpenSocket(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

std::unique_ptr<Line> OpenLine(Clock& clock, std::string_view setting) {
  if (setting == "telnet") {
    return std::make_unique<TelnetLine>(clock, IsOpenSocket(0) ? 0 : -1, false);
  }
  constexpr std::string_view kTelnet = "telnet:";
  // The 7 characters of "telnet:" plus 3 cover "telnet:fd:"; the part passed on below still starts
  // with "fd:".
  if (setting.substr(0, kTelnet.size() + 3) == "telnet:fd:") {
    int in = -1, out = -1;
    bool opened = false;
    LineDescriptors(setting.substr(kTelnet.size()), in, out, opened);
    return std::make_unique<TelnetLine>(clock, in, false);
  }
  return PosixLine::FromSetting(clock, setting);
}

}  // namespace kivo
