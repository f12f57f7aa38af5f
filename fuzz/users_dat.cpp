// The door's user file USERS.DAT: the caller looked up (or added) as at the start of a call, the
// settings screen shown from the record, and the record saved as at the end of the call.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door_config.h"
#include "door/door_context.h"
#include "door/door_user.h"
#include "door/settings_screens.h"
#include "fuzz/fuzz_support.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  fuzz::ClearPrivateDir();
  fuzz::WriteFile(dir + "USERS.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::FuzzToolkit f;
  f.tk.call.userName = "John Caller";
  f.tk.call.alias = "Johnny";
  f.tk.call.birthDate = "05-17-70";
  f.tk.call.security = 100;
  f.tk.log.path = dir + "KIVO.LOG";
  f.tk.log.level = 'E';
  DoorContext door(f.tk);
  door.homeDir = dir;
  door.config = NewDoorConfig();
  door.config.bbsId = "KIVOSAMP";
  f.keys.Type("\r\r\rZZ\r\r\r");
  fuzz::RunGuarded([&] {
    LookUpCaller(door);
    ShowSettings(door);
    SaveCaller(door);
  });
  return 0;
}
