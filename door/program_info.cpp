#include "door/program_info.h"

#include <cstdio>

#include "door/startup.h"

namespace kivo {

const std::string_view kDoorUsage =
    "Usage: kivo [-D | -U | other]\n"
    "The offline-mail door, started by the board for one caller in the node's directory that\n"
    "holds the drop files (DOOR.SYS, EXITINFO.BBS). -D packs and sends the caller's mail and\n"
    "ends, -U receives and posts a reply packet and ends, anything else (or nothing) runs the\n"
    "main menu.\n"
    "\n"
    "Environment: RA (the board's system directory, required), KIVO_HOME (the door's\n"
    "directory, else the program's own), KIVO_LINE (stdio, fd:N or a serial device),\n"
    "KIVO_CONSOLE (the sysop's terminal in a remote call), KIVO_DRIVE_C (and so on: the host\n"
    "directory of a DOS drive letter).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

std::optional<std::string> InfoOptionText(int argc, const char* const* argv, std::string_view name,
                                          std::string_view usage) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view option = argv[1];
  if (option == "--help") return std::string(usage);
  if (option == "--version") return std::string(name) + " " + std::string(kDoorVersion) + "\n";
  return std::nullopt;
}

std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::string_view name,
                                    std::string_view usage) {
  std::optional<std::string> text = InfoOptionText(argc, argv, name, usage);
  if (!text) return std::nullopt;
  std::fwrite(text->data(), 1, text->size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace kivo
