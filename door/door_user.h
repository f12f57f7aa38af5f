// The door's own record of a caller: one record of USERS.DAT in the door's directory.
//
// USERS.DAT is a file of fixed 3374-byte records, one per caller who has used the door, numbers
// little-endian, Text[n] a length byte and n character positions, flags one byte (0 off):
//
//   Offset  Size      Field
//   0       36        name                  Text[35], the caller's name as the drop file gives it
//   36      9         localName             Text[8], replaces the board's packet identifier
//   45      9         lastDownloadDate      Text[8], MM-DD-YY or "None"
//   54      6         lastDownloadTime      Text[5], HH:MM or "None"
//   60      4         newFilesSince         packed date (high 16 bits) and time (low 16 bits)
//   64      2         reserved
//   66      2         downloadCount         packets downloaded
//   68      1         archiver              A, L or Z
//   69      1         protocol              X, Y or Z
//   70      2         userSerial            the caller's serial, written into posted messages
//   72      2         recordNumber          0-based position of the record in the file
//   74      11        reserved              Text[10]
//   85      2         packetLimitChoice     maximum messages per packet, 0 = none chosen
//   87      2         conferenceLimitChoice maximum messages per conference, 0 = none chosen
//   89..101 1 each    createIndexes, scanNewFiles, collectBulletins, keepKludges, collectNews,
//                     globalKeywords, globalPersonal, filterPersonal, twitPersonal, shortLists,
//                     markedDeleted, ignoreLimits, numericExtension (flags)
//   102     2         packetSequence        number of the numbered packet extension
//   104     4         layoutMarker          15103001 when byte 108 is initialised
//   108     1         reserved              cleared whenever the marker is missing
//   109     1         qwkePackets           flag: packets carry the QWKE extension
//   110     244       reserved
//   354     15 x 21   filters               Text[20] each, upper case, empty = free
//   669     15 x 21   keywords              Text[20] each, upper case
//   984     15 x 26   twits                 Text[25] each, upper case
//   1374    2000      areaSelection         one AreaSelection byte per area, area n at 1373 + n
//
// Reserved bytes are kept as read, so that a record written back carries what other programs
// stored there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

namespace userfile {
inline constexpr std::size_t kRecordSize = 3374;

inline constexpr std::size_t kName = 0;
inline constexpr std::size_t kNameLength = 35;
inline constexpr std::size_t kLocalName = 36;
inline constexpr std::size_t kLocalNameLength = 8;
inline constexpr std::size_t kLastDownloadDate = 45;
inline constexpr std::size_t kLastDownloadDateLength = 8;
inline constexpr std::size_t kLastDownloadTime = 54;
inline constexpr std::size_t kLastDownloadTimeLength = 5;
inline constexpr std::size_t kNewFilesSince = 60;
inline constexpr std::size_t kReserved64 = 64;
inline constexpr std::size_t kDownloadCount = 66;
inline constexpr std::size_t kArchiver = 68;
inline constexpr std::size_t kProtocol = 69;
inline constexpr std::size_t kUserSerial = 70;
inline constexpr std::size_t kRecordNumber = 72;
inline constexpr std::size_t kReserved74 = 74;
inline constexpr std::size_t kReserved74Size = 11;
inline constexpr std::size_t kPacketLimitChoice = 85;
inline constexpr std::size_t kConferenceLimitChoice = 87;
inline constexpr std::size_t kCreateIndexes = 89;
inline constexpr std::size_t kScanNewFiles = 90;
inline constexpr std::size_t kCollectBulletins = 91;
inline constexpr std::size_t kKeepKludges = 92;
inline constexpr std::size_t kCollectNews = 93;
inline constexpr std::size_t kGlobalKeywords = 94;
inline constexpr std::size_t kGlobalPersonal = 95;
inline constexpr std::size_t kFilterPersonal = 96;
inline constexpr std::size_t kTwitPersonal = 97;
inline constexpr std::size_t kShortLists = 98;
inline constexpr std::size_t kMarkedDeleted = 99;
inline constexpr std::size_t kIgnoreLimits = 100;
inline constexpr std::size_t kNumericExtension = 101;
inline constexpr std::size_t kPacketSequence = 102;
inline constexpr std::size_t kLayoutMarker = 104;
inline constexpr std::size_t kLayoutByte = 108;
inline constexpr std::size_t kQwkePackets = 109;
inline constexpr std::size_t kReserved110 = 110;
inline constexpr std::size_t kReserved110Size = 244;
inline constexpr std::size_t kFilters = 354;
inline constexpr std::size_t kFilterLength = 20;
inline constexpr std::size_t kKeywords = 669;
inline constexpr std::size_t kKeywordLength = 20;
inline constexpr std::size_t kTwits = 984;
inline constexpr std::size_t kTwitLength = 25;
inline constexpr std::size_t kListEntries = 15;
inline constexpr std::size_t kAreaSelection = 1374;  // area n at kAreaSelection - 1 + n
inline constexpr std::size_t kAreaCount = 2000;

inline constexpr std::uint32_t kLayoutMarkerValue = 15103001;  // 0x00E67419

static_assert(kLocalName == kName + kNameLength + 1);
static_assert(kLastDownloadDate == kLocalName + kLocalNameLength + 1);
static_assert(kLastDownloadTime == kLastDownloadDate + kLastDownloadDateLength + 1);
static_assert(kNewFilesSince == kLastDownloadTime + kLastDownloadTimeLength + 1);
static_assert(kPacketLimitChoice == kReserved74 + kReserved74Size);
static_assert(kFilters == kReserved110 + kReserved110Size);
static_assert(kKeywords == kFilters + kListEntries * (kFilterLength + 1));
static_assert(kTwits == kKeywords + kListEntries * (kKeywordLength + 1));
static_assert(kAreaSelection == kTwits + kListEntries * (kTwitLength + 1));
static_assert(kRecordSize == kAreaSelection + kAreaCount);
}  // namespace userfile

