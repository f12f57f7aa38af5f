// The drop files by which the board hands the call over: DORINFOn.DEF, DOOR.SYS and
// EXITINFO.BBS, read into the call record at the start and written back at the end.
//
// Text drop files hold one value per line: a text line is cut to its field, a number line is a
// decimal integer after leading blanks (a blank line gives 0; anything else that is not a number
// is the "invalid number" fault), a letter line gives its first character. Lines missing at the
// end of a short file leave their fields as they were.
//
// DOOR32.SYS, the drop file of socket doors, holds eleven text lines, every one required:
//
//   Line  Value
//   1     comm type (0 local, 1 serial, 2 telnet); not looked at, boards use it loosely
//   2     comm or socket handle: an open socket (above the three standard descriptors) is the
//         caller's line (lineHandle); -1, a closed descriptor or anything else: standard
//         input and output
//   3     connect rate; 0 is a local call (baud)
//   4     the board software's name and version; not kept
//   5     the caller's record in the board's user file, from 1 (userRecord = line - 1)
//   6     real name (userName; when empty, the alias), at most 35 characters
//   7     alias, at most 35 characters
//   8     security level
//   9     minutes left
//   10    emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max graphics (2-4 served as ANSI)
//   11    node number
//
// Numbers may carry blanks around them; one that does not fit its field is held at the
// field's limit. A missing line, text where a number belongs, a negative rate or a name longer
// than the door's user file holds is damage: the door ends with 1007 after saying which line.
//
// EXITINFO.BBS is one binary record of 2363 bytes; the fields the door uses:
//
//   Offset  Form                 Field
//   241     Text[35]             userName (firstName / lastName split at the first blank)
//   277     Text[25]             city
//   507     Text[35]             alias
//   543     Text[80]             comment
//   628     Text[15]             dataPhone
//   644     Text[15]             voicePhone
//   660     Text[5]              lastTime
//   666     Text[8]              lastDate
//   675     byte                 attributes; bit 3 (8) = ANSI graphics
//   677     4 bytes              userFlags
//   689     16-bit               messagesPosted
//   691     16-bit               security
//   697     32-bit               callCount (low 16 bits)
//   701     32-bit each          uploads, downloads, kUploaded, kDownloaded, kToday
//   723     16-bit               screenLength (low byte)
//   1137    Text[8]              birthDate
//   1146    Text[8]              expiryDate
//   1198    character            boardProtocol
//   1276    byte                 netmailEntered
//   1277    byte                 echomailEntered
//   1278    Text[5]              loginTime
//   1284    Text[8]              loginDate
//   1293    16-bit               timeLimit
//   1299    signed 16-bit        userRecord
//   1305    16-bit               kDailyLimit
//   1318    16-bit               minutes used (written back: timeLimit - minutesLeft)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/call_record.h"

