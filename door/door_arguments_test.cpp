// The door's command line with the drop file named on it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door/startup.h"

namespace kivo {
namespace {

// The mode is the second character of a word, raised to a capital: /u gives U and --dropfiles
// gives a dash, while 0 means no mode word. The value behind --dropfile is not taken as a mode,
// even when it starts with a slash. An equals sign with nothing behind it yields an empty name, a
// bare option at the end no name; both set the missing flag.
TEST(DoorArguments, DropFileOptionAnywhereAndTheModeFromTheRest) {
  struct Case {
    std::vector<const char*> argv;
    char mode;
    std::optional<std::string> dropFile;
    bool missing;
  } cases[] = {
      {{"kivo"}, 0, std::nullopt, false},
      {{"kivo", "-D"}, 'D', std::nullopt, false},
      {{"kivo", "-D", "--dropfile", "/bbs/node1/door32.sys"}, 'D', "/bbs/node1/door32.sys", false},
      {{"kivo", "--dropfile", "/bbs/node1", "/u"}, 'U', "/bbs/node1", false},
      {{"kivo", "--dropfile=node2/DOOR.SYS", "-d"}, 'D', "node2/DOOR.SYS", false},
      {{"kivo", "--dropfile=/a", "--dropfile", "/b"}, 0, "/b", false},  // the last one counts
      {{"kivo", "--dropfile"}, 0, std::nullopt, true},
      {{"kivo", "-U", "--dropfile="}, 'U', "", true},
      {{"kivo", "--dropfiles", "x"}, '-', std::nullopt, false},  // not the option: a mode word
  };
  for (const Case& c : cases) {
    DoorArguments args = ParseDoorArguments(static_cast<int>(c.argv.size()), c.argv.data());
    // The arguments joined, to name the failing row.
    std::string line;
    for (const char* a : c.argv) line += std::string(a) + " ";
    EXPECT_EQ(args.mode, c.mode) << line;
    EXPECT_EQ(args.dropFile, c.dropFile) << line;
    EXPECT_EQ(args.dropFileMissing, c.missing) << line;
  }
}

}  // namespace
}  // namespace kivo
