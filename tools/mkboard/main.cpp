// mkboard: writes a whole sample board (board files, Hudson and JAM bases, file base, door
// configuration, the caller's drop files) from a board description.
//
//   mkboard [--replace] DESCRIPTION DIRECTORY
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "door/program_info.h"
#include "tools/mkboard/board_description.h"
#include "tools/mkboard/board_writer.h"

namespace {

// Printed for --help and for a wrong command line. The exit codes it lists are the values main
// returns, so the two change together.
constexpr const char* kUsage =
    "Usage: mkboard [--replace] DESCRIPTION DIRECTORY\n"
    "Writes the board that DESCRIPTION describes into DIRECTORY (created when\n"
    "missing) and the environment for a door run into DIRECTORY/board.env.\n"
    "Nothing is written outside DIRECTORY. Message bases that are there already\n"
    "are replaced only with --replace; without it such a board is refused whole.\n"
    "Exit code 0 when written, 1 after an error, 2 for a wrong command line.\n"
    "\n"
    "  --replace  write the board's message bases anew where they exist\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = kivo::AnswerInfoOption(argc, argv, "mkboard", kUsage)) return *answered;
  // The switch counts only as the first argument. In "mkboard board.txt OUT --replace" it is an
  // ordinary third argument, so argc is 4 and the usage text comes back with code 2.
  const bool replace = argc > 1 && std::string_view(argv[1]) == "--replace";
  // After the shift argv[1] is the description and argv[2] the directory, with or without the
  // switch.
  if (replace) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::cerr << kUsage;
    return 2;
  }
  // Binary mode hands the description's line ends to the parser unchanged.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "mkboard: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  kivo::mkboard::Description description;
  std::string error;
  if (!kivo::mkboard::ParseDescription(text.str(), description, error)) {
    std::cerr << "mkboard: " << argv[1] << ", " << error << "\n";
    return 1;
  }
  if (!kivo::mkboard::WriteBoard(description, argv[2], error, replace)) {
    std::cerr << "mkboard: " << error << "\n";
    return 1;
  }
  std::cout << "mkboard: " << description.areas.size() << " areas, " << description.messages.size()
            << " messages written to " << argv[2] << "\n";
  return 0;
}
