// The door's configuration as start-up loads it: KIVO.CFG in the door's directory, CONFIG.RA in
// the board's directory (RA) and the colour file KIVO.COL, the three parts of the input.
#include "door/door_config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/configuration.h"
#include "door/door_context.h"
#include "fuzz/fuzz_support.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  const auto parts = fuzz::SplitParts(data, size, 3);
  fuzz::ClearPrivateDir();
  // The log file named in the configuration is where the loading logs a damaged colour file:
  // it stays in the private directory, whatever the input names.
  std::string cfg(parts[0]);
  if (cfg.size() >= doorcfg::kLogFile + 1 + 8) cfg.replace(doorcfg::kLogFile, 9, "\x08KIVO.LOG");
  fuzz::WriteFile(dir + "KIVO.CFG", cfg);
  fuzz::WriteFile(dir + "RA/CONFIG.RA", parts[1]);
  fuzz::WriteFile(dir + "KIVO.COL", parts[2]);
  setenv("RA", (dir + "RA").c_str(), 1);
  fuzz::FuzzToolkit f;
  DoorContext door(f.tk);
  door.homeDir = dir;
  fuzz::RunGuarded([&] { LoadConfiguration(door); });
  return 0;
}
