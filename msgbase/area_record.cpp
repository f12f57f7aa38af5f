/*
 * Converts area and group records between their fixed-size byte form and structs, purely in
 * memory. Decoder and encoder use the same layout constants, so a field added or moved has to be
 * changed in both with the same width. Values are carried over as stored, without any check of
 * their meaning.
 */
#include "msgbase/area_record.h"

#include "toolkit/bytes.h"

namespace kivo {
namespace {

// Flag set 1 of the record becomes element 0. Four bytes must be readable from off.
FlagSets GetFlags(const std::uint8_t* p, std::size_t off) {
  return {p[off], p[off + 1], p[off + 2], p[off + 3]};
}

void PutFlags(std::uint8_t* p, std::size_t off, const FlagSets& flags) {
  for (std::size_t i = 0; i < 4; ++i) p[off + i] = flags[i];
}

}  // namespace

// Assigns every field of the struct, so one AreaRecord can be reused for record after record
// without keeping old values.
void DecodeAreaRecord(const AreaRecordBytes& bytes, AreaRecord& a) {
  using namespace area_layout;
  const std::uint8_t* p = bytes.data();
  a.areaName = GetText(p, kAreaName, 40);
  a.areaType = GetU8(p, kAreaType);
  a.messageKinds = GetU8(p, kMessageKinds);
  a.areaAttribute = GetU8(p, kAreaAttribute);
  a.readSecurity = GetU16(p, kReadSecurity);
  a.readFlags = GetFlags(p, kReadFlags);
  a.readNotFlags = GetFlags(p, kReadNotFlags);
  a.writeSecurity = GetU16(p, kWriteSecurity);
  a.writeFlags = GetFlags(p, kWriteFlags);
  a.writeNotFlags = GetFlags(p, kWriteNotFlags);
  a.originLine = GetText(p, kOriginLine, 60);
  a.akaIndex = GetU8(p, kAkaIndex);
  a.minimumAge = GetU8(p, kMinimumAge);
  a.jamBase = GetText(p, kJamBase, 60);
  a.primaryGroup = GetU16(p, kPrimaryGroup);
  // The three group numbers lie two bytes apart, at 208, 210 and 212.
  for (std::size_t i = 0; i < 3; ++i) a.altGroups[i] = GetU16(p, kAltGroups + 2 * i);
  a.areaAttribute2 = GetU8(p, kAreaAttribute2);
  a.netmailArea = GetU16(p, kNetmailArea);
}

// To change an existing record, pass in the bytes as they were read; for a new one, pass a zeroed
// array.
void EncodeAreaRecord(const AreaRecord& a, AreaRecordBytes& bytes) {
  using namespace area_layout;
  std::uint8_t* p = bytes.data();
  PutText(p, kAreaName, 40, a.areaName);
  PutU8(p, kAreaType, a.areaType);
  PutU8(p, kMessageKinds, a.messageKinds);
  PutU8(p, kAreaAttribute, a.areaAttribute);
  PutU16(p, kReadSecurity, a.readSecurity);
  PutFlags(p, kReadFlags, a.readFlags);
  PutFlags(p, kReadNotFlags, a.readNotFlags);
  PutU16(p, kWriteSecurity, a.writeSecurity);
  PutFlags(p, kWriteFlags, a.writeFlags);
  PutFlags(p, kWriteNotFlags, a.writeNotFlags);
  PutText(p, kOriginLine, 60, a.originLine);
  PutU8(p, kAkaIndex, a.akaIndex);
  PutU8(p, kMinimumAge, a.minimumAge);
  PutText(p, kJamBase, 60, a.jamBase);
  PutU16(p, kPrimaryGroup, a.primaryGroup);
  for (std::size_t i = 0; i < 3; ++i) PutU16(p, kAltGroups + 2 * i, a.altGroups[i]);
  PutU8(p, kAreaAttribute2, a.areaAttribute2);
  PutU16(p, kNetmailArea, a.netmailArea);
}

std::string EncodeAreaFile(const std::vector<AreaRecord>& areas) {
  std::string file;
  file.reserve(areas.size() * kAreaRecordSize);
  for (const AreaRecord& area : areas) {
    // Zeroed afresh for each area, because the encoder skips the bytes it has no field for and
    // they would otherwise be undefined. An empty list never gets here and gives an empty file.
    AreaRecordBytes bytes{};
    EncodeAreaRecord(area, bytes);
    file.append(bytes.begin(), bytes.end());
  }
  return file;
}

void DecodeGroupRecord(const GroupRecordBytes& bytes, GroupRecord& g) {
  using namespace group_layout;
  const std::uint8_t* p = bytes.data();
  g.name = GetText(p, kName, 40);
  g.security = GetU16(p, kSecurity);
  g.flags = GetFlags(p, kFlags);
  g.notFlags = GetFlags(p, kNotFlags);
}

// Bytes 0 and 1 and those from 53 onwards are not written and keep what the caller had in them.
void EncodeGroupRecord(const GroupRecord& g, GroupRecordBytes& bytes) {
  using namespace group_layout;
  std::uint8_t* p = bytes.data();
  PutText(p, kName, 40, g.name);
  PutU16(p, kSecurity, g.security);
  PutFlags(p, kFlags, g.flags);
  PutFlags(p, kNotFlags, g.notFlags);
}

}  // namespace kivo
