// The board's file base: FILES.RA and the header and description files of file areas 1 and 2
// (HDR\FDB<n>.HDR, TXT\FDB<n>.TXT), the five parts of the input, listed into NEWFILES.DAT as a
// download does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door_config.h"
#include "door/door_context.h"
#include "fuzz/fuzz_support.h"
#include "packet/new_files.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  const auto parts = fuzz::SplitParts(data, size, 5);
  fuzz::ClearPrivateDir();
  fuzz::WriteFile(dir + "FILES.RA", parts[0]);
  fuzz::WriteFile(dir + "FILES/HDR/FDB1.HDR", parts[1]);
  fuzz::WriteFile(dir + "FILES/TXT/FDB1.TXT", parts[2]);
  fuzz::WriteFile(dir + "FILES/HDR/FDB2.HDR", parts[3]);
  fuzz::WriteFile(dir + "FILES/TXT/FDB2.TXT", parts[4]);

  fuzz::FuzzToolkit f;
  f.tk.call.security = 100;
  DoorContext door(f.tk);
  door.config = NewDoorConfig();
  door.config.boardDir = dir;
  door.config.fileBasePath = dir + "FILES/";
  door.areas.groupTable.fill(0xFF);
  door.areas.groupTable[0] = 0;
  door.caller.callerAge = 30;
  door.caller.user.newFilesSince = 0;
  fuzz::InDirectory cwd(dir);  // NEWFILES.DAT is written there
  fuzz::RunGuarded([&] { NewFilesScan(door); });
  return 0;
}
