/*
 * Fills the record of the current call from a board's drop file and writes it back for two of the
 * kinds. ReadDropFile picks a reader by the end of the file name; the reader opens the file and a
 * parser in dropfile moves its lines or bytes into tk.call. Reading also sets dropFilePath and
 * dropFileKind, which WriteDropFile goes by, so it has to come first. In the text formats a line's
 * place is its only meaning. DORINFO and DOOR.SYS may end early and leave fields as they were,
 * while DOOR32.SYS is checked whole before a field changes.
 */
#include "toolkit/drop_files.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "toolkit/bytes.h"
#include "toolkit/console.h"
#include "toolkit/platform/open_line.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

// Caps for text from DORINFO and DOOR.SYS lines and for the kept path. The EXITINFO.BBS record has
// widths of its own in exitinfo, two of them under the same names as here.
constexpr std::size_t kNameLength = 80;
constexpr std::size_t kPhoneLength = 20;
constexpr std::size_t kDateLength = 10;
constexpr std::size_t kPathLength = 100;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Goes to the nearest limit instead of wrapping: for 16 unsigned bits 70000 gives 65535, not 4464,
// and -5 gives 0. The limits of T are compared as 64-bit signed values, so T must be a type whose
// range fits in those.
template <typename T>
T Clamp(std::int64_t v) {
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  if (v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Walks the lines of a text drop file; lines past the end leave their fields alone.
class Lines {
 public:
  // Keeps a reference, so the vector has to outlive this object.
  explicit Lines(const std::vector<std::string>& lines) : lines_(lines) {}

  // The next line, or nullptr at the end of the file.
  const std::string* Next() { return pos_ < lines_.size() ? &lines_[pos_++] : nullptr; }

  // An empty line clears the field; only a line past the end leaves it alone.
  void Text(std::string& field, std::size_t cap) {
    if (const std::string* l = Next()) field = Cut(*l, cap);
  }
  // An empty line stores 0. A line that is not a number raises a fault from NumberLine, and the
  // field keeps its value.
  template <typename T>
  void Number(T& field) {
    if (const std::string* l = Next()) field = Clamp<T>(dropfile::NumberLine(*l));
  }
  // Unlike Text, an empty line keeps the old letter, since there is no character to take.
  void Letter(char& field) {
    if (const std::string* l = Next(); l && !l->empty()) field = (*l)[0];
  }
  // Consumes a line whose value is not used, so that those after it still meet their own fields.
  void Skip() { Next(); }

 private:
  const std::vector<std::string>& lines_;
  std::size_t pos_ = 0;
};

// Compares count characters that begin from_end characters before the end; what must be in upper
// case. With 12 and 7, "node1/dorinfo2.def" yields "DORINFO", so the digit and the extension are
// not looked at. The length test keeps the subtraction from going below zero.
bool EndsWithNoCase(std::string_view path, std::size_t from_end, std::size_t count,
                    std::string_view what) {
  if (path.size() < from_end) return false;
  return UpperCaseText(path.substr(path.size() - from_end, count)) == what;
}

// opened tells a file that could not be opened from an empty one; both give no lines.
std::vector<std::string> ReadTextLines(Toolkit& tk, std::string_view path, bool& opened) {
  std::vector<std::string> lines;
  SharedFile file;
  opened = OpenSharedText(tk, file, path, 'R');
  if (!opened) return lines;
  std::string line;
  while (file.ReadLine(line)) lines.push_back(line);
  CloseChecked(file);
  return lines;
}

void ReadDorInfo(Toolkit& tk, std::string_view path) {
  bool opened = false;
  std::vector<std::string> lines = ReadTextLines(tk, path, opened);
  // Returns quietly and leaves the kind alone. ReadExitInfo relies on this, because the
  // DORINFO1.DEF beside its record may be absent.
  if (!opened) return;
  tk.call.dropFileKind = DropFileKind::DorInfo;
  dropfile::ParseDorInfo(lines, tk.call);
}

void ReadDoorSys(Toolkit& tk, std::string_view path) {
  bool opened = false;
  std::vector<std::string> lines = ReadTextLines(tk, path, opened);
  if (!opened) return;
  tk.call.dropFileKind = DropFileKind::DoorSys;
  dropfile::ParseDoorSys(lines, tk.call);
}

void ReadDoor32(Toolkit& tk, std::string_view path) {
  bool opened = false;
  std::vector<std::string> lines = ReadTextLines(tk, path, opened);
  if (!opened) return;
  // On damage tk.call still holds its earlier values, and FailLocally does not come back, so the
  // kind below is not set.
  std::string damage = dropfile::ParseDoor32Sys(lines, tk.call);
  if (!damage.empty()) {
    FailLocally(tk, "Damaged drop file \"" + UpperCaseText(path) + "\": " + damage + ".",
                exitcode::kDamagedDropFile);
  }
  tk.call.dropFileKind = DropFileKind::Door32;
  // Done here and not in the parser, which only reads text: the number may be closed, a pipe or a
  // standard descriptor. With -1 the call has no line from the drop file.
  if (!dropfile::IsLineSocket(tk.call.lineHandle)) tk.call.lineHandle = -1;
}

// DOOR32.SYS numbers: blanks around an optional sign and digits; nothing else. Held within
// +-10^12, which is beyond every field.
std::optional<std::int64_t> StrictNumber(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::string_view digits = text.substr(begin, end - begin);
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Catches an empty line, a blank one and a sign standing alone.
  if (digits.empty()) return std::nullopt;
  constexpr std::int64_t kLimit = 1'000'000'000'000;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // The cap is applied at each digit, so the product stays near 10^13 and cannot overflow
    // however many digits follow. Later characters are still checked, so a long number with a
    // letter at its end is refused.
    value = std::min(kLimit, value * 10 + (c - '0'));
  }
  return negative ? -value : value;
}

// Blanks at the front stay, and a line of blanks becomes empty, which the name checks of
// ParseDoor32Sys depend on.
std::string TrimmedRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

// Reads the whole record; a shorter file is a read fault.
bool ReadExitInfoRecord(Toolkit& tk, std::string_view path,
                        std::array<std::uint8_t, exitinfo::kRecordSize>& record) {
  SharedFile file;
  if (!OpenShared(tk, file, path, 'R', 1)) return false;
  if (file.ReadBytes(record.data(), record.size()) != record.size())
    RaiseIoFault(faultcode::kReadError);
  CloseChecked(file);
  return true;
}

void ReadExitInfo(Toolkit& tk, std::string_view path) {
  // 12 is the length of "EXITINFO.BBS", which ReadDropFile has already matched, so the path is
  // long enough. The folder and its slash stay: "node1/EXITINFO.BBS" leads to
  // "node1/DORINFO1.DEF".
  std::string dorinfo = std::string(path.substr(0, path.size() - 12)) + "DORINFO1.DEF";
  // Has to come before the record: DORINFO1.DEF supplies what the record lacks, such as the rate
  // and the port, and the record then overrides the fields both give.
  ReadDorInfo(tk, dorinfo);
  std::array<std::uint8_t, exitinfo::kRecordSize> record;
  if (!ReadExitInfoRecord(tk, path, record)) return;
  // Replaces the DorInfo kind that the call above may have set; otherwise WriteDropFile would not
  // update the record.
  tk.call.dropFileKind = DropFileKind::ExitInfo;
  dropfile::ApplyExitInfo(record.data(), tk.call);
}

// Text[cap] without touching the positions behind the new length.
void PutTextKeepingTail(std::uint8_t* r, std::size_t off, std::size_t cap, std::string_view s) {
  // The length byte sits at off and the characters follow it. Writing "Bob" over "Robert" sets the
  // length to 3 and leaves "ert" in place, so unused bytes of the board's record do not change.
  std::size_t len = std::min(s.size(), cap);
  r[off] = static_cast<std::uint8_t>(len);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len), r + off + 1);
}

