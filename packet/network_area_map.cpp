#include "packet/network_area_map.h"

namespace kivo {

std::vector<std::uint8_t> NetworkAreaMap(std::uint16_t areaCount,
                                         std::span<const std::uint8_t> selection) {
  // One block per 128 areas, at least one: 128 areas take one block, 129 take two.
  const int groups = areaCount == 0 ? 0 : (areaCount - 1) / 128;
  std::vector<std::uint8_t> blocks;
  blocks.reserve(static_cast<std::size_t>(groups + 1) * 128);
  for (int g = groups; g >= 0; --g) {
    for (int i = 1; i <= 128; ++i) {
      const std::size_t area = static_cast<std::size_t>(g) * 128 + i;
      const bool network =
          area <= 2000 && area < selection.size() && (selection[area] & kNetworkAreaBit) != 0;
      blocks.push_back(network ? 0xFF : 0x00);
    }
  }
  return blocks;
}

}  // namespace kivo