// Bits of an AreaSelection byte (0 = the area is not selected).
namespace areaselect {
inline constexpr std::uint8_t kGeneral = 0x01;   // g: to the caller and to "ALL"
inline constexpr std::uint8_t kPersonal = 0x02;  // p: only to the caller
inline constexpr std::uint8_t kAll = 0x04;       // a: every message
inline constexpr std::uint8_t kOwn = 0x08;       // w: also the caller's own messages
inline constexpr std::uint8_t kKeywords = 0x10;  // k: apply the keywords
inline constexpr std::uint8_t kFilters = 0x20;   // f: apply the filters
inline constexpr std::uint8_t kC = 0x40;         // c: shown when bits 0 to 2 are clear
inline constexpr std::uint8_t kKept = 0x80;      // n: kept when the area is dropped
}  // namespace areaselect

struct DoorUser {
  std::string name;                       // <= 35
  std::string localName;                  // <= 8
  std::string lastDownloadDate = "None";  // <= 8
  std::string lastDownloadTime = "None";  // <= 5
  std::uint32_t newFilesSince = 0;
  std::uint16_t reserved64 = 0;
  std::uint16_t downloadCount = 0;
  char archiver = 'Z';
  char protocol = 'Z';
  std::uint16_t userSerial = 0;
  std::uint16_t recordNumber = 0;
  std::array<std::uint8_t, userfile::kReserved74Size> reserved74{};
  std::uint16_t packetLimitChoice = 0;
  std::uint16_t conferenceLimitChoice = 0;
  bool createIndexes = true;
  bool scanNewFiles = true;
  bool collectBulletins = true;
  bool keepKludges = false;
  bool collectNews = true;
  bool globalKeywords = false;
  bool globalPersonal = false;
  bool filterPersonal = false;
  bool twitPersonal = false;
  bool shortLists = false;
  bool markedDeleted = false;
  bool ignoreLimits = false;
  bool numericExtension = false;
  std::uint16_t packetSequence = 0;
  std::uint32_t layoutMarker = userfile::kLayoutMarkerValue;
  std::uint8_t layoutByte = 0;
  bool qwkePackets = false;
  std::array<std::uint8_t, userfile::kReserved110Size> reserved110{};
  std::array<std::string, userfile::kListEntries> filters;   // [0] is filter 1
  std::array<std::string, userfile::kListEntries> keywords;  // [0] is keyword 1
  std::array<std::string, userfile::kListEntries> twits;     // [0] is twit 1
  // areaSelection[n] for area n, 1 to 2000; entry 0 is not stored.
  std::array<std::uint8_t, userfile::kAreaCount + 1> areaSelection{};
};

using DoorUserBytes = std::array<std::uint8_t, userfile::kRecordSize>;

