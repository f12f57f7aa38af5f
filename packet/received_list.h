// The personal messages packed in this call, to be marked received after the download: at most
// 255 entries of {area, position}. Area 0 is a Hudson message with position = index position *
// 65536 + message number; any other area is a JAM message with position = message number. When
// the list is full, each further entry replaces the last one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivo {

struct ReceivedEntry {
  std::uint16_t area = 0;
  std::uint32_t position = 0;
};

class ReceivedList {
 public:
  static constexpr std::size_t kCapacity = 255;

  void Clear() { size_ = 0; }
  void Add(std::uint16_t area, std::uint32_t position) {
    if (size_ == kCapacity) --size_;
    entries_[size_++] = {area, position};
  }
  void AddHudson(std::uint32_t indexPosition, std::uint16_t messageNumber) {
    Add(0, indexPosition * 65536u + messageNumber);
  }
  std::size_t size() const { return size_; }
  ReceivedEntry& operator[](std::size_t i) { return entries_[i]; }
  const ReceivedEntry& operator[](std::size_t i) const { return entries_[i]; }

 private:
  std::array<ReceivedEntry, kCapacity> entries_{};
  std::size_t size_ = 0;
};

}  // namespace kivo
