// kivoupdate: converts the previous release's USERS.DAT and marks KIVO.CFG as updated
// (utils/kivoupdate/user_update.h).
#include <iostream>

#include "door/startup.h"
#include "utils/common/utility_main.h"
#include "utils/kivoupdate/user_update.h"

namespace {

// The record size and the format level are plain text here and have to be kept in step by hand
// with prevuser::kRecordSize and kUpdatedLevel.
constexpr const char* kUsage =
    "Usage: kivoupdate\n"
    "Moves the door's files in its directory (KIVO_HOME, else the program's own) to this\n"
    "release, once: USERS.DAT of the previous release (2388-byte records) is converted to the\n"
    "current layout and KIVO.CFG marked as updated (formatLevel 150). Run it while no node has\n"
    "the door open. Exit code 0 when updated (or already updated), 1 after an error (the files\n"
    "are then unchanged).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  // The callback leaves its argument list unused, as RunUpdate takes none. RunUpdate joins
  // directory and file name without adding a separator, so FindHomeDir's result has to end in one.
  return kivo::UtilityMain(argc, argv, "kivoupdate", kUsage,
                           [](kivo::Toolkit& tk, const std::vector<std::string>&) {
                             return kivo::RunUpdate(tk, kivo::FindHomeDir(), std::cout);
                           });
}
