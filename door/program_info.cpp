/*
 * Answers a first argument of --help or --version with text on standard output. InfoOptionText
 * only builds the text; AnswerInfoOption writes it and turns it into an exit code. An empty
 * optional from either one means that neither option was given, so the program can go on with its
 * normal start.
 */
#include "door/program_info.h"

#include <cstdio>

#include "door/startup.h"

namespace kivo {

// The extern declaration in the header gives this constant external linkage; without that include,
// a const at namespace scope would be private to this file.
const std::string_view kDoorUsage =
    "Usage: kivo [-D | -U | other] [--dropfile PATH]\n"
    "The offline-mail door, started by the board for one caller. -D packs and sends the\n"
    "caller's mail and ends, -U receives and posts a reply packet and ends, anything else (or\n"
    "nothing) runs the main menu.\n"
    "\n"
    "The caller comes from the board's drop files: DOOR.SYS with EXITINFO.BBS (or DOOR.SYS\n"
    "alone, or DOOR32.SYS) in the node's folder. Without --dropfile or KIVO_DROPFILE that is\n"
    "the current folder; otherwise the door moves into the folder of the drop file.\n"
    "\n"
    "Environment: RA (the board's system directory, required), KIVO_DROPFILE (as --dropfile),\n"
    "KIVO_HOME (the door's directory, else the program's own), KIVO_LINE (stdio, fd:N, a\n"
    "serial device, telnet:fd:N for an inherited raw telnet socket, or telnet for the socket\n"
    "DOOR32.SYS names), KIVO_CONSOLE (the sysop's terminal in a remote call), KIVO_DRIVE_C\n"
    "(and so on: the host directory of a DOS drive letter).\n"
    "\n"
    "  --dropfile PATH  the drop file (DOOR32.SYS, DOOR.SYS, EXITINFO.BBS, DORINFOn.DEF) or\n"
    "                   the folder that holds it; also --dropfile=PATH\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

std::optional<std::string> InfoOptionText(int argc, const char* const* argv, std::string_view name,
                                          std::string_view usage) {
  // A string_view must not be built from a null pointer, so both checks come before argv[1] is
  // used. Only that argument is compared, and in full: "-D --help" yields nothing.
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
