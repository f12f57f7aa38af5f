// kivoconvert: converts a KIVO.CFG of the older layout to the current one
// (utils/kivoconvert/config_conversion.h).
#include <iostream>

#include "door/startup.h"
#include "utils/common/utility_main.h"
#include "utils/kivoconvert/config_conversion.h"

namespace {

// Shown to the user as it stands. The two sizes and the exit codes are typed in by hand, so they
// have to be changed together with the record layouts and the return values of RunConversion.
constexpr const char* kUsage =
    "Usage: kivoconvert\n"
    "Converts KIVO.CFG in the door's directory (KIVO_HOME, else the program's own) from the\n"
    "older 01.10 layout (2724 bytes) to the current one (3417 bytes); a current KIVO.CFG is\n"
    "left alone, a file of any other size refused. Run kivoupdate afterwards when the users\n"
    "of the previous release are still to be converted. Exit code 0 when converted (or\n"
    "already current), 1 after an error (KIVO.CFG is then unchanged).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

// The conversion takes no arguments of its own, so the callback ignores the list. Its result is
// handed to UtilityMain as the outcome of the run.
int main(int argc, char** argv) {
  return kivo::UtilityMain(argc, argv, "kivoconvert", kUsage,
                           [](kivo::Toolkit& tk, const std::vector<std::string>&) {
                             return kivo::RunConversion(tk, kivo::FindHomeDir(), std::cout);
                           });
}
