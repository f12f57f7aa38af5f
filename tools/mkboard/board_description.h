// The board description that mkboard reads: a small text file of sections, each a heading in
// brackets followed by "key = value" lines; "#" starts a comment, "|" starts a text line of a
// message or file description. README.md in this folder describes every section and key.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/area_record.h"
#include "msgbase/net_address.h"

namespace kivo::mkboard {

struct DateTime {
  int year = 2026, month = 12, day = 1, hour = 12, minute = 0, second = 0;
};

struct BoardInfo {
  std::string name = "Kivo Sample Board";
  std::string sysop = "Sam Sysop";
  std::string origin = "Kivo sample board";
  std::vector<NetAddress> addresses;
  bool longLog = true;
  bool dosPaths = true;  // write C:\RA\... paths and map the drive, or host paths
  char drive = 'C';
  // Only in the board sections that kivocfg board reads: where the board keeps its Hudson base
  // and echo logs, and its file base (empty: not given).
  std::string messageBase, fileBase;
  int line = 0;  // of the [board] heading in the description; 0 when not described
};

struct Group {
  int number = 0;
  GroupRecord record;
  int line = 0;  // of the section heading in the description; 0 when not described
};

struct Area {
  int number = 0;
  AreaRecord record;
  int line = 0;  // of the section heading in the description; 0 when not described
};

struct Message {
  int line = 0;  // in the description, for messages
  int area = 0;
  std::string from, to, subject;
  DateTime date;
  bool isPrivate = false, deleted = false, received = false, killSent = false;
  std::string id;       // a name for reply-to lines of later messages
  std::string replyTo;  // the id of the message answered, in the same area
  std::optional<NetAddress> fromAddress, toAddress;
  std::vector<std::string> kludges;  // "MSGID: 2:280/1 1234", "PID: ...", "INTL ..."
  std::vector<std::string> seenBy, path;
  std::vector<std::string> text;
};

struct FileArea {
  int number = 0;
  std::string name;
  std::uint8_t attribute = 0x01;  // bit 0 new-files scan, bit 3 CD-ROM
  std::uint8_t minimumAge = 0;
  std::uint16_t group = 0;
  std::array<std::uint16_t, 3> altGroups{};
  std::uint8_t attribute2 = 0;
  std::uint16_t security = 0;
  FlagSets flags{}, notFlags{};
};

struct FileEntry {
  int area = 0;
  std::string name;
  std::uint32_t size = 0;
  DateTime uploaded, date;
  std::uint8_t attribute = 0;
  std::vector<std::string> description;
};

struct Caller {
  bool present = false;
  std::string name = "John Caller";
  std::string alias;
  std::string city = "Springfield";
  std::uint16_t security = 100;
  FlagSets flags{};
  std::uint16_t minutes = 60;
  std::uint32_t baud = 0;  // 0 = a local call
  int port = 1;            // COM1
  int node = 1;
  int record = 0;  // the caller's record in the board's user file (LASTREAD.BBS position)
  bool ansi = true;
  std::string birthDate = "01-15-80";
  std::uint16_t serial = 1;
  std::vector<std::pair<int, std::uint8_t>> selections;  // area, AreaSelection byte
  std::vector<std::pair<int, std::uint32_t>> lastRead;   // area, last-read number
  bool doorUser = true;                                  // write the caller's USERS.DAT record
  bool qwke = false;                                     // QWKE packets switched on
  std::string localName;                                 // the caller's own packet name
  std::string lastDownload = "None";                     // MM-DD-YY of the last packet, or None
};

// Another caller's record in USERS.DAT, after the caller's.
struct DoorUserEntry {
  int line = 0;  // in the description
  std::string name;
  std::optional<std::uint16_t> serial;  // default: the record before's plus 1
  std::string lastDownload = "None";    // MM-DD-YY of the last packet, or None
  bool deleted = false;                 // markedDeleted
  std::vector<std::pair<int, std::uint8_t>> selections;
};

struct Description {
  BoardInfo board;
  std::vector<std::pair<std::string, std::string>> doorFields;  // KIVO.CFG field, value
  std::vector<Group> messageGroups, fileGroups;
  std::vector<Area> areas;
  std::vector<Message> messages;
  std::vector<FileArea> fileAreas;
  std::vector<FileEntry> files;
  Caller caller;
  std::vector<DoorUserEntry> users;
  // The door's files in the layouts of earlier releases, for the conversion programs: KIVO.CFG
  // of 2724 bytes and USERS.DAT of 2388-byte records.
  bool olderConfig = false;
  bool previousUsers = false;
};

// Parses a description; false with a message naming the line on error.
bool ParseDescription(const std::string& text, Description& out, std::string& error);

// The board's own sections only ([board], [group N], [area N]; any other section is an error),
// applied over what `out` holds already: an [area N] or [group N] that is there is changed key by
// key, [board] keys replace the board's values, and the first address line replaces the
// addresses. [board] also takes message-base and file-base here, and not paths and drive. No
// address is made up when none is given. On error (a message naming the line) `out` is left
// as it was.
bool ParseBoardSections(const std::string& text, Description& out, std::string& error);

// "2026-12-01 10:30" or "2026-12-01"; false when it does not read.
bool ParseDateTime(const std::string& text, DateTime& out);
// The AreaSelection byte of letters g p a w k f c n (0x01 .. 0x80) or of a number.
bool ParseSelection(const std::string& text, std::uint8_t& out);

// MGROUPS.RA (or FGROUPS.RA) of the groups: record n - 1 for group n, zeros where none is.
std::string EncodeGroupFile(const std::vector<Group>& groups);

}  // namespace kivo::mkboard
