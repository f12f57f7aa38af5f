// The counters of a download: five for the area being scanned and five totals for the packet.
// They are 32-bit, so that what is shown and logged stays exact on large boards; the packet
// files keep their formats (the logical message number of a header stays 16-bit).
#pragma once

#include <cstdint>

namespace kivo {

struct CounterSet {
  std::uint32_t newCount = 0;  // every message offered to the selection
  std::uint32_t packed = 0;    // written to the packet
  std::uint32_t personal = 0;  // packed and addressed to the caller
  std::uint32_t keyword = 0;   // taken because of a keyword
  std::uint32_t filtered = 0;  // refused by a twit name or a filter
};

struct ScanCounters {
  CounterSet area;
  CounterSet total;

  // Each event counts once in the area and once in the total.
  void AddNew() { ++area.newCount, ++total.newCount; }
  void TakeBackNew() { --area.newCount, --total.newCount; }
  void AddPacked() { ++area.packed, ++total.packed; }
  void AddPersonal() { ++area.personal, ++total.personal; }
  void AddKeyword() { ++area.keyword, ++total.keyword; }
  void AddFiltered() { ++area.filtered, ++total.filtered; }
  void StartArea() { area = {}; }
  void StartPacket() { area = {}, total = {}; }
};

}  // namespace kivo
