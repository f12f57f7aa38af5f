// The caller's last-read pointers, staged for the call and committed to the message bases.
//
// Hudson: the caller's 400-byte record of LASTREAD.BBS (at the board's user record number times
// 400) holds 200 16-bit last-read message numbers, board b at offset 2 * (b - 1). It is read at
// the start of the call and written back whole by CommitPointers.
//
// JAM: moves are staged per area as a last-read message number (-1: no change) and written by
// CommitPointers into the area's .JLR file under the base lock: into the record that carries the
// caller's name checksum, or into a new record whose checksum and identifier are both the name
// checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "door/door_user.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_records.h"

namespace kivo {

struct DoorContext;

// Entry n for area n (1 to 2000); -1 means no change; entry 0 is unused.
using PendingJamPointers = std::array<std::int32_t, kMaxAreas + 1>;
inline constexpr std::int32_t kNoPointerChange = -1;

// The staged pointers of the call.
struct StagedPointers {
  HudsonLastRead hudson{};
  PendingJamPointers jam{};
  // The caller's LASTREAD.BBS record exists: only then is it written back.
  bool hudsonRecordValid = false;
};

// Reads up to count index entries from entry first on; returns how many were read.
using HudsonIndexReader =
    std::function<std::size_t(std::uint64_t first, std::size_t count, MsgIdxRecord* out)>;

// The last-read value that leaves the newest count messages of the board unread: the number of
// the board's (count + 1)th newest message, 0 when it has no more than count messages. The index
// is walked from its end in blocks of at most 100 entries; deleted entries do not count.
// Nothing when the index could not be read.
std::optional<std::uint16_t> HudsonPointerBack(const HudsonIndexReader& read, std::uint64_t entries,
                                               int board, int count);

// The JAM last-read value that leaves the newest count messages unread: base number + index
// entries - 1 - count, or 0 when that is negative.
std::int32_t JamPointerBack(std::uint32_t baseNumber, std::uint64_t indexEntries, int count);

// --- The call's operations ----------------------------------------------------------------------

// Reads the caller's LASTREAD.BBS record (zeros when the record number is negative or beyond
// the file) and marks every JAM area as unchanged.
void LoadPointers(DoorContext& door);

// Makes the newest count messages of the area count as unread (staged only). Areas outside 1 to
// AreaCount, areas the caller may not read and JAM bases that cannot be opened or locked are
// left alone.
void SetPointerBack(DoorContext& door, int area, int count);

// SetPointerBack for every marked area, then CommitPointers.
void SetMarkedPointersBack(DoorContext& door, const AreaMarks& marks, int count);

// Writes the staged pointers: the Hudson record back to LASTREAD.BBS, every staged JAM pointer
// into its base. The staged values stay; committing twice writes the same values again.
void CommitPointers(DoorContext& door);

}  // namespace kivo
