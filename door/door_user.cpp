#include "door/door_user.h"

#include <algorithm>
#include <vector>

#include "door/door_context.h"
#include "door/last_read.h"
#include "door/show_screen.h"
#include "msgbase/area_config.h"
#include "toolkit/activity_log.h"
#include "toolkit/bytes.h"
#include "toolkit/console.h"
#include "toolkit/platform/files.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

using namespace userfile;

// A decimal number of digits only; false for anything else.
bool Digits(std::string_view text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// A word of an area list as a decimal number, optionally signed; false when it is not one (or
// is too long to be an area number at all).
bool WordNumber(std::string_view word, long& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  if (i == word.size()) return false;
  long v = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    v = v * 10 + (word[i] - '0');
    if (v > 1000000) v = 1000000;  // far outside the area numbers; stays outside
  }
  value = negative ? -v : v;
  return true;
}

// The whole-file lock that serialises choosing and writing a new record's position among the
// nodes: tried once and 100 more times, 100 ms apart.
constexpr int kLockRetries = 100;
constexpr int kLockRetryMs = 100;

bool LockUserFile(Toolkit& tk, SharedFile& file, RecordLock& lock) {
  for (int attempt = 0;; ++attempt) {
    if (lock.Acquire(file.fd(), 0, kWholeFileLockLength)) return true;
    if (attempt == kLockRetries) return false;
    tk.clock.SleepMs(kLockRetryMs);
  }
}

std::string UserFilePath(const DoorContext& door) {
  return door.homeDir + "USERS.DAT";
}

// Walks the records from `first` on, looking for the caller's name. Returns the position of the
// record found, or -1; records counts the records read, last the last one read.
struct Search {
  std::int64_t found = -1;
  std::uint64_t records = 0;
  DoorUserBytes last{};
  bool any = false;
};

Search FindCaller(SharedFile& file, std::string_view userName, std::uint64_t first) {
  constexpr std::size_t kChunk = 16;
  std::vector<std::uint8_t> buffer(kChunk * kRecordSize);
  Search search;
  search.records = first;
  file.SeekRecord(first);
  for (;;) {
    std::size_t got = file.ReadBlocks(buffer.data(), kChunk);
    for (std::size_t i = 0; i < got; ++i) {
      const std::uint8_t* record = buffer.data() + i * kRecordSize;
      std::copy_n(record, kRecordSize, search.last.begin());
      search.any = true;
      ++search.records;
      if (SameCallerName(GetText(record, kName, kNameLength), userName)) {
        search.found = static_cast<std::int64_t>(search.records - 1);
        return search;
      }
    }
    if (got < kChunk) return search;
  }
}

// The serial of the record at the end of the file, 0 for an empty file.
std::uint16_t LastSerial(SharedFile& file, std::uint64_t count) {
  if (count == 0) return 0;
  DoorUserBytes record{};
  file.SeekRecord(count - 1);
  file.ReadRecord(record.data());
  return GetU16(record.data(), kUserSerial);
}

void WriteUserRecord(SharedFile& file, std::uint64_t position, const DoorUser& user) {
  DoorUserBytes bytes = EncodeDoorUser(user);
  file.SeekRecord(position);
  file.WriteRecord(bytes.data());
}

// Keys (upper-cased) until one of the allowed ones arrives.
char WaitForKey(Toolkit& tk, std::string_view allowed) {
  for (;;) {
    char key = static_cast<char>(GetKey(tk));
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    if (allowed.find(key) != std::string_view::npos) return key;
  }
}

// The F choice of a new caller: every readable area set back 50 messages, with the progress in
// percent, then committed.
void ResetPointersForNewCaller(DoorContext& door) {
  Toolkit& tk = door.tk;
  SetColour(tk, door.colours[3]);
  PutText(tk, "                    Please wait, resetting pointers...    ");
  SetColour(tk, door.colours[15]);
  // The caller's board pointers of areas the door does not touch must survive the commit.
  LoadPointers(door);
  const int count = door.areas.areaCount;
  for (int i = 1; i <= count; ++i) {
    PutText(tk, "\b\b\b\b" + BlankPadNumber(static_cast<std::uint32_t>(i * 100 / count), 3) + "%");
    SetPointerBack(door, i, 50);
  }
  CommitPointers(door);
}

}  // namespace

