// Whether the board keeps any of its areas in the Hudson base: a board whose areas are all JAM
// bases (a board of a FidoNet tosser) has no Hudson files at all, and the door runs without them.
#include <array>

#include "msgbase/area_config.h"

namespace kivo {

bool HasHudsonArea(AreaConfig& areas) {
  if (!areas.areaFile.IsOpen()) return false;
  constexpr std::size_t kRun = 32;
  std::array<std::uint8_t, kRun * kAreaRecordSize> run{};
  areas.areaFile.SeekRecord(0);
  int number = 0;
  bool found = false;
  while (!found && number < areas.areaCount) {
    const std::size_t got = areas.areaFile.ReadBlocks(run.data(), kRun);
    for (std::size_t i = 0; i < got && number < areas.areaCount && !found; ++i, ++number) {
      const std::uint8_t* record = run.data() + i * kAreaRecordSize;
      // An unused record (empty name) is no area of the board's.
      found = record[area_layout::kAreaName] != 0 &&
              (record[area_layout::kAreaAttribute] & kAreaJam) == 0;
    }
    if (got < kRun) break;
  }
  areas.areaFile.SeekRecord(0);
  return found;
}

}  // namespace kivo