std::string Decimal(std::int64_t v) {
  return std::to_string(v);
}

}  // namespace

namespace dropfile {

// Reads the first word of the line and ignores what follows a blank: " 42 abc" gives 42. An empty
// or blank line is 0, but a sign alone or another character in the word raises a fault, where
// StrictNumber would report it to its caller.
std::int64_t NumberLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  std::size_t end = i;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  std::string_view digits = line.substr(i, end - i);
  if (digits.empty()) return 0;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) RaiseIoFault(faultcode::kInvalidNumber);
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') RaiseIoFault(faultcode::kInvalidNumber);
    value = value * 10 + (c - '0');
    // Checked after each digit, before the value can outgrow 64 bits. The sign is applied later,
    // so the lowest value accepted is -2147483647.
    if (value > std::numeric_limits<std::int32_t>::max()) RaiseIoFault(faultcode::kInvalidNumber);
  }
  return negative ? -value : value;
}

void ParseDorInfo(const std::vector<std::string>& lines, CallRecord& call) {
  Lines in(lines);
  in.Text(call.bbsName, kNameLength);
  in.Text(call.sysop, kNameLength);
  if (const std::string* l = in.Next(); l && !l->empty())
    call.sysop = Cut(call.sysop + " " + *l, kNameLength);
  // The fourth character of "COM1" is the digit, counted from 0 in the record, so '1' gives port 0
  // and '0' gives -1. A shorter line keeps the old port but still counts as read.
  if (const std::string* l = in.Next(); l && l->size() >= 4)
    call.port = static_cast<std::int16_t>(static_cast<std::uint8_t>((*l)[3]) - '1');
  if (const std::string* l = in.Next()) {
    // The rate is the number before the first blank: "14400 BAUD,N,8,1".
    std::size_t start = l->find_first_not_of(" \t");
    std::string rate =
        start == std::string::npos ? "" : l->substr(start, l->find(' ', start) - start);
    call.baud = Clamp<std::uint32_t>(NumberLine(rate));
  }
  in.Skip();
  // The first name alone is a complete user name for now; the next line extends it if it is not
  // empty.
  if (const std::string* l = in.Next()) {
    call.firstName = Cut(*l, kNameLength);
    call.userName = call.firstName;
  }
  if (const std::string* l = in.Next()) {
    call.lastName = Cut(*l, kNameLength);
    if (!call.lastName.empty())
      call.userName = Cut(call.userName + " " + call.lastName, kNameLength);
  }
  in.Text(call.city, kNameLength);
  // Only a leading '0' means plain text. An empty line counts as ANSI, and a missing one changes
  // nothing.
  if (const std::string* l = in.Next())
    call.graphics = (!l->empty() && (*l)[0] == '0') ? GraphicsMode::Ascii : GraphicsMode::Ansi;
  in.Number(call.security);
  in.Number(call.minutesLeft);
}