DoorUser DecodeDoorUser(const DoorUserBytes& bytes) {
  const std::uint8_t* p = bytes.data();
  DoorUser u;
  u.name = GetText(p, kName, kNameLength);
  u.localName = GetText(p, kLocalName, kLocalNameLength);
  u.lastDownloadDate = GetText(p, kLastDownloadDate, kLastDownloadDateLength);
  u.lastDownloadTime = GetText(p, kLastDownloadTime, kLastDownloadTimeLength);
  u.newFilesSince = GetU32(p, kNewFilesSince);
  u.reserved64 = GetU16(p, kReserved64);
  u.downloadCount = GetU16(p, kDownloadCount);
  u.archiver = static_cast<char>(p[kArchiver]);
  u.protocol = static_cast<char>(p[kProtocol]);
  u.userSerial = GetU16(p, kUserSerial);
  u.recordNumber = GetU16(p, kRecordNumber);
  std::copy_n(p + kReserved74, kReserved74Size, u.reserved74.begin());
  u.packetLimitChoice = GetU16(p, kPacketLimitChoice);
  u.conferenceLimitChoice = GetU16(p, kConferenceLimitChoice);
  u.createIndexes = GetFlag(p, kCreateIndexes);
  u.scanNewFiles = GetFlag(p, kScanNewFiles);
  u.collectBulletins = GetFlag(p, kCollectBulletins);
  u.keepKludges = GetFlag(p, kKeepKludges);
  u.collectNews = GetFlag(p, kCollectNews);
  u.globalKeywords = GetFlag(p, kGlobalKeywords);
  u.globalPersonal = GetFlag(p, kGlobalPersonal);
  u.filterPersonal = GetFlag(p, kFilterPersonal);
  u.twitPersonal = GetFlag(p, kTwitPersonal);
  u.shortLists = GetFlag(p, kShortLists);
  u.markedDeleted = GetFlag(p, kMarkedDeleted);
  u.ignoreLimits = GetFlag(p, kIgnoreLimits);
  u.numericExtension = GetFlag(p, kNumericExtension);
  u.packetSequence = GetU16(p, kPacketSequence);
  u.layoutMarker = GetU32(p, kLayoutMarker);
  u.layoutByte = p[kLayoutByte];
  u.qwkePackets = GetFlag(p, kQwkePackets);
  std::copy_n(p + kReserved110, kReserved110Size, u.reserved110.begin());
  for (std::size_t i = 0; i < kListEntries; ++i) {
    u.filters[i] = GetText(p, kFilters + i * (kFilterLength + 1), kFilterLength);
    u.keywords[i] = GetText(p, kKeywords + i * (kKeywordLength + 1), kKeywordLength);
    u.twits[i] = GetText(p, kTwits + i * (kTwitLength + 1), kTwitLength);
  }
  u.areaSelection[0] = 0;
  std::copy_n(p + kAreaSelection, kAreaCount, u.areaSelection.begin() + 1);
  return u;
}

