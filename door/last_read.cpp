#include "door/last_read.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "door/door_context.h"
#include "door/door_user.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_base.h"
#include "msgbase/jam_base.h"

namespace kivo {

std::optional<std::uint16_t> HudsonPointerBack(const HudsonIndexReader& read, std::uint64_t entries,
                                               int board, int count) {
  constexpr std::size_t kBlock = 100;
  MsgIdxRecord block[kBlock];
  int seen = 0;  // messages of the board seen so far, newest first
  std::uint64_t end = entries;
  while (end > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end));
    std::uint64_t first = end - n;
    std::size_t got = read(first, n, block);
    if (got < n) return std::nullopt;
    for (std::size_t i = n; i-- > 0;) {
      const MsgIdxRecord& e = block[i];
      if (e.number < 0 || e.board != board) continue;
      if (seen == count) return static_cast<std::uint16_t>(e.number);
      ++seen;
    }
    end = first;
  }
  return 0;
}

std::int32_t JamPointerBack(std::uint32_t baseNumber, std::uint64_t indexEntries, int count) {
  std::int64_t value =
      static_cast<std::int64_t>(baseNumber) + static_cast<std::int64_t>(indexEntries) - 1 - count;
  if (value < 0) return 0;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

namespace {

// Opens the area's base and takes its lock (with the base header), as the door's writers do.
// False when the base cannot be opened or stays locked by others.
bool OpenAndLock(DoorContext& door, JamBase& base) {
  if (!OpenJamBaseMakingLastRead(door.tk, base)) return false;
  if (LockJamBaseRetrying(base, door.tk.clock, true)) return true;
  base.CloseJamBase();
  return false;
}

void SetJamPointerBack(DoorContext& door, const AreaRecord& area, int number, int count) {
  if (area.jamBase.empty()) return;
  JamBase base(area.jamBase, nullptr, 0);
  if (!OpenAndLock(door, base)) return;
  std::int64_t size = base.FileSize(JamBase::kJdx);
  if (size >= 0) {
    door.pointers.jam[number] = JamPointerBack(
        base.baseHeader.baseNumber, static_cast<std::uint64_t>(size) / kJamIndexSize, count);
  }
  base.UnlockJamBase(false);
  base.CloseJamBase();
}

// The first .JLR record that carries the name checksum, if any.
std::optional<JamLastRead> FindByNameCrc(JamBase& base, std::uint32_t nameCrc) {
  constexpr std::size_t kRun = 100;
  JamLastRead records[kRun];
  for (std::uint32_t first = 0;; first += kRun) {
    std::int32_t got = base.ReadJamLastReads(first, records, kRun);
    if (got <= 0) return std::nullopt;
    for (std::int32_t i = 0; i < got; ++i) {
      if (records[i].nameCrc == nameCrc) return records[i];
    }
    if (static_cast<std::size_t>(got) < kRun) return std::nullopt;
  }
}

void CommitJamPointer(DoorContext& door, const AreaRecord& area, std::int32_t value,
                      std::uint32_t nameCrc) {
  JamBase base(area.jamBase, nullptr, 0);
  if (!OpenAndLock(door, base)) return;
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  std::optional<JamLastRead> mine = FindByNameCrc(base, nameCrc);
  if (mine && base.FindJamLastRead(mine->userId)) {
    base.lastRead.lastRead = v;
    base.lastRead.highestRead = v;
    base.WriteJamLastRead(false);
  } else {
    // The caller has no record in this base yet: a new one, identified by the name checksum.
    // (A record of another name is never taken over, also not one whose identifier is unset.)
    base.lastRead = JamLastRead{nameCrc, nameCrc, v, v};
    base.AppendJamLastRead();
  }
  base.UnlockJamBase(false);
  base.CloseJamBase();
}

void CommitJamPointers(DoorContext& door) {
  const std::uint32_t nameCrc = JamNameCrc(door.tk.call.userName);
  for (int i = 1; i <= door.areas.areaCount && i <= kMaxAreas; ++i) {
    std::int32_t value = door.pointers.jam[i];
    if (value < 0) continue;
    AreaRecord area;
    if (!ReadAreaRecord(door.areas, i, area) || !area.IsJam() || area.jamBase.empty()) continue;
    CommitJamPointer(door, area, value, nameCrc);
  }
}

}  // namespace

void LoadPointers(DoorContext& door) {
  StagedPointers& p = door.pointers;
  p.hudsonRecordValid =
      door.hudson.IsOpen() && LoadHudsonLastRead(door.hudson, door.tk.call.userRecord, p.hudson);
  // A record number that is negative or beyond the file is nobody's record: start from zero and
  // never write it.
  if (!p.hudsonRecordValid) p.hudson.fill(0);
  p.jam.fill(kNoPointerChange);
}

void SetPointerBack(DoorContext& door, int area, int count) {
  if (area < 1 || area > door.areas.areaCount || count < 0) return;
  AreaRecord record;
  if (!ReadAreaRecord(door.areas, area, record) || !CanReadArea(door, record)) return;
  if (!record.IsJam()) {
    if (area > kHudsonBoards || !door.hudson.IsOpen()) return;
    HudsonBase& base = door.hudson;
    HudsonIndexReader read = [&base](std::uint64_t first, std::size_t n, MsgIdxRecord* out) {
      std::int32_t got = ReadHudsonIndex(base, static_cast<std::uint32_t>(first), out, n);
      return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
    };
    std::optional<std::uint16_t> value =
        HudsonPointerBack(read, HudsonIndexCount(base), area, count);
    if (value) door.pointers.hudson[area] = *value;
    return;
  }
  SetJamPointerBack(door, record, area, count);
}

void CommitPointers(DoorContext& door) {
  StagedPointers& p = door.pointers;
  if (p.hudsonRecordValid && door.hudson.IsOpen()) {
    StoreHudsonLastRead(door.hudson, door.tk.call.userRecord, p.hudson);
  }
  CommitJamPointers(door);
}

void SetMarkedPointersBack(DoorContext& door, const AreaMarks& marks, int count) {
  for (int n = 1; n <= kMaxAreas; ++n) {
    if (marks[static_cast<std::size_t>(n)] != 0) SetPointerBack(door, n, count);
  }
  CommitPointers(door);
}

}  // namespace kivo