// The calls below follow the 52 lines of the format in order, and DoorSysLines writes them in that
// same order. Adding, dropping or moving one shifts every field after it, so both functions have
// to change together.
void ParseDoorSys(const std::vector<std::string>& lines, CallRecord& call) {
  Lines in(lines);
  // The digit is the last character but one, before the colon: "COM2:" gives port 1.
  if (const std::string* l = in.Next(); l && l->size() >= 2)
    call.port = static_cast<std::int16_t>(static_cast<std::uint8_t>((*l)[l->size() - 2]) - '1');
  in.Number(call.baud);
  in.Number(call.dataBits);
  in.Number(call.node);
  in.Number(call.portRate);
  for (std::size_t i = 0; i < 4; ++i) {
    if (const std::string* l = in.Next(); l && !l->empty()) {
      // Makes room for all four flags at the first one present, so a file that ends among them has
      // 'N' for the rest.
      call.doorSysFlags.resize(4, 'N');
      call.doorSysFlags[i] = (*l)[0];
    }
  }
  in.Text(call.userName, kNameLength);
  in.Text(call.city, kNameLength);
  in.Text(call.voicePhone, kPhoneLength);
  in.Text(call.dataPhone, kPhoneLength);
  in.Text(call.password, kPhoneLength);
  in.Number(call.security);
  in.Number(call.callCount);
  in.Text(call.lastDate, kDateLength);
  in.Skip();  // seconds left: the minutes of the next line count
  in.Number(call.minutesLeft);
  // The whole line must be "NG" in upper case for plain text; any other content is taken as ANSI.
  if (const std::string* l = in.Next())
    call.graphics = *l == "NG" ? GraphicsMode::Ascii : GraphicsMode::Ansi;
  in.Number(call.screenLength);
  in.Letter(call.expertMode);
  in.Text(call.conferences, kNameLength);
  in.Text(call.conferenceExited, kNameLength);
  in.Text(call.expiryDate, kDateLength);
  in.Number(call.userRecord);
  in.Letter(call.boardProtocol);
  in.Number(call.uploads);
  in.Number(call.downloads);
  in.Number(call.kToday);
  in.Number(call.kDailyLimit);
  in.Text(call.birthDate, kDateLength);
  in.Text(call.mainDir, kNameLength);
  in.Text(call.genDir, kNameLength);
  in.Text(call.sysop, kNameLength);
  in.Text(call.alias, kNameLength);
  in.Text(call.eventTime, kDateLength);
  in.Letter(call.errorCorrecting);
  in.Letter(call.ansiInAsciiMode);
  in.Letter(call.recordLocking);
  in.Number(call.defaultColour);
  in.Number(call.timeCredits);
  in.Text(call.newFilesDate, kDateLength);
  in.Text(call.loginTime, kDateLength);
  in.Text(call.lastTime, kDateLength);
  in.Number(call.maxFilesDaily);
  in.Number(call.filesToday);
  in.Number(call.kUploaded);
  in.Number(call.kDownloaded);
  in.Text(call.comment, kNameLength);
  in.Number(call.doorsOpened);
  in.Number(call.messagesPosted);
}

