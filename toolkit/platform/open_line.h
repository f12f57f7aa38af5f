// The caller's line of a remote call from its setting (toolkit/caller_line.h makes it from the
// socket DOOR32.SYS names and KIVO_LINE): unset or "stdio" (standard input and output), "fd:N"
// (an inherited clean socket or descriptor), "telnet:fd:N" (an inherited raw telnet socket),
// "telnet" (raw telnet on standard input when that is a socket: a plain socket service starting
// the door), or a device path. A line that cannot be used is returned all the same: its
// SerialInit fails.
#pragma once

#include <memory>
#include <string_view>

#include "toolkit/platform/line.h"

namespace kivo {

std::unique_ptr<Line> OpenLine(Clock& clock, std::string_view setting);

// Whether fd is an open socket.
bool IsOpenSocket(int fd);

}  // namespace kivo
