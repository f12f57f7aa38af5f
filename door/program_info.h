// --help and --version, as a system operator expects of a Linux program: the door and each of
// its utilities answer them before anything else, without touching a file. A board never passes
// these words, so the door's own modes stay as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// What kivo --help shows.
extern const std::string_view kDoorUsage;

// The answer to a first argument of --help (the usage) or --version ("name 1.6"), with its line
// end; nothing for any other command line.
std::optional<std::string> InfoOptionText(int argc, const char* const* argv, std::string_view name,
                                          std::string_view usage);

// Writes that answer to standard output and gives the exit code 0; nothing when the command line
// asks for neither.
std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::string_view name,
                                    std::string_view usage);

}  // namespace kivo