std::vector<std::string> DoorSysLines(const CallRecord& c) {
  std::string flags = c.doorSysFlags;
  // The flags may be empty when no file gave them, and the four lines have to be there all the
  // same.
  flags.resize(4, 'N');
  auto letter = [](char ch) { return std::string(1, ch); };
  return {
      std::string("COM") + static_cast<char>(c.port + '1') + ":",
      Decimal(c.baud),
      Decimal(c.dataBits),
      Decimal(c.node),
      Decimal(c.portRate),
      letter(flags[0]),
      letter(flags[1]),
      letter(flags[2]),
      letter(flags[3]),
      c.userName,
      c.city,
      c.voicePhone,
      c.dataPhone,
      c.password,
      Decimal(c.security),
      Decimal(c.callCount),
      c.lastDate,
      Decimal(std::int64_t(c.minutesLeft) * 60),
      Decimal(c.minutesLeft),
      c.graphics == GraphicsMode::Ascii ? "NG" : "GR",
      Decimal(c.screenLength),
      letter(c.expertMode),
      c.conferences,
      c.conferenceExited,
      c.expiryDate,
      Decimal(c.userRecord),
      letter(c.boardProtocol),
      Decimal(c.uploads),
      Decimal(c.downloads),
      Decimal(c.kToday),
      Decimal(c.kDailyLimit),
      c.birthDate,
      c.mainDir,
      c.genDir,
      c.sysop,
      c.alias,
      c.eventTime,
      letter(c.errorCorrecting),
      letter(c.ansiInAsciiMode),
      letter(c.recordLocking),
      Decimal(c.defaultColour),
      Decimal(c.timeCredits),
      c.newFilesDate,
      c.loginTime,
      c.lastTime,
      Decimal(c.maxFilesDaily),
      Decimal(c.filesToday),
      Decimal(c.kUploaded),
      Decimal(c.kDownloaded),
      c.comment,
      Decimal(c.doorsOpened),
      Decimal(c.messagesPosted),
  };
}

