// jlrfix: sets the unset user identifiers of the JAM last-read records in the current directory
// (utils/jlrfix/jlr_fix.h).
#include <iostream>

#include "utils/common/utility_main.h"
#include "utils/jlrfix/jlr_fix.h"

namespace {

// The exit codes 0 and 1 are what JlrFix::Run returns; a read or write fault ends in UtilityMain
// with the fault's own code.
constexpr const char* kUsage =
    "Usage: jlrfix\n"
    "Run in a directory of JAM message bases: every last-read record of its .JLR files whose\n"
    "user identifier is not set (0xFFFFFFFF) gets its name checksum as identifier, as the door\n"
    "writes its own. Each base is locked while its .JLR is rewritten. Exit code 0, or 1 when a\n"
    "file could not be fixed.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  return kivo::UtilityMain(argc, argv, "jlrfix", kUsage,
                           [](kivo::Toolkit& tk, const std::vector<std::string>&) {
                             // The empty directory leaves the plain patterns *.JHR and *.JLR,
                             // which are looked up in the current directory.
                             return kivo::RunJlrFix(tk, "", std::cout);
                           });
}