namespace kivo {

struct Toolkit;

namespace exitinfo {
inline constexpr std::size_t kRecordSize = 2363;

inline constexpr std::size_t kUserName = 241;
inline constexpr std::size_t kUserNameLength = 35;
inline constexpr std::size_t kCity = 277;
inline constexpr std::size_t kCityLength = 25;
inline constexpr std::size_t kAlias = 507;
inline constexpr std::size_t kAliasLength = 35;
inline constexpr std::size_t kComment = 543;
inline constexpr std::size_t kCommentLength = 80;
inline constexpr std::size_t kDataPhone = 628;
inline constexpr std::size_t kVoicePhone = 644;
inline constexpr std::size_t kPhoneLength = 15;
inline constexpr std::size_t kLastTime = 660;
inline constexpr std::size_t kTimeLength = 5;
inline constexpr std::size_t kLastDate = 666;
inline constexpr std::size_t kDateLength = 8;
inline constexpr std::size_t kAttributes = 675;
inline constexpr std::uint8_t kAnsiBit = 0x08;
inline constexpr std::size_t kUserFlags = 677;
inline constexpr std::size_t kMessagesPosted = 689;
inline constexpr std::size_t kSecurity = 691;
inline constexpr std::size_t kCallCount = 697;
inline constexpr std::size_t kUploads = 701;
inline constexpr std::size_t kDownloads = 705;
inline constexpr std::size_t kKUploaded = 709;
inline constexpr std::size_t kKDownloaded = 713;
inline constexpr std::size_t kKToday = 717;
inline constexpr std::size_t kScreenLength = 723;
inline constexpr std::size_t kBirthDate = 1137;
inline constexpr std::size_t kExpiryDate = 1146;
inline constexpr std::size_t kBoardProtocol = 1198;
inline constexpr std::size_t kNetmailEntered = 1276;
inline constexpr std::size_t kEchomailEntered = 1277;
inline constexpr std::size_t kLoginTime = 1278;
inline constexpr std::size_t kLoginDate = 1284;
inline constexpr std::size_t kTimeLimit = 1293;
inline constexpr std::size_t kUserRecord = 1299;
inline constexpr std::size_t kKDailyLimit = 1305;
inline constexpr std::size_t kMinutesUsed = 1318;

static_assert(kCity >= kUserName + kUserNameLength + 1);
static_assert(kVoicePhone == kDataPhone + kPhoneLength + 1);
static_assert(kLastDate == kLastTime + kTimeLength + 1);
static_assert(kExpiryDate == kBirthDate + kDateLength + 1);
static_assert(kLoginDate == kLoginTime + kTimeLength + 1);
static_assert(kMinutesUsed + 2 <= kRecordSize);
}  // namespace exitinfo

inline constexpr std::size_t kDoorSysLines = 52;
inline constexpr std::size_t kDoor32Lines = 11;
inline constexpr std::size_t kDoor32NameLength = 35;

// Reads one drop file into tk.call (the reader is chosen by the end of the name, compared
// without regard to case: ...DORINFO?.DEF, ...EXITINFO.BBS, ...DOOR.SYS, ...DOOR32.SYS). A
// missing file ends the door with 1005 after the "Cannot open" message, a name of no known kind
// with 1006; a damaged DOOR32.SYS with 1007 after its "Damaged drop file" message, any other
// damaged file with a run-time fault. A file that exists but cannot be opened leaves the record
// as it was. Returns true.
bool ReadDropFile(Toolkit& tk, std::string_view path);

// Writes the record back into the drop file that dropFileKind names (EXITINFO.BBS in place,
// DOOR.SYS anew; DORINFO and DOOR32.SYS are never rewritten). True when written; a failed rewrite
// of EXITINFO.BBS sets exitCode 1008.
bool WriteDropFile(Toolkit& tk);

// The readers and writers over text and bytes, under the file handling above.
namespace dropfile {
// A number line: blanks, then a decimal integer up to the next blank; a blank line gives 0.
// Anything else raises the invalid-number fault (106).
std::int64_t NumberLine(std::string_view line);
void ParseDorInfo(const std::vector<std::string>& lines, CallRecord& call);
void ParseDoorSys(const std::vector<std::string>& lines, CallRecord& call);
// DOOR32.SYS: what is damaged ("line 3 is not a number"), or empty when the lines were taken
// into the record; a damaged file changes nothing. lineHandle gets line 2 as it stands (the
// reader keeps it only for an open socket).
std::string ParseDoor32Sys(const std::vector<std::string>& lines, CallRecord& call);
// Whether the descriptor is an open socket that is not one of the three standard descriptors.
bool IsLineSocket(std::int64_t handle);
std::vector<std::string> DoorSysLines(const CallRecord& call);
void ApplyExitInfo(const std::uint8_t* record, CallRecord& call);
// Puts the record's values over an EXITINFO.BBS image; every other byte stays.
void PutExitInfo(std::uint8_t* record, const CallRecord& call);
}  // namespace dropfile

}  // namespace kivo