DoorUserBytes EncodeDoorUser(const DoorUser& u) {
  DoorUserBytes bytes{};
  std::uint8_t* p = bytes.data();
  PutText(p, kName, kNameLength, u.name);
  PutText(p, kLocalName, kLocalNameLength, u.localName);
  PutText(p, kLastDownloadDate, kLastDownloadDateLength, u.lastDownloadDate);
  PutText(p, kLastDownloadTime, kLastDownloadTimeLength, u.lastDownloadTime);
  PutU32(p, kNewFilesSince, u.newFilesSince);
  PutU16(p, kReserved64, u.reserved64);
  PutU16(p, kDownloadCount, u.downloadCount);
  p[kArchiver] = static_cast<std::uint8_t>(u.archiver);
  p[kProtocol] = static_cast<std::uint8_t>(u.protocol);
  PutU16(p, kUserSerial, u.userSerial);
  PutU16(p, kRecordNumber, u.recordNumber);
  std::copy(u.reserved74.begin(), u.reserved74.end(), p + kReserved74);
  PutU16(p, kPacketLimitChoice, u.packetLimitChoice);
  PutU16(p, kConferenceLimitChoice, u.conferenceLimitChoice);
  PutFlag(p, kCreateIndexes, u.createIndexes);
  PutFlag(p, kScanNewFiles, u.scanNewFiles);
  PutFlag(p, kCollectBulletins, u.collectBulletins);
  PutFlag(p, kKeepKludges, u.keepKludges);
  PutFlag(p, kCollectNews, u.collectNews);
  PutFlag(p, kGlobalKeywords, u.globalKeywords);
  PutFlag(p, kGlobalPersonal, u.globalPersonal);
  PutFlag(p, kFilterPersonal, u.filterPersonal);
  PutFlag(p, kTwitPersonal, u.twitPersonal);
  PutFlag(p, kShortLists, u.shortLists);
  PutFlag(p, kMarkedDeleted, u.markedDeleted);
  PutFlag(p, kIgnoreLimits, u.ignoreLimits);
  PutFlag(p, kNumericExtension, u.numericExtension);
  PutU16(p, kPacketSequence, u.packetSequence);
  PutU32(p, kLayoutMarker, u.layoutMarker);
  p[kLayoutByte] = u.layoutByte;
  PutFlag(p, kQwkePackets, u.qwkePackets);
  std::copy(u.reserved110.begin(), u.reserved110.end(), p + kReserved110);
  for (std::size_t i = 0; i < kListEntries; ++i) {
    PutText(p, kFilters + i * (kFilterLength + 1), kFilterLength, u.filters[i]);
    PutText(p, kKeywords + i * (kKeywordLength + 1), kKeywordLength, u.keywords[i]);
    PutText(p, kTwits + i * (kTwitLength + 1), kTwitLength, u.twits[i]);
  }
  std::copy(u.areaSelection.begin() + 1, u.areaSelection.end(), p + kAreaSelection);
  return bytes;
}

DoorUser NewDoorUser(std::string_view userName, std::uint16_t serial, std::uint16_t recordNumber,
                     int year, int month, int day) {
  DoorUser u;  // the defaults are the new-record values; everything else is 0 or empty
  u.name = Cut(userName, kNameLength);
  u.userSerial = serial;
  u.recordNumber = recordNumber;
  std::uint32_t date =
      static_cast<std::uint32_t>(((std::max(year, 1980) - 1980) << 9) | (month << 5) | day);
  u.newFilesSince = (date << 16) - 200000u;
  return u;
}

bool RepairLayoutMarker(DoorUser& user) {
  if (user.layoutMarker == kLayoutMarkerValue) return false;
  user.layoutMarker = kLayoutMarkerValue;
  user.layoutByte = 0;
  return true;
}

bool SameCallerName(std::string_view stored, std::string_view userName) {
  return UpperCaseText(stored) == UpperCaseText(Cut(userName, kNameLength));
}

std::uint16_t PacketLimit(std::uint16_t choice, std::uint16_t cap) {
  return (choice == 0 || choice > cap) ? cap : choice;
}

std::uint16_t ConferenceLimit(std::uint16_t choice, std::uint16_t cap) {
  return (choice == 0 || choice > cap) ? cap : choice;
}

std::uint16_t AgeInYears(std::string_view birthDate, int year, int month, int day) {
  if (birthDate.size() < 8) return 0;
  int bm = 0, bd = 0, by = 0;
  if (!Digits(birthDate.substr(0, 2), bm) || !Digits(birthDate.substr(3, 2), bd)) return 0;
  std::string_view yearText = birthDate.substr(6);
  if (yearText.size() >= 4 && Digits(yearText.substr(0, 4), by)) {
    // four-digit year
  } else if (Digits(yearText.substr(0, 2), by)) {
    by += (year / 100) * 100;
    if (by > year) by -= 100;
  } else {
    return 0;
  }
  if (bm < 1 || bm > 12 || bd < 1 || bd > 31) return 0;
  int age = year - by;
  if (month < bm || (month == bm && day < bd)) --age;
  return age > 0 ? static_cast<std::uint16_t>(age) : 0;
}

