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

void EncodeConfigRa(const BoardConfig& b, std::uint8_t* r) {
  using namespace configra;
  PutText(r, kMessageBasePath, kMessageBasePathLength, b.messageBasePath);
  for (std::size_t i = 0; i < kAkaCount; ++i) {
    std::size_t off = kAkas + i * kAkaSize;
    PutU16(r, off, b.akas[i].zone);
    PutU16(r, off + 2, b.akas[i].net);
    PutU16(r, off + 4, b.akas[i].node);
    PutU16(r, off + 6, b.akas[i].point);
  }
  PutText(r, kSystemName, kSystemNameLength, b.systemName);
  PutText(r, kDefaultOrigin, kDefaultOriginLength, b.defaultOrigin);
  PutText(r, kSysopName, kSysopNameLength, b.sysopName);
  r[kLogStyle] = b.longLogStyle ? 0 : 1;
  PutText(r, kFileBasePath, kFileBasePathLength, b.fileBasePath);
}

}  // namespace kivo
