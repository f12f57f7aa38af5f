// The frame of each utility's main: --help and --version first, then the program's run with
// the system clock. A read or write error inside a file that opened ends the run with its
// run-time fault code (100 read error, 101 write error) after one line on standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

struct Toolkit;

// run gets the arguments after the program name and returns the exit code.
int UtilityMain(int argc, char** argv, std::string_view name, std::string_view usage,
                const std::function<int(Toolkit&, const std::vector<std::string>&)>& run);

}  // namespace kivo
