#include "door/last_read.h"

#include <algorithm>
#include <limits>
#include <optional>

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

}  // namespace kivo