// Returns an empty string on success, otherwise what is wrong with the file. Every check stands
// before the first assignment to call, so a damaged file leaves the record as it was.
std::string ParseDoor32Sys(const std::vector<std::string>& lines, CallRecord& call) {
  if (lines.size() < kDoor32Lines)
    return "line " + std::to_string(lines.size() + 1) + " is missing";
  // Indexed by line number from 1, so entry 0 and those of the text lines stay unused.
  std::int64_t number[kDoor32Lines + 1] = {};
  for (std::size_t line : {1, 2, 3, 5, 8, 9, 10, 11}) {
    std::optional<std::int64_t> n = StrictNumber(lines[line - 1]);
    if (!n) return "line " + std::to_string(line) + " is not a number";
    number[line] = *n;
  }
  if (number[3] < 0) return "line 3 is not a rate";
  // Trimmed before measuring, so padding at the end does not make a name too long.
  std::string realName = TrimmedRight(lines[5]);
  std::string alias = TrimmedRight(lines[6]);
  for (std::size_t line : {6, 7}) {
    if ((line == 6 ? realName : alias).size() > kDoor32NameLength)
      return "line " + std::to_string(line) + " is longer than " +
             std::to_string(kDoor32NameLength) + " characters";
  }
  if (realName.empty() && alias.empty()) return "lines 6 and 7 give no name";

  std::int64_t handle = number[2];
  // Range-checked instead of clamped: a huge number held at the int limit would name a descriptor
  // the board never gave.
  call.lineHandle =
      handle >= 0 && handle <= std::numeric_limits<int>::max() ? static_cast<int>(handle) : -1;
  call.baud = Clamp<std::uint32_t>(number[3]);
  call.port = call.baud == 0 ? -1 : 0;
  // The file counts records from 1: 5 becomes 4, and 0, no position, becomes -1.
  call.userRecord = Clamp<std::int32_t>(number[5] - 1);
  call.userName = realName.empty() ? alias : realName;
  // Split at the first blank: "Anna Berg" gives "Anna" and "Berg". A single word goes to the last
  // name and leaves the first name empty.
  std::size_t blank = call.userName.find(' ');
  call.firstName = blank == std::string::npos ? "" : call.userName.substr(0, blank);
  call.lastName = blank == std::string::npos ? call.userName : call.userName.substr(blank + 1);
  call.alias = alias;
  call.security = Clamp<std::uint16_t>(number[8]);
  call.minutesLeft = Clamp<std::uint16_t>(number[9]);
  // Any emulation other than 0 counts as ANSI, whichever number the board uses.
  call.graphics = number[10] == 0 ? GraphicsMode::Ascii : GraphicsMode::Ansi;
  call.node = Clamp<std::uint8_t>(number[11]);
  return {};
}

// Descriptors 0 to 2 are ruled out as standard input, output and error. The upper limit is tested
// before the cast, so the system is asked about the very number given.
bool IsLineSocket(std::int64_t handle) {
  return handle > 2 && handle <= std::numeric_limits<int>::max() &&
         IsOpenSocket(static_cast<int>(handle));
}

