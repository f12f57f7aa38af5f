/*
 * Copies the listed CONFIG.RA fields between a raw record and BoardConfig, each at its fixed
 * offset. Both directions need a pointer to kRecordSize bytes: the last field takes 61 bytes from
 * 3089 and ends exactly at 3150.
 */
#include "door/config_ra.h"

#include "toolkit/bytes.h"

namespace kivo {

BoardConfig DecodeConfigRa(const std::uint8_t* r) {
  using namespace configra;
  BoardConfig b;
  b.messageBasePath = GetText(r, kMessageBasePath, kMessageBasePathLength);
  for (std::size_t i = 0; i < kAkaCount; ++i) b.akas[i] = GetAka(r, kAkas + i * kAkaSize);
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
  for (std::size_t i = 0; i < kAkaCount; ++i) PutAka(r, kAkas + i * kAkaSize, b.akas[i]);
  PutText(r, kSystemName, kSystemNameLength, b.systemName);
  PutText(r, kDefaultOrigin, kDefaultOriginLength, b.defaultOrigin);
  PutText(r, kSysopName, kSysopNameLength, b.sysopName);
  // Decoding counts any value but 0 as the short style, so a byte of 2 comes back as 1.
  r[kLogStyle] = b.longLogStyle ? 0 : 1;
  PutText(r, kFileBasePath, kFileBasePathLength, b.fileBasePath);
}

}  // namespace kivo
