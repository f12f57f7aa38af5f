// NEWFILES.DAT: the files uploaded to the board since the caller's last packet, area by area,
// in the board's file-area order. A text file with CR LF line ends in the PC character set.
//
// Board file-base records the scan reads (the board's own formats, little-endian):
//   FILES.RA, 168-byte records, record n = file area n:
//     4 area name Text[40]   45 attribute (bit 0 new-files scan, bit 3 CD-ROM)
//     109 minimum age   111 group   113 second attribute   138 list security
//     140 list flags (4)   144 list "not" flags (4)   148, 150, 152 alternate groups
//   HDR\FDB<n>.HDR, 194-byte records:
//     0 file name Text[12]   13 size   57 upload date   61 file date (DOS packed date-time)
//     71 attribute (bits 0x23 exclude the file)   170 description offset in TXT\FDB<n>.TXT
//   TXT\FDB<n>.TXT: descriptions, each ended by NUL
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kivo {

namespace filesra {
inline constexpr std::size_t kRecordSize = 168;
inline constexpr std::size_t kName = 4, kNameLength = 40;
inline constexpr std::size_t kAttribute = 45;
inline constexpr std::size_t kMinimumAge = 109;
inline constexpr std::size_t kGroup = 111;
inline constexpr std::size_t kAttribute2 = 113;
inline constexpr std::size_t kListSecurity = 138;
inline constexpr std::size_t kListFlags = 140;
inline constexpr std::size_t kListNotFlags = 144;
inline constexpr std::size_t kAltGroups = 148;
inline constexpr std::uint8_t kInNewFilesScan = 0x01;
inline constexpr std::uint8_t kCdRom = 0x08;
}  // namespace filesra

namespace fdbhdr {
inline constexpr std::size_t kRecordSize = 194;
inline constexpr std::size_t kName = 0, kNameLength = 12;
inline constexpr std::size_t kSize = 13;
inline constexpr std::size_t kUploadDate = 57;
inline constexpr std::size_t kFileDate = 61;
inline constexpr std::size_t kAttribute = 71;
inline constexpr std::size_t kDescriptionOffset = 170;
inline constexpr std::uint8_t kExcluded = 0x23;
}  // namespace fdbhdr

// A description is read up to its NUL, but never more than this many bytes.
inline constexpr std::size_t kDescriptionReadLimit = 10001;
inline constexpr std::size_t kDescriptionLineWidth = 46;
inline constexpr std::size_t kDescriptionIndent = 33;

// Two empty lines, then the area name in a double-line box 79 characters wide, then an empty
// line.
std::string NewFilesAreaHeading(std::string_view areaName);
// One file: the name in 12, the size right-aligned in 9, two blanks, the file date MM-DD-YY, two
// blanks and the description in lines of at most 46 characters (a CR also ends a line; LF and
// 0x1A are dropped; a NUL ends it), continuation lines indented by 33 blanks.
std::string NewFilesEntry(std::string_view fileName, std::uint32_t size,
                          std::uint32_t packedFileDate, std::string_view description);
// MM-DD-YY of the date half of a DOS packed date-time.
std::string PackedDateText(std::uint32_t packedDateTime);
// The DOS packed date-time of a day at 00:00:00.
std::uint32_t PackedDate(int year, int month, int day);

struct DoorContext;

// Lists the new files of every file area the caller may see into NEWFILES.DAT in the current
// directory. Returns the number of files listed, or -1 when the caller pressed S (NEWFILES.DAT is
// removed then, as when nothing new was found). spin is called once per file examined.
std::int16_t NewFilesScan(DoorContext& door, const std::function<void()>& spin = {});

}  // namespace kivo