bool MarkAreaList(AreaMarks& marks, std::string_view text, int areaCount) {
  if (text.empty()) return false;
  marks.fill(0);
  if (text == "ALL") {
    for (int n = 1; n <= std::min<int>(areaCount, kAreaCount); ++n) marks[n] = 1;
  }
  std::string words(text);
  for (char& c : words) {
    if (c == ',' || c == '.' || c == '/' || c == '\\') c = ' ';
  }
  std::size_t pos = 0;
  while (pos < words.size()) {
    std::size_t end = words.find(' ', pos);
    if (end == std::string::npos) end = words.size();
    if (end > pos) {
      long n = 0;
      if (!WordNumber(std::string_view(words).substr(pos, end - pos), n)) n = 0;
      if (n >= 0 && n <= static_cast<long>(kAreaCount)) marks[n] = 1;
    }
    pos = end + 1;
  }
  return std::any_of(marks.begin() + 1, marks.end(), [](std::uint8_t m) { return m != 0; });
}

// --- The caller's record in the call -----------------------------------------------------------

void SetCallLimits(DoorContext& door) {
  CallerState& caller = door.caller;
  std::uint16_t cap = door.config.packetCapBySpeed[std::min<std::size_t>(
      door.speedClass, door.config.packetCapBySpeed.size() - 1)];
  caller.packetLimit = PacketLimit(caller.user.packetLimitChoice, cap);
  caller.conferenceLimit =
      ConferenceLimit(caller.user.conferenceLimitChoice, door.config.conferenceCap);
}

namespace {

// Adds the caller's record at the end of the file. The position and serial are chosen under the
// lock, so that two nodes creating callers at the same time never take the same record; should
// another node have created this very caller meanwhile, that record is taken instead (false).
bool AddCallerRecord(DoorContext& door, SharedFile& file, const Search& search,
                     const LocalTime& now) {
  Toolkit& tk = door.tk;
  CallerState& caller = door.caller;
  RecordLock lock;
  bool locked = LockUserFile(tk, file, lock);
  std::uint64_t count = file.RecordCount();
  if (locked && count > search.records) {
    Search late = FindCaller(file, tk.call.userName, search.records);
    if (late.found >= 0) {
      caller.user = DecodeDoorUser(late.last);
      caller.user.recordNumber = static_cast<std::uint16_t>(late.found);
      caller.recordPosition = static_cast<std::uint32_t>(late.found);
      return false;
    }
  }
  std::uint16_t lastSerial = locked       ? LastSerial(file, count)
                             : search.any ? GetU16(search.last.data(), kUserSerial)
                                          : 0;
  caller.user = NewDoorUser(tk.call.userName, static_cast<std::uint16_t>(lastSerial + 1),
                            static_cast<std::uint16_t>(count), now.year, now.month, now.day);
  caller.recordPosition = static_cast<std::uint32_t>(count);
  // Without the lock the record is left to SaveCaller, which appends it under the lock.
  if (locked) WriteUserRecord(file, count, caller.user);
  return true;
}

// The new caller's screens: -NEW with the choice of a fast start, then protocol and archiver.
void GreetNewCaller(DoorContext& door) {
  LogLine(door.tk, 'E', "Newuser record created");
  ShowScreen(door, "-NEW");
  if (WaitForKey(door.tk, "\r F") == 'F') ResetPointersForNewCaller(door);
  ChooseProtocol(door);
  ChooseArchiver(door);
}

}  // namespace

