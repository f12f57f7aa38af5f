// The blocks that close MESSAGES.DAT: one byte per area, 0xFF for an area the caller keeps as a
// network area (selection bit 0x80), 0x00 otherwise. Byte i - 1 of the block of group g stands
// for area g * 128 + i; there is one block per 128 areas (at least one), written from the highest
// group down, so the block of areas 1 to 128 comes last.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kivo {

inline constexpr std::uint8_t kNetworkAreaBit = 0x80;

// selection[n] is the selection byte of area n (index 0 unused); areas beyond it count as 0.
std::vector<std::uint8_t> NetworkAreaMap(std::uint16_t areaCount,
                                         std::span<const std::uint8_t> selection);

}  // namespace kivo
