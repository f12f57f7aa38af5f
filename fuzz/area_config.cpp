// The board's message areas: MESSAGES.RA, MGROUPS.RA and FGROUPS.RA, the three parts of the
// input, loaded as at the start of a call, then every area read in order and by number and
// checked for the caller's read and write access.
#include "msgbase/area_config.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door_context.h"
#include "door/door_user.h"
#include "fuzz/fuzz_support.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  const auto parts = fuzz::SplitParts(data, size, 3);
  fuzz::ClearPrivateDir();
  fuzz::WriteFile(dir + "MESSAGES.RA", parts[0]);
  fuzz::WriteFile(dir + "MGROUPS.RA", parts[1]);
  fuzz::WriteFile(dir + "FGROUPS.RA", parts[2]);
  fuzz::FuzzToolkit f;
  f.tk.call.security = 100;
  f.tk.call.userFlags[0] = 0x01;
  DoorContext door(f.tk);
  door.caller.callerAge = 30;
  fuzz::RunGuarded([&] {
    LoadAreaConfiguration(f.tk, dir, door.areas);
    AreaRecord area;
    RewindAreaFile(door.areas);
    while (ReadNextAreaRecord(door.areas, area)) {
      CanReadArea(door, area);
      CanWriteArea(door, area);
    }
    for (int n = 0; n <= door.areas.areaCount + 1; n += 7) ReadAreaRecord(door.areas, n, area);
  });
  CloseAreaFile(door.areas);
  return 0;
}