void LookUpCaller(DoorContext& door) {
  Toolkit& tk = door.tk;
  CallerState& caller = door.caller;
  const std::string& userName = tk.call.userName;
  const std::string path = UserFilePath(door);
  LocalTime now = tk.clock.Now();

  // The caller's values that the new-caller screen relies on (read access by age).
  caller.upperName = UpperCaseText(Cut(userName, kNameLength));
  caller.upperAlias = UpperCaseText(Cut(tk.call.alias, kNameLength));
  caller.callerAge = AgeInYears(tk.call.birthDate, now.year, now.month, now.day);

  if (!FileExists(path)) CreateEmptyFile(tk, path);
  SharedFile file;
  caller.userFileOpened = OpenShared(tk, file, path, 'R', kRecordSize);
  if (!caller.userFileOpened) {
    // The call goes on with a fresh record in memory; SaveCaller never writes it.
    caller.user = NewDoorUser(userName, 0, 0, now.year, now.month, now.day);
  } else {
    Search search = FindCaller(file, userName, 0);
    bool added = false;
    if (search.found >= 0) {
      caller.user = DecodeDoorUser(search.last);
      // The record's own idea of its position is corrected in memory.
      caller.user.recordNumber = static_cast<std::uint16_t>(search.found);
      caller.recordPosition = static_cast<std::uint32_t>(search.found);
    } else {
      added = AddCallerRecord(door, file, search, now);
    }
    file.Close();  // the lock went with AddCallerRecord
    if (added) GreetNewCaller(door);
  }

  RepairLayoutMarker(caller.user);
  SetCallLimits(door);
  // The caller's own packet identifier names files and goes into command lines as well.
  const std::string& localName = caller.user.localName;
  if (IsPacketName(localName)) {
    door.config.bbsId = localName;
  } else if (!localName.empty()) {
    std::string shown;
    for (char c : localName) shown.push_back(static_cast<unsigned char>(c) < ' ' ? '?' : c);
    LogLine(tk, 'C', "<!> Invalid local name \"" + shown + "\" ignored");
  }
}

void SaveCaller(DoorContext& door) {
  Toolkit& tk = door.tk;
  CallerState& caller = door.caller;
  if (!caller.userFileOpened) return;
  DoorUser user = caller.user;
  if (caller.newFilesSwitchedOff) user.scanNewFiles = caller.storedScanNewFiles;

  SharedFile file;
  if (!OpenSharedForWriting(tk, file, UserFilePath(door), 'R', kRecordSize)) {
    LogLine(tk, 'C', "<!> Could not open USERS.DAT: the caller's record is not saved");
    return;
  }
  RecordLock lock;
  bool locked = LockUserFile(tk, file, lock);
  std::uint64_t count = file.RecordCount();
  // The record is looked for again only when the one at the position found at the start is
  // no longer the caller's.
  std::int64_t position = -1;
  if (caller.recordPosition < count) {
    DoorUserBytes there{};
    file.SeekRecord(caller.recordPosition);
    file.ReadRecord(there.data());
    if (SameCallerName(GetText(there.data(), kName, kNameLength), user.name)) {
      position = caller.recordPosition;
    }
  }
  if (position < 0) position = FindCaller(file, user.name, 0).found;
  if (position < 0 && locked) position = static_cast<std::int64_t>(count);  // gone: append
  if (position >= 0) {
    user.recordNumber = static_cast<std::uint16_t>(position);
    caller.user.recordNumber = user.recordNumber;
    caller.recordPosition = static_cast<std::uint32_t>(position);
    WriteUserRecord(file, static_cast<std::uint64_t>(position), user);
  }
  lock.Release();
  file.Close();
}

void ChooseProtocol(DoorContext& door) {
  ClearScreen(door.tk);
  ShowScreen(door, "-PROT");
  door.caller.user.protocol = WaitForKey(door.tk, "XYZ");
}

void ChooseArchiver(DoorContext& door) {
  ClearScreen(door.tk);
  ShowScreen(door, "-ARC");
  door.caller.user.archiver = WaitForKey(door.tk, "ALZ");
}

bool CanReadArea(const DoorContext& door, const AreaRecord& area) {
  if (area.areaName.empty()) return false;
  if (door.caller.callerAge < area.minimumAge) return false;
  if (!MeetsSecurity(door.tk.call, area.readSecurity, area.readFlags, area.readNotFlags)) {
    return false;
  }
  return InAllowedGroup(door.areas.groupTable, area.primaryGroup, area.altGroups[0],
                        area.altGroups[1], area.altGroups[2], area.areaAttribute2,
                        kMessageGroupBit);
}

bool CanWriteArea(const DoorContext& door, const AreaRecord& area) {
  return !area.areaName.empty() && door.caller.callerAge >= area.minimumAge &&
         area.messageKinds != 3 &&
         MeetsSecurity(door.tk.call, area.writeSecurity, area.writeFlags, area.writeNotFlags) &&
         InAllowedGroup(door.areas.groupTable, area.primaryGroup, area.altGroups[0],
                        area.altGroups[1], area.altGroups[2], area.areaAttribute2,
                        kMessageGroupBit);
}

}  // namespace kivo
