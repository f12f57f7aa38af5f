// The caller's last-read pointers over the files that hold them: a JAM base's .JHR header, .JDX
// index and .JLR last-read records, and the Hudson MSGIDX.BBS and LASTREAD.BBS, the five parts
// of the input. On a board of a Hudson and a JAM area the pointers are loaded, set back, moved
// and committed as the pointer screens and a download do, and the .JLR is repaired as the
// last-read repair program does.
#include "door/last_read.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "door/door_context.h"
#include "fuzz/fuzz_support.h"
#include "msgbase/area_config.h"
#include "msgbase/area_record.h"
#include "msgbase/hudson_base.h"
#include "utils/jlrfix/jlr_fix.h"

using namespace kivo;

namespace {

std::string AreaFile(const std::string& dir) {
  std::vector<AreaRecord> areas(2);
  areas[0].areaName = "Local";
  areas[1].areaName = "Jam";
  areas[1].areaAttribute = kAreaJam;
  areas[1].jamBase = dir + "jam/AREA";
  for (AreaRecord& r : areas) r.readSecurity = 10;
  return EncodeAreaFile(areas);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  static const std::string areaFile = AreaFile(dir);
  const auto parts = fuzz::SplitParts(data, size, 5);
  fuzz::ClearPrivateDir();
  fuzz::WriteFile(dir + "MESSAGES.RA", areaFile);
  fuzz::WriteFile(dir + "jam/AREA.JHR", parts[0]);
  fuzz::WriteFile(dir + "jam/AREA.JDT", "");
  fuzz::WriteFile(dir + "jam/AREA.JDX", parts[1]);
  fuzz::WriteFile(dir + "jam/AREA.JLR", parts[2]);
  fuzz::WriteFile(dir + "msgbase/MSGIDX.BBS", parts[3]);
  for (const char* name : {"MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS"})
    fuzz::WriteFile(dir + "msgbase/" + name, "");
  fuzz::WriteFile(dir + "msgbase/MSGINFO.BBS", std::string(406, '\0'));
  fuzz::WriteFile(dir + "msgbase/LASTREAD.BBS", parts[4]);

  fuzz::FuzzToolkit f;
  f.tk.call.userName = "John Caller";
  f.tk.call.security = 100;
  f.tk.call.userRecord = 1;
  DoorContext door(f.tk);
  door.caller.callerAge = 30;
  fuzz::RunGuarded([&] {
    if (!OpenAreaConfiguration(f.tk, dir, door.areas)) return;
    if (!OpenHudsonFiles(f.tk, dir + "msgbase/", door.hudson)) return;
    LoadPointers(door);
    for (int count : {0, 10, 60000}) {
      SetPointerBack(door, 1, count);
      SetPointerBack(door, 2, count);
    }
    CommitPointers(door);
    door.pointers.jam[2] = 7;
    door.pointers.hudson[1] = 3;
    CommitPointers(door);
  });
  CloseHudsonBase(door.hudson);
  CloseAreaFile(door.areas);
  fuzz::RunGuarded([&] {
    std::ostringstream report;
    RunJlrFix(f.tk, dir + "jam/", report);
  });
  return 0;
}
