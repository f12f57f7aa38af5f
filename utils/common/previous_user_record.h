// A caller's record in the USERS.DAT of the previous release: fixed 2388-byte records, numbers
// little-endian, Text[n] a length byte and n character positions, flags one byte (0 off). The
// update program turns each into a record of the current layout (door/door_user.h); the field
// names are those of the current record the field goes to.
//
//   Offset  Size      Field
//   0       36        name                  Text[35]
//   36      36        (not carried over)
//   72      9         lastDownloadDate      Text[8], MM-DD-YY or "None"
//   81      6         lastDownloadTime      Text[5], HH:MM or "None"
//   87      2         downloadCount
//   89      15 x 21   filters               Text[20] each
//   404     15 x 21   keywords              Text[20] each
//   719     15 x 26   twits                 Text[25] each
//   1109    1000      areaSelection         areas 1 to 1000, area n at 1108 + n
//   2109    1         archiver
//   2110    1         protocol
//   2111    2         (not carried over)
//   2113    11        reserved Text[10]     goes to the reserved Text[10] at 74
//   2124    2         packetLimitChoice
//   2126    2         conferenceLimitChoice
//   2128..2137 1 each createIndexes, scanNewFiles, collectBulletins, keepKludges, collectNews,
//                     globalKeywords, globalPersonal, filterPersonal, twitPersonal, shortLists
//   2138    4         newFilesSince
//   2142    9         localName             Text[8]
//   2151    1         ignoreLimits
//   2152    1         numericExtension
//   2153    2         packetSequence
//   2155    2         reserved              goes to the reserved 16-bit field at 64
//   2157    2         userSerial
//   2159    1         markedDeleted
//   2160    228       (not carried over)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "door/door_user.h"

namespace kivo {

namespace prevuser {
inline constexpr std::size_t kRecordSize = 2388;

inline constexpr std::size_t kName = 0;
inline constexpr std::size_t kUnused36 = 36;
inline constexpr std::size_t kLastDownloadDate = 72;
inline constexpr std::size_t kLastDownloadTime = 81;
inline constexpr std::size_t kDownloadCount = 87;
inline constexpr std::size_t kFilters = 89;
inline constexpr std::size_t kKeywords = 404;
inline constexpr std::size_t kTwits = 719;
inline constexpr std::size_t kAreaSelection = 1109;  // area n at kAreaSelection - 1 + n
inline constexpr std::size_t kAreaCount = 1000;
inline constexpr std::size_t kArchiver = 2109;
inline constexpr std::size_t kProtocol = 2110;
inline constexpr std::size_t kUnused2111 = 2111;
inline constexpr std::size_t kReserved10 = 2113;  // the reserved Text[10]
inline constexpr std::size_t kPacketLimitChoice = 2124;
inline constexpr std::size_t kConferenceLimitChoice = 2126;
inline constexpr std::size_t kCreateIndexes = 2128;  // then nine more flags up to shortLists
inline constexpr std::size_t kShortLists = 2137;
inline constexpr std::size_t kNewFilesSince = 2138;
inline constexpr std::size_t kLocalName = 2142;
inline constexpr std::size_t kIgnoreLimits = 2151;
inline constexpr std::size_t kNumericExtension = 2152;
inline constexpr std::size_t kPacketSequence = 2153;
inline constexpr std::size_t kReserved16 = 2155;  // the reserved 16-bit field
inline constexpr std::size_t kUserSerial = 2157;
inline constexpr std::size_t kMarkedDeleted = 2159;
inline constexpr std::size_t kUnused2160 = 2160;
inline constexpr std::size_t kUnused2160Size = 228;

static_assert(kLastDownloadDate == kUnused36 + userfile::kNameLength + 1);
static_assert(kLastDownloadTime == kLastDownloadDate + userfile::kLastDownloadDateLength + 1);
static_assert(kDownloadCount == kLastDownloadTime + userfile::kLastDownloadTimeLength + 1);
static_assert(kKeywords == kFilters + userfile::kListEntries * (userfile::kFilterLength + 1));
static_assert(kTwits == kKeywords + userfile::kListEntries * (userfile::kKeywordLength + 1));
static_assert(kAreaSelection == kTwits + userfile::kListEntries * (userfile::kTwitLength + 1));
static_assert(kArchiver == kAreaSelection + kAreaCount);
static_assert(kPacketLimitChoice == kReserved10 + userfile::kReserved74Size);
static_assert(kShortLists == kCreateIndexes + 9);
static_assert(kLocalName == kNewFilesSince + 4);
static_assert(kIgnoreLimits == kLocalName + userfile::kLocalNameLength + 1);
static_assert(kRecordSize == kUnused2160 + kUnused2160Size);
}  // namespace prevuser

using PreviousUserBytes = std::array<std::uint8_t, prevuser::kRecordSize>;

// The record of the previous layout that holds the carried-over fields of user; every other
// byte 0. Areas above 1000 have no place in it and are left out.
PreviousUserBytes EncodePreviousUser(const DoorUser& user);

// The current record of a previous one: every carried-over field copied byte for byte,
// recordNumber the record's position, areas 1001 to 2000 unselected, and bytes 104 to 353
// (the layout marker, the byte at 108 and the reserved block) 0, so that the door completes the
// marker at the caller's next call.
DoorUserBytes ConvertPreviousUser(const std::uint8_t* previous, std::uint16_t recordNumber);

}  // namespace kivo
