// Why a transfer did not complete, in words for the log: the transfer program's result, or
// what stands in the way of a local call's copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// RunExternal's result: "exit status 2", "killed by signal 9 (Killed)", "not found on PATH",
// "could not be started (access denied)".
std::string ProgramResultCause(std::uint16_t result);

// A local folder that is missing or not a folder ("/opt/kivo/LOCAL/ does not exist"); empty
// when the folder is there.
std::string LocalFolderProblem(std::string_view folder);

}  // namespace kivo