DoorUser DecodeDoorUser(const DoorUserBytes& bytes);
DoorUserBytes EncodeDoorUser(const DoorUser& user);

// A new caller's record as the door creates it: the table's values, every other byte 0.
// newFilesSince is today at 00:00:00 as a packed date and time, minus 200000.
DoorUser NewDoorUser(std::string_view userName, std::uint16_t serial, std::uint16_t recordNumber,
                     int year, int month, int day);

// Repairs a record written before the layout marker existed: marker set, byte 108 cleared.
// True when something changed.
bool RepairLayoutMarker(DoorUser& user);

// True when the stored name is the caller's: the two compared in upper case.
bool SameCallerName(std::string_view stored, std::string_view userName);

// --- Values of the call -----------------------------------------------------------------------

// The caller's record for the call and the values derived from it. Screens change the record
// in memory; SaveCaller writes it back once, at the end of the call.
struct CallerState {
  DoorUser user;
  // USERS.DAT could be opened when the call started; otherwise nothing is ever saved.
  bool userFileOpened = false;
  // The record's position in USERS.DAT as found or chosen at the start of the call; the
  // record's own recordNumber holds only 16 bits of it.
  std::uint32_t recordPosition = 0;
  std::uint16_t packetLimit = 0;      // PacketLimit in force
  std::uint16_t conferenceLimit = 0;  // ConferenceLimit in force
  std::uint16_t callerAge = 0;        // whole years, 0 when the birth date is unreadable
  std::string upperName;              // userName upper-cased, at most 35
  std::string upperAlias;             // alias upper-cased, at most 35
  // The caller's own new-files choice while the sysop has the scan switched off for the call.
  bool storedScanNewFiles = true;
  bool newFilesSwitchedOff = false;
};

// The limits in force: the caller's choice, or the cap when the choice is 0 or above it.
std::uint16_t PacketLimit(std::uint16_t packetLimitChoice, std::uint16_t capForSpeed);
std::uint16_t ConferenceLimit(std::uint16_t conferenceLimitChoice, std::uint16_t conferenceCap);

// The caller's age in whole calendar years on the given day, from a birth date MM-DD-YY (or
// MM-DD-YYYY; any separators). A two-digit year is the latest one not after today's year. An
// unreadable or future birth date gives 0.
std::uint16_t AgeInYears(std::string_view birthDate, int year, int month, int day);

// A mark array [0..2000]: marks[n] is 1 when area n is marked.
using AreaMarks = std::array<std::uint8_t, userfile::kAreaCount + 1>;

// Parses an area list the caller typed: "ALL" marks areas 1 to areaCount, otherwise every word
// (words parted by blanks, ",", ".", "/" or "\") that is a number from 0 to 2000 marks that
// entry; a word that is not a number marks entry 0. True when an entry from 1 to 2000 is marked.
// An empty text returns false and leaves marks untouched.
bool MarkAreaList(AreaMarks& marks, std::string_view text, int areaCount);

// --- The caller's record in the call -----------------------------------------------------------

struct DoorContext;
struct AreaRecord;

// Finds the caller's record in HomeDir + USERS.DAT by name (letter case ignored) or creates it:
// a new caller sees the -NEW screen and may have every readable area set back 50 messages, then
// chooses protocol and archiver. Sets the values of the call. When USERS.DAT cannot be opened
// the call goes on with a new record in memory that is never saved.
void LookUpCaller(DoorContext& door);

// Writes the record back at the end of the call: where the caller's name stands (at
// recordNumber, else wherever it is now), or appended when the record has gone. Never writes over
// another caller's record; writes nothing when USERS.DAT could not be opened at the start.
void SaveCaller(DoorContext& door);

// Recomputes the limits in force from the caller's choices (after the limit screen).
void SetCallLimits(DoorContext& door);

// The -PROT and -ARC screens: keys until X, Y or Z (protocol) or A, L or Z (archiver).
void ChooseProtocol(DoorContext& door);
void ChooseArchiver(DoorContext& door);

// The caller may read the area: it has a name, the caller is old enough, has the security and
// flags and belongs to one of its groups.
bool CanReadArea(const DoorContext& door, const AreaRecord& area);

// The caller may write in the area: it has a name, the caller is old enough, it is not
// read-only, the caller has the write security and flags and belongs to one of its groups.
bool CanWriteArea(const DoorContext& door, const AreaRecord& area);

}  // namespace kivo
