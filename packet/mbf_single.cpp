/*
 * Counts the binary digits of n, then shifts its top digit to bit 23, where the mask drops it.
 */
#include "packet/mbf_single.h"

namespace kivo {

std::array<std::uint8_t, 4> ToMbfSingle(std::uint32_t n) {
  n &= 0xFFFFFFu;
  if (n == 0) return {0, 0, 0, 0};
  int e = 0;
  while (e < 24 && (n >> e) != 0) ++e;  // number of binary digits
  // n = 5: e = 3, m = 0x200000, bytes 00 00 20 83.
  const std::uint32_t m = (n << (24 - e)) & 0x7FFFFFu;
  return {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
          static_cast<std::uint8_t>(m >> 16), static_cast<std::uint8_t>(128 + e)};
}

}  // namespace kivo
