// A JAM message base: the .JHR, .JDT, .JDX and .JLR files, the four parts of the input. The area
// is scanned into a packet from the caller's last-read record (as a download does), then read by
// message number through the index with every subfield and text, and the last-read records
// looked through (as the pointer screens and the last-read repair do).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "door/last_read.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/scan_caller.h"
#include "msgbase/jam_base.h"
#include "packet/jam_scan.h"

using namespace kivo;

namespace {

// Message numbers read through the index at most.
constexpr std::uint32_t kMostMessages = 64;

void ReadByNumber(const std::string& name) {
  std::vector<std::uint8_t> subfields(kPackSubfieldBuffer);
  std::vector<std::uint8_t> text(16384);
  JamBase base(name, subfields.data(), subfields.size());
  if (!base.OpenJamBase()) return;
  const std::int64_t indexSize = base.FileSize(JamBase::kJdx);
  const std::uint32_t count = static_cast<std::uint32_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(indexSize, 0) / 8, kMostMessages));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = base.baseHeader.baseNumber + i;
    if (!base.ReadJamIndex(n) || !base.ReadJamMessage(n, true)) continue;
    JamSubfieldView view;
    for (std::size_t at = 1; base.SubfieldAt(at, base.subfieldBytes, view); at += 8 + view.length) {
    }
    std::size_t position = 1;
    base.FindJamSubfield(jamsub::kSubject, position, base.subfieldBytes);
    base.SubfieldText(jamsub::kSenderName);
    base.SubfieldText(jamsub::kSubject, 71);
    const std::uint32_t length = std::min<std::uint32_t>(base.header.textLength, text.size());
    base.ReadJamText(base.header.textOffset, length, text.data());
  }
  base.FindJamLastRead(JamNameCrc("John Caller"));
  JamLastRead records[16];
  base.ReadJamLastReads(0, records, 16);
  base.CloseJamBase();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
  const std::string& dir = fuzz::PrivateDir();
  const auto parts = fuzz::SplitParts(data, size, 4);
  fuzz::ClearPrivateDir();
  const std::string name = dir + "AREA";
  fuzz::WriteFile(name + ".jhr", parts[0]);
  fuzz::WriteFile(name + ".jdt", parts[1]);
  fuzz::WriteFile(name + ".jdx", parts[2]);
  fuzz::WriteFile(name + ".jlr", parts[3]);

  fuzz::FuzzToolkit f;
  fuzz::RunGuarded([&] {
    for (bool qwke : {false, true}) {
      fuzz::NullPacket packet;
      DoorUser user;
      PackingScan scan(packet, ScanCaller{});
      fuzz::SetScanCaller(scan, user, *buffer, qwke);
      PendingJamPointers pending;
      pending.fill(kNoPointerChange);
      scan.counters.StartArea();
      ScanJamArea(f.tk, scan, pending, 3, name, "John Caller",
                  qwke ? fuzz::kScanFeed : fuzz::kScanEverything);
    }
    ReadByNumber(name);
  });
  return 0;
}
