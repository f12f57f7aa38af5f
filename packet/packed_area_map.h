// One bit per area number (2,016 bits): set when a message of the area is in the packet.
#pragma once

#include <bitset>
#include <cstddef>

namespace kivo {

class PackedAreaMap {
 public:
  static constexpr std::size_t kBits = 2016;
  void Clear() { bits_.reset(); }
  void Set(std::size_t area) {
    if (area < kBits) bits_.set(area);
  }
  bool Test(std::size_t area) const { return area < kBits && bits_.test(area); }

 private:
  std::bitset<kBits> bits_;
};

}  // namespace kivo
