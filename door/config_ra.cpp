#include "door/config_ra.h"

#include "toolkit/bytes.h"

namespace kivo {

BoardConfig DecodeConfigRa(const std::uint8_t* r) {
  using namespace configra;
  BoardConfig b;
  b.messageBasePath = GetText(r, kMessageBasePath, kMessageBasePathLength);
  for (std::size_t i = 0; i < kAkaCount; ++i) {
    std::size_t off = kAkas + i * kAkaSize;
    b.akas[i] = Aka{GetU16(r, off), GetU16(r, off + 2), GetU16(r, off + 4), GetU16(r, off + 6)};
  }
  b.systemName = GetText(r, kSystemName, kSystemNameLength);
  b.defaultOrigin = GetText(r, kDefaultOrigin, kDefaultOriginLength);
  b.sysopName = GetText(r, kSysopName, kSysopNameLength);
  b.longLogStyle = r[kLogStyle] == 0;
  b.fileBasePath = GetText(r, kFileBasePath, kFileBasePathLength);
  return b;
}

}  // namespace kivo
