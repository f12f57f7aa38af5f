#include "door/last_read.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "door/door_context.h"
#include "door/door_user.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_base.h"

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

void SetJamPointerBack(DoorContext&, const AreaRecord&, int, int) {}
void CommitJamPointers(DoorContext&) {}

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

}  // namespace kivo
