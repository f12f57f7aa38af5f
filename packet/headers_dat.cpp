/*
 * Builds the text sections of a packet's extra header file and gathers them for writing. Network
 * values come from a JAM header's subfields or from the 0x01 lines of a stored text, and the first
 * non-empty value found for a field stays. HeadersDat::Add appends each section to a buffer and
 * writes it out once it reaches 64 KB; the remainder reaches the disk only through Close. After a
 * failed create, write or close, failed_ stays set and later sections are dropped.
 */
#include "packet/headers_dat.h"

#include <cstdio>
#include <ctime>

#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"

namespace kivo {

namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

// A control text ("MSGID: 2:280/1 1234", "TID: Tosser 1.0") into the field it fills.
void TakeControlText(std::string_view control, NetworkIds& ids) {
  struct Kind {
    std::string_view prefix;
    std::string NetworkIds::*field;
  };
  // FLAGS is matched without a colon, unlike the others. The match is case-sensitive, and as no
  // prefix begins another, the order of the table does not matter.
  static const Kind kKinds[] = {
      {"MSGID: ", &NetworkIds::msgId}, {"REPLY: ", &NetworkIds::replyId},
      {"PID: ", &NetworkIds::pid},     {"TID: ", &NetworkIds::tid},
      {"CHRS: ", &NetworkIds::chrs},   {"FLAGS ", &NetworkIds::flags},
      {"TZUTC: ", &NetworkIds::tzUtc},
  };
  for (const Kind& kind : kKinds) {
    if (control.substr(0, kind.prefix.size()) != kind.prefix) continue;
    std::string& field = ids.*kind.field;
    if (field.empty()) field.assign(control.substr(kind.prefix.size(), kMostHeadersValue));
    return;
  }
}

// The value as a line may hold it: control characters (line ends among them) become blanks,
// blanks at both ends go, at most 255 characters.
std::string CleanValue(std::string_view value) {
  std::string out(value.substr(0, kMostHeadersValue));
  for (char& c : out) {
    // Without the cast, code page 437 characters from 0x80 up would be negative where char is
    // signed and would turn into blanks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out.erase(out.find_last_not_of(' ') + 1);
  out.erase(0, first);
  return out;
}

void AddKey(std::string& out, std::string_view key, std::string_view value) {
  const std::string clean = CleanValue(value);
  if (clean.empty()) return;
  out += key;
  out += ": ";
  out += clean;
  out += "\r\n";
}

}  // namespace

NetworkIds JamNetworkIds(const JamBase& base) {
  NetworkIds ids;
  std::size_t position = 1;
  JamSubfieldView view;
  while (position < base.subfieldBytes && base.SubfieldAt(position, base.subfieldBytes, view)) {
    const std::string_view data(reinterpret_cast<const char*>(view.data), view.length);
    auto fill = [&](std::string& field) {
      if (field.empty()) field.assign(data.substr(0, kMostHeadersValue));
    };
    switch (view.id) {
      case jamsub::kMsgId:
        fill(ids.msgId);
        break;
      case jamsub::kReplyId:
        fill(ids.replyId);
        break;
      case jamsub::kPid:
        fill(ids.pid);
        break;
      case jamsub::kFlags:
        fill(ids.flags);
        break;
      case jamsub::kTzUtc:
        fill(ids.tzUtc);
        break;
      // This subfield holds a whole control text with its prefix, so it goes through the prefix
      // table; tid and chrs can only be filled here.
      case jamsub::kFtsKludge:
        TakeControlText(data, ids);
        break;
      default:
        break;
    }
    position += kJamSubfieldHeadSize + view.length;
  }
  return ids;
}

NetworkIds TextNetworkIds(const std::uint8_t* text, std::size_t length) {
  NetworkIds ids;
  const std::string_view all(reinterpret_cast<const char*>(text), length);
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find_first_of("\r\n\xE3", at);
    if (end == std::string_view::npos) end = all.size();
    // Only a 0x01 at the start of a line counts. On an empty line all[at] is the line end itself,
    // so end - at - 1 is never computed below zero.
    if (all[at] == '\x01') TakeControlText(all.substr(at + 1, end - at - 1), ids);
    at = end + 1;
  }
  return ids;
}

// Leaves minutes untouched on failure, which HeadersDatSection relies on to keep its fallback
// offset. "-0500" gives -(5 * 60 + 0) = -300.
bool ParseTzUtc(std::string_view text, int& minutes) {
  int sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  if (text.size() != 4) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int mins = (text[2] - '0') * 10 + (text[3] - '0');
  if (hours > 14 || mins > 59) return false;
  minutes = sign * (hours * 60 + mins);
  return true;
}

