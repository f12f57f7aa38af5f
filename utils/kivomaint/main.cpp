// kivomaint: purges idle callers from the door's USERS.DAT and trims its duplicate database
// MESSAGES.DUP (utils/kivomaint/maintenance.h).
#include <iostream>

#include "door/startup.h"
#include "utils/common/utility_main.h"
#include "utils/kivomaint/maintenance.h"

namespace {

// The range 1-5000 repeats kMaxIdleDays of maintenance.cpp, and the exit codes describe what
// Maintenance::Run returns. Nothing ties this text to them, so a change there needs one here.
constexpr const char* kUsage =
    "Usage: kivomaint IDLE_DAYS\n"
    "Maintenance of the door's files in its directory (KIVO_HOME, else the program's own):\n"
    "removes from USERS.DAT every caller marked as deleted or whose last download is IDLE_DAYS\n"
    "(1-5000) or more days old (callers who never downloaded stay), and cuts MESSAGES.DUP down\n"
    "to the newest dupLimit signatures of KIVO.CFG. Run it while no node has the door open.\n"
    "Exit code 0 when done (also when there is nothing to do yet), 1 after an error (no file\n"
    "was changed), 2 when USERS.DAT was packed but MESSAGES.DUP could not be replaced (it is\n"
    "unchanged).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

// The arguments go on unparsed: RunMaintenance itself checks that the number of days is there and
// in range, and reports it if not. The home directory is looked up when the callback runs.
int main(int argc, char** argv) {
  return kivo::UtilityMain(argc, argv, "kivomaint", kUsage,
                           [](kivo::Toolkit& tk, const std::vector<std::string>& args) {
                             return kivo::RunMaintenance(tk, kivo::FindHomeDir(), args, std::cout);
                           });
}