// r must hold a whole record of exitinfo::kRecordSize bytes, as nothing here checks its length.
// Fields the record does not carry keep what DORINFO1.DEF gave them.
void ApplyExitInfo(const std::uint8_t* r, CallRecord& c) {
  using namespace exitinfo;
  c.userName = GetText(r, kUserName, kUserNameLength);
  std::size_t blank = c.userName.find(' ');
  c.firstName = blank == std::string::npos ? "" : c.userName.substr(0, blank);
  c.lastName = blank == std::string::npos ? c.userName : c.userName.substr(blank + 1);
  c.city = GetText(r, kCity, kCityLength);
  c.alias = GetText(r, kAlias, kAliasLength);
  c.comment = GetText(r, kComment, kCommentLength);
  // Written with its namespace because this file has a kPhoneLength and a kDateLength of its own.
  c.dataPhone = GetText(r, kDataPhone, exitinfo::kPhoneLength);
  c.voicePhone = GetText(r, kVoicePhone, exitinfo::kPhoneLength);
  c.lastTime = GetText(r, kLastTime, kTimeLength);
  c.lastDate = GetText(r, kLastDate, exitinfo::kDateLength);
  // A clear bit does not switch to plain text; the mode from DORINFO1.DEF stays.
  if (r[kAttributes] & kAnsiBit) c.graphics = GraphicsMode::Ansi;
  for (std::size_t i = 0; i < 4; ++i) c.userFlags[i] = r[kUserFlags + i];
  c.messagesPosted = GetU16(r, kMessagesPosted);
  c.security = GetU16(r, kSecurity);
  c.callCount = static_cast<std::uint16_t>(GetU32(r, kCallCount));
  c.uploads = GetU32(r, kUploads);
  c.downloads = GetU32(r, kDownloads);
  c.kUploaded = GetU32(r, kKUploaded);
  c.kDownloaded = GetU32(r, kKDownloaded);
  c.kToday = GetU32(r, kKToday);
  c.screenLength = static_cast<std::uint8_t>(GetU16(r, kScreenLength));
  c.birthDate = GetText(r, kBirthDate, exitinfo::kDateLength);
  c.expiryDate = GetText(r, kExpiryDate, exitinfo::kDateLength);
  c.boardProtocol = static_cast<char>(r[kBoardProtocol]);
  c.netmailEntered = r[kNetmailEntered] != 0;
  c.echomailEntered = r[kEchomailEntered] != 0;
  c.loginTime = GetText(r, kLoginTime, kTimeLength);
  c.loginDate = GetText(r, kLoginDate, exitinfo::kDateLength);
  c.timeLimit = GetU16(r, kTimeLimit);
  c.userRecord = GetI16(r, kUserRecord);
  c.kDailyLimit = GetU16(r, kKDailyLimit);
}

// r must already hold the record read from the file. Only the known fields are replaced, and all
// other bytes go back to the board as they came.
void PutExitInfo(std::uint8_t* r, const CallRecord& c) {
  using namespace exitinfo;
  PutTextKeepingTail(r, kUserName, kUserNameLength, c.userName);
  PutTextKeepingTail(r, kCity, kCityLength, c.city);
  PutTextKeepingTail(r, kAlias, kAliasLength, c.alias);
  PutTextKeepingTail(r, kComment, kCommentLength, c.comment);
  PutTextKeepingTail(r, kDataPhone, exitinfo::kPhoneLength, c.dataPhone);
  PutTextKeepingTail(r, kVoicePhone, exitinfo::kPhoneLength, c.voicePhone);
  PutTextKeepingTail(r, kLastTime, kTimeLength, c.lastTime);
  PutTextKeepingTail(r, kLastDate, exitinfo::kDateLength, c.lastDate);
  for (std::size_t i = 0; i < 4; ++i) r[kUserFlags + i] = c.userFlags[i];
  PutU16(r, kMessagesPosted, c.messagesPosted);
  PutU16(r, kSecurity, c.security);
  PutU32(r, kCallCount, c.callCount);
  PutU32(r, kUploads, c.uploads);
  PutU32(r, kDownloads, c.downloads);
  PutU32(r, kKUploaded, c.kUploaded);
  PutU32(r, kKDownloaded, c.kDownloaded);
  PutU32(r, kKToday, c.kToday);
  PutU16(r, kScreenLength, c.screenLength);
  PutTextKeepingTail(r, kBirthDate, exitinfo::kDateLength, c.birthDate);
  PutTextKeepingTail(r, kExpiryDate, exitinfo::kDateLength, c.expiryDate);
  r[kBoardProtocol] = static_cast<std::uint8_t>(c.boardProtocol);
  r[kNetmailEntered] = c.netmailEntered ? 1 : 0;
  r[kEchomailEntered] = c.echomailEntered ? 1 : 0;
  PutTextKeepingTail(r, kLoginTime, kTimeLength, c.loginTime);
  PutTextKeepingTail(r, kLoginDate, exitinfo::kDateLength, c.loginDate);
  PutU16(r, kTimeLimit, c.timeLimit);
  // The cast keeps the bit pattern: -1 is stored as 0xFFFF, and GetI16 reads it as -1 again.
  PutU16(r, kUserRecord, static_cast<std::uint16_t>(c.userRecord));
  PutU16(r, kKDailyLimit, static_cast<std::uint16_t>(c.kDailyLimit));
  // The record wants the time used, which the call does not keep: a limit of 60 with 45 left gives
  // 15.
  PutU16(r, kMinutesUsed, static_cast<std::uint16_t>(c.timeLimit - c.minutesLeft));
  // Changes the ANSI bit alone, because the other bits of this byte are the board's.
  if (c.graphics == GraphicsMode::Ascii) r[kAttributes] &= static_cast<std::uint8_t>(~kAnsiBit);
  if (c.graphics == GraphicsMode::Ansi) r[kAttributes] |= kAnsiBit;
}

}  // namespace dropfile

