// Prepared screens: the screen library SCREENS.PAC and a screen file of the door's directory,
// the two parts of the input, sent to the caller and mirrored on the local screen through the
// ANSI interpreter, in colour and in plain text; the screen file is also shown as a text file
// in pages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door_context.h"
#include "door/show_screen.h"
#include "fuzz/fuzz_support.h"
#include "toolkit/prompts.h"
#include "toolkit/screen_file.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  const auto parts = fuzz::SplitParts(data, size, 2);
  fuzz::ClearPrivateDir();
  fuzz::WriteFile(dir + "SCREENS.PAC", parts[0]);
  fuzz::WriteFile(dir + "-MAIN.ANS", parts[1]);
  // The library's first entry by the name its index gives.
  std::string first;
  if (!parts[0].empty()) {
    const std::size_t length = static_cast<std::uint8_t>(parts[0][0]);
    first = std::string(parts[0].substr(1, length < kScreenNameMax ? length : kScreenNameMax));
  }
  for (GraphicsMode mode : {GraphicsMode::Ansi, GraphicsMode::Ascii}) {
    fuzz::FuzzToolkit f;
    f.tk.call.graphics = mode;
    f.tk.screen.SetWindow(1, 24);
    f.line.Type("YYYYYYYYYY \r");
    DoorContext door(f.tk);
    door.homeDir = dir;
    fuzz::RunGuarded([&] {
      ShowScreen(door, "-MAIN");
      ShowScreen(door, "-NEW");
      SendScreenFile(f.tk, dir + "SCREENS.PAC", first);
      SendScreenFile(f.tk, dir + "SCREENS.PAC", "*");
      if (mode == GraphicsMode::Ascii) ShowTextFile(f.tk, dir + "-MAIN.ANS");
    });
  }
  return 0;
}
