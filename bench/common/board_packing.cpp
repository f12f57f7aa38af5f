/*
 * Packs a board in one pass: it opens the area list and the Hudson base, sets up a caller without
 * limits, scans the areas in order and writes the control files last. The area scans share one
 * PackingScan, whose packed areas and totals feed that last step. The process is left in workDir,
 * so a caller that relies on its current directory should run this in a child.
 */
#include "bench/common/board_packing.h"

#include <memory>

#include "bench/common/board_generator.h"
#include "door/door_context.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_base.h"
#include "msgbase/text_buffer.h"
#include "packet/hudson_scan.h"
#include "packet/jam_scan.h"
#include "packet/packet_files.h"
#include "packet/packing_scan.h"
#include "toolkit/platform/clock.h"
#include "toolkit/shared_files.h"
#include "toolkit/toolkit.h"

namespace kivo::bench {

int PackAllMessages(const std::string& areaDir, const std::string& hudsonDir,
                    const std::string& workDir) {
  RealClock clock;
  Toolkit tk(clock);
  DoorContext door(tk);
  door.config.bbsId = "BENCH";
  door.config.boardDir = areaDir;
  if (!OpenAreaConfiguration(tk, door.config.boardDir, door.areas)) return 1;
  if (!OpenHudsonFiles(tk, hudsonDir, door.hudson)) return 1;
  tk.call.userName = kBenchCaller;
  DoorUser& user = door.caller.user;
  user.ignoreLimits = true;
  user.createIndexes = true;
  user.collectNews = user.collectBulletins = false;
  for (int n = 1; n <= door.areas.areaCount; ++n) user.areaSelection[n] = 0x04;
  door.caller.upperName = kBenchCallerUpper;
  door.pointers.jam.fill(kNoPointerChange);
  // Made afresh as the door's own directory, as the call's work directory is.
  RemoveTree(workDir);
  // Done before the packet files are created, so that relative names resolve inside workDir.
  if (!MakeOwnDirectory(workDir, 0700) || !ChangeDirectory(workDir)) return 1;

  ScanCaller caller;
  caller.user = &user;
  caller.upperName = door.caller.upperName;
  PacketFiles files(tk);
  PackingScan scan(files, caller);
  CreateMessageFile(door, files, scan.packedAreas);
  RewindAreaFile(door.areas);
  AreaRecord area;
  for (int n = 1; n <= door.areas.areaCount && ReadNextAreaRecord(door.areas, area); ++n) {
    // n still advances for a skipped area, which keeps it in step with the records read.
    if (!CanReadArea(door, area)) continue;
    std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
    // scan gets only a raw pointer and the buffer is freed at the end of each pass, so it must be
    // set again before the next area is scanned.
    scan.messageBuffer = buffer.get();
    scan.counters.StartArea();
    if (area.IsJam()) {
      ScanJamArea(tk, scan, door.pointers.jam, n, area.jamBase, tk.call.userName, 0x04);
    } else {
      ScanHudsonArea(scan, door.hudson, door.pointers.hudson, n, 0x04);
    }
  }
  WritePacketControlFiles(door, files, scan.packedAreas, scan.counters.total.packed);
  CloseHudsonBase(door.hudson);
  return 0;
}

}  // namespace kivo::bench