bool ReadDropFile(Toolkit& tk, std::string_view path) {
  // The name is compared in upper case; the file is opened by the name as given, since host
  // names are case-sensitive (the file layer finds other spellings).
  tk.call.dropFilePath = Cut(path, kPathLength);
  std::string upper = UpperCaseText(path);
  // Tested first, so a missing file is reported as missing even if its name is of no known type.
  if (!FileExists(path))
    FailLocally(tk, "Cannot open \"" + upper + "\".", exitcode::kDropFileMissing);
  // Only the end of the path is compared, so a folder in front does not matter. "DOOR32.SYS"
  // cannot pass for "DOOR.SYS", as its last eight characters are "OR32.SYS".
  if (EndsWithNoCase(path, 12, 7, "DORINFO"))
    ReadDorInfo(tk, path);
  else if (EndsWithNoCase(path, 12, 12, "EXITINFO.BBS"))
    ReadExitInfo(tk, path);
  else if (EndsWithNoCase(path, 8, 8, "DOOR.SYS"))
    ReadDoorSys(tk, path);
  else if (EndsWithNoCase(path, 10, 10, "DOOR32.SYS"))
    ReadDoor32(tk, path);
  else
    FailLocally(tk, "Unknown type of drop file.", exitcode::kUnknownDropFile);
  return true;
}

// Returns true only if the file was written. A short read or write does not return false but
// raises a fault.
bool WriteDropFile(Toolkit& tk) {
  const std::string& path = tk.call.dropFilePath;
  switch (tk.call.dropFileKind) {
    case DropFileKind::ExitInfo: {
      std::array<std::uint8_t, exitinfo::kRecordSize> record;
      // Reads the record afresh just before changing it, so bytes the board altered in fields
      // unknown here since the first read are kept.
      if (!ReadExitInfoRecord(tk, path, record)) return false;
      dropfile::PutExitInfo(record.data(), tk.call);
      SharedFile file;
      // This failure also sets the door's exit code, so the board can learn that its record was
      // not updated.
      if (!OpenShared(tk, file, path, 'W', 1)) {
        tk.settings.exitCode = exitcode::kExitInfoWriteFailed;
        return false;
      }
      if (file.WriteBytes(record.data(), record.size()) != record.size())
        RaiseIoFault(faultcode::kWriteError);
      CloseChecked(file);
      return true;
    }
    case DropFileKind::DoorSys: {
      // The file is built anew from the call alone, so lines beyond the 52 known ones are not
      // carried over.
      std::vector<std::string> lines = dropfile::DoorSysLines(tk.call);
      SharedFile file;
      if (!OpenSharedText(tk, file, path, 'W')) return false;
      for (const std::string& line : lines) file.WriteLine(line);
      CloseChecked(file);
      return true;
    }
    // DORINFO and DOOR32.SYS are only read, and with no kind set there is no file to write.
    default:
      return false;
  }
}

}  // namespace kivo