std::string WhenWrittenText(const LocalTime& when, int utcOffsetMinutes) {
  const char sign = utcOffsetMinutes < 0 ? '-' : '+';
  // The sign is printed on its own, so the split works on the magnitude: -330 gives '-', 330 / 60
  // = 5 and 330 % 60 = 30, hence "-0530".
  const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%c%02d%02d", when.year % 10000,
                when.month % 100, when.day % 100, when.hour % 100, when.minute % 100,
                when.second % 100, sign, offset / 60 % 100, offset % 60);
  return text;
}

int HostUtcOffsetMinutes(const LocalTime& when) {
  std::tm tm{};
  tm.tm_year = when.year - 1900;
  tm.tm_mon = when.month - 1;
  tm.tm_mday = when.day;
  tm.tm_hour = when.hour;
  tm.tm_min = when.minute;
  tm.tm_sec = when.second;
  // A negative value lets mktime decide whether summer time applies; it also fills tm_gmtoff, in
  // seconds east of UTC, so 3600 becomes 60.
  tm.tm_isdst = -1;
  if (std::mktime(&tm) == static_cast<std::time_t>(-1)) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string HeadersDatSection(const HeadersDatMessage& m, int utcOffsetMinutes) {
  char name[24];
  std::snprintf(name, sizeof name, "[%llx]\r\n", static_cast<unsigned long long>(m.headerOffset));
  std::string out = name;
  out += "Utf8 = false\r\n";
  AddKey(out, "Message-ID", m.ids.msgId);
  AddKey(out, "In-Reply-To", m.ids.replyId);
  if (m.hasDate) {
    int offset = utcOffsetMinutes;
    ParseTzUtc(CleanValue(m.ids.tzUtc), offset);
    AddKey(out, "WhenWritten", WhenWrittenText(m.written, offset));
  }
  AddKey(out, "Sender", m.sender);
  AddKey(out, "SenderNetAddr", m.senderNetAddr);
  AddKey(out, "Subject", m.subject);
  AddKey(out, "To", m.receiver);
  AddKey(out, "X-FTN-MSGID", m.ids.msgId);
  AddKey(out, "X-FTN-REPLY", m.ids.replyId);
  AddKey(out, "X-FTN-PID", m.ids.pid);
  AddKey(out, "X-FTN-TID", m.ids.tid);
  AddKey(out, "X-FTN-CHRS", m.ids.chrs);
  AddKey(out, "X-FTN-Flags", m.ids.flags);
  AddKey(out, "Conference", std::to_string(m.conference));
  out += "\r\n";
  return out;
}

void HeadersDat::Create(Toolkit& tk, std::function<void()> writeFailed) {
  tk_ = &tk;
  writeFailed_ = std::move(writeFailed);
}

void HeadersDat::Add(const HeadersDatMessage& message) {
  if (failed_) return;
  // The section text is built here, so the string views in message need to stay valid only during
  // this call.
  buffer_ += HeadersDatSection(message, utcOffset ? utcOffset(message.written) : 0);
  if (tk_ && buffer_.size() >= kFlushBytes) Flush();
}

void HeadersDat::Flush() {
  if (!tk_ || failed_ || buffer_.empty()) return;
  // Like DOOR.ID, left out when it cannot be created.
  if (!file_.IsOpen() && !OpenSharedText(*tk_, file_, kHeadersDatName, 'W')) {
    // Set directly rather than through Fail, so writeFailed_ is not called for a file that cannot
    // be created.
    failed_ = true;
    buffer_.clear();
    return;
  }
  const std::size_t written = file_.WriteBytes(buffer_.data(), buffer_.size());
  const bool whole = written == buffer_.size();
  buffer_.clear();
  if (!whole) Fail();
}

void HeadersDat::Fail() {
  if (failed_) return;
  // Set before the callback runs, so the state is already final if the callback throws, and a
  // later failure does not call it again.
  failed_ = true;
  buffer_.clear();
  if (writeFailed_) writeFailed_();
}

bool HeadersDat::Close() {
  Flush();
  // Closing can be where a write error first shows, so it counts as a failed write; after an
  // earlier failure Fail returns at once.
  if (file_.IsOpen() && !file_.Close()) Fail();
  return !failed_;
}

}  // namespace kivo
