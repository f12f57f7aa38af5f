// Where the caller's line is, as the board hands it over: the socket that DOOR32.SYS names, else
// the KIVO_LINE setting. Every part of the door that opens the line (the door's own line and
// the transfer programs') asks here, so both always use the same descriptor.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/call_record.h"

namespace kivo {

// The line setting for PosixLine::FromSetting and LineDescriptors:
//   - a DOOR32.SYS socket (call.lineHandle >= 0): "fd:N"; with a KIVO_LINE of "telnet" (or one
//     that begins "telnet:") the board's socket speaks telnet: "telnet:fd:N";
//   - otherwise KIVO_LINE as it stands (empty when unset: standard input and output).
std::string CallerLineSetting(const CallRecord& call, std::string_view kivoLine);
// The same with KIVO_LINE from the environment.
std::string CallerLineSetting(const CallRecord& call);

}  // namespace kivo
