// MESSAGES.RA: the board's message areas, one 224-byte record per area (record n = area n,
// counted from 1), and the records of the group files MGROUPS.RA and FGROUPS.RA (153 bytes,
// record k = group k). Little-endian throughout; Text[n] is a length byte and n characters.
//
// AreaRecord, the bytes the door reads (all others belong to the board):
//
//   Offset Size Field
//        4   41 areaName        Text[40]; empty = unused record, never readable
//       45    1 areaType        0 local, 1 netmail, 2 echomail (others count as local)
//       46    1 messageKinds    0 private and public, 1 private only, 2 public only, 3 read-only
//       47    1 areaAttribute   0x01 echo info, 0x08 aliases, 0x20 force handle, 0x80 JAM base
//       52    2 readSecurity
//       54    4 readFlags       flag sets 1-4 that must all be present
//       58    4 readNotFlags    flag sets 1-4 none of which may be present
//       62    2 writeSecurity
//       64    4 writeFlags
//       68    4 writeNotFlags
//       82   61 originLine      Text[60]; empty = the board's default origin
//      143    1 akaIndex        0-9 into the board's addresses
//      144    1 minimumAge
//      145   61 jamBase         Text[60]: directory and base name of the JAM files
//      206    2 primaryGroup    0 = no group restriction
//      208    6 altGroups       three further groups, 0 = none
//      214    1 areaAttribute2  bit 0: the area belongs to all groups
//      215    2 netmailArea     area receiving netmail replies written here, 0 = none
//
// Group record (MGROUPS.RA, FGROUPS.RA):
//
//   Offset Size Field
//        2   41 name            Text[40]; empty = unused group
//       43    2 security
//       45    4 flags           required flag sets 1-4
//       49    4 notFlags        forbidden flag sets 1-4
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

inline constexpr std::size_t kAreaRecordSize = 224;
inline constexpr std::size_t kGroupRecordSize = 153;

namespace area_layout {
inline constexpr std::size_t kAreaName = 4;  // Text[40]
inline constexpr std::size_t kAreaType = 45;
inline constexpr std::size_t kMessageKinds = 46;
inline constexpr std::size_t kAreaAttribute = 47;
inline constexpr std::size_t kReadSecurity = 52;
inline constexpr std::size_t kReadFlags = 54;
inline constexpr std::size_t kReadNotFlags = 58;
inline constexpr std::size_t kWriteSecurity = 62;
inline constexpr std::size_t kWriteFlags = 64;
inline constexpr std::size_t kWriteNotFlags = 68;
inline constexpr std::size_t kOriginLine = 82;  // Text[60]
inline constexpr std::size_t kAkaIndex = 143;
inline constexpr std::size_t kMinimumAge = 144;
inline constexpr std::size_t kJamBase = 145;  // Text[60]
inline constexpr std::size_t kPrimaryGroup = 206;
inline constexpr std::size_t kAltGroups = 208;  // 3 x 16 bits
inline constexpr std::size_t kAreaAttribute2 = 214;
inline constexpr std::size_t kNetmailArea = 215;
static_assert(kNetmailArea + 2 <= kAreaRecordSize);
static_assert(kJamBase + 61 == kPrimaryGroup);
}  // namespace area_layout

namespace group_layout {
inline constexpr std::size_t kName = 2;  // Text[40]
inline constexpr std::size_t kSecurity = 43;
inline constexpr std::size_t kFlags = 45;
inline constexpr std::size_t kNotFlags = 49;
static_assert(kNotFlags + 4 <= kGroupRecordSize);
}  // namespace group_layout

// areaType values.
inline constexpr std::uint8_t kAreaLocal = 0;
inline constexpr std::uint8_t kAreaNetmail = 1;
inline constexpr std::uint8_t kAreaEchomail = 2;

// areaAttribute bits.
inline constexpr std::uint8_t kAreaEchoInfo = 0x01;
inline constexpr std::uint8_t kAreaAliases = 0x08;
inline constexpr std::uint8_t kAreaForceHandle = 0x20;
inline constexpr std::uint8_t kAreaJam = 0x80;

using FlagSets = std::array<std::uint8_t, 4>;
using AreaRecordBytes = std::array<std::uint8_t, kAreaRecordSize>;
using GroupRecordBytes = std::array<std::uint8_t, kGroupRecordSize>;

struct AreaRecord {
  std::string areaName;  // <= 40
  std::uint8_t areaType = 0;
  std::uint8_t messageKinds = 0;
  std::uint8_t areaAttribute = 0;
  std::uint16_t readSecurity = 0;
  FlagSets readFlags{};
  FlagSets readNotFlags{};
  std::uint16_t writeSecurity = 0;
  FlagSets writeFlags{};
  FlagSets writeNotFlags{};
  std::string originLine;  // <= 60
  std::uint8_t akaIndex = 0;
  std::uint8_t minimumAge = 0;
  std::string jamBase;  // <= 60
  std::uint16_t primaryGroup = 0;
  std::array<std::uint16_t, 3> altGroups{};
  std::uint8_t areaAttribute2 = 0;
  std::uint16_t netmailArea = 0;

  bool IsJam() const { return (areaAttribute & kAreaJam) != 0; }
};

struct GroupRecord {
  std::string name;  // <= 40
  std::uint16_t security = 0;
  FlagSets flags{};
  FlagSets notFlags{};
};

void DecodeAreaRecord(const AreaRecordBytes& bytes, AreaRecord& area);
// Writes the door's fields into bytes; the board's other bytes are left as they are.
void EncodeAreaRecord(const AreaRecord& area, AreaRecordBytes& bytes);
// A whole MESSAGES.RA of these areas, area n in record n (the other bytes zero).
std::string EncodeAreaFile(const std::vector<AreaRecord>& areas);

void DecodeGroupRecord(const GroupRecordBytes& bytes, GroupRecord& group);
void EncodeGroupRecord(const GroupRecord& group, GroupRecordBytes& bytes);

}  // namespace kivo
