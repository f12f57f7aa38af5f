#include "reply/message_posting.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "door/door_context.h"
#include "msgbase/hudson_base.h"
#include "msgbase/jam_base.h"
#include "msgbase/net_address.h"
#include "msgbase/subject_line.h"
#include "reply/qwke_reply.h"
#include "reply/reply_header.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"

namespace kivo {

struct PostingBases::Entry {
  explicit Entry(const std::string& name)
      : subfields(kPostSubfieldBuffer), base(name, subfields.data(), subfields.size()) {}
  std::vector<std::uint8_t> subfields;
  JamBase base;
  std::string headerFile;  // the host name of the .jhr file held
  std::uint64_t lastUse = 0;
};

namespace {

constexpr std::uint8_t kLineEnd = 0xE3;
constexpr std::size_t kMostJamSubfieldText = 39;
constexpr std::size_t kMostTagline = 61;

bool IsNetworkArea(const DoorContext& door, int area) {
  return area >= 1 && area <= static_cast<int>(userfile::kAreaCount) &&
         (door.caller.user.areaSelection[static_cast<std::size_t>(area)] & areaselect::kKept) != 0;
}

const Aka& AreaAka(const DoorContext& door, const AreaRecord& area) {
  return door.config.akas[area.akaIndex < door.config.akas.size() ? area.akaIndex : 0];
}

std::string AkaText(const Aka& a) {
  std::string text =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) text += "." + std::to_string(a.point);
  return text;
}

// The first word of this text is the netmail destination.
const std::string& NetmailDestination(const ReplyMessage& reply) {
  return reply.netmailAddress.empty() ? reply.subject : reply.netmailAddress;
}

// A netmail reply may carry its real subject in a first "Subj:" line: the subject is taken
// from it, and the stored text starts after that line and after the end of the empty line
// behind it, when there is one (a body that follows at once keeps its first letter).
std::size_t NetmailTextStart(const TextBuffer& text, std::size_t length, std::string& subject) {
  const int skip = SubjLineSubject(text, subject);
  if (skip < 0) return 0;
  std::size_t start = std::min(static_cast<std::size_t>(skip), length);
  if (start < length && (text[start] == kLineEnd || text[start] == '\r')) ++start;
  return start;
}

// The bytes from start to end with the QWK line ends turned into carriage returns.
std::string StoredText(const TextBuffer& text, std::size_t start, std::size_t end) {
  std::string stored(reinterpret_cast<const char*>(text.data()) + start, end - start);
  std::replace(stored.begin(), stored.end(), static_cast<char>(kLineEnd), '\r');
  return stored;
}

std::uint32_t RandomBelow(DoorContext& door, std::uint32_t bound) {
  if (door.randomBelow) return door.randomBelow(bound) % bound;
  static std::minstd_rand engine{std::random_device{}()};
  return static_cast<std::uint32_t>(engine() % bound);
}

bool TwoDigits(std::string_view text, std::size_t at, int& value) {
  if (at + 2 > text.size()) return false;
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  value = (a - '0') * 10 + (b - '0');
  return true;
}

// One second more than the exact count, as the board's other programs write it. A network
// area keeps the reader's date and time (a two-digit year is the latest such year not after
// this one); an unreadable date gives now.
std::uint32_t DateWritten(DoorContext& door, const ReplyMessage& reply, bool network) {
  const LocalTime now = door.tk.clock.Now();
  int month = 0, day = 0, yy = 0, hour = 0, minute = 0;
  if (network && TwoDigits(reply.date, 0, month) && TwoDigits(reply.date, 3, day) &&
      TwoDigits(reply.date, 6, yy) && TwoDigits(reply.time, 0, hour) &&
      TwoDigits(reply.time, 3, minute)) {
    return SecondsSince1970(FullYearOf(yy, now.year), month, day, hour, minute, 0) + 1;
  }
  return SecondsSince1970(now.year, now.month, now.day, now.hour, now.minute, now.second) + 1;
}

bool PostHudson(DoorContext& door, TextBuffer& text, const AreaRecord& area,
                const ReplyMessage& reply) {
  if (!door.hudson.IsOpen() || reply.area < 1 || reply.area > kHudsonBoards) return false;
  const std::size_t length = reply.blockCount * kReplyBlockSize;
  MsgHdrRecord h;
  std::string subject = reply.subject;
  std::string stored;
  std::size_t start = 0;
  if (reply.attributes.hudson & kHudsonNetmail) {
    NetAddress to;
    ParseNetmailAddress(NetmailDestination(reply), to);
    const Aka& from = AreaAka(door, area);
    h.destZone = to.zone;
    h.destNet = to.net;
    h.destNode = to.node;
    h.origZone = static_cast<std::uint8_t>(from.zone);
    h.origNet = from.net;
    h.origNode = from.node;
    if (from.point != 0)
      stored +=
          "\x01"
          "FMPT " +
          std::to_string(from.point) + "\r\n";
    if (to.point != 0)
      stored +=
          "\x01"
          "TOPT " +
          std::to_string(to.point) + "\r\n";
    start = NetmailTextStart(text, length, subject);
  }
  stored +=
      "\x01"
      "PID: " +
      door.tk.settings.doorName + "\r";
  const std::size_t end = FinishReplyText(door, text, length, area);
  stored += StoredText(text, std::min(start, end), end);

  h.receiver = reply.receiver.substr(0, 35);
  h.sender = reply.sender.substr(0, 35);
  h.subject = subject.substr(0, 72);
  h.replyTo = reply.replyTo;
  h.attribute = reply.attributes.hudson;
  h.netAttribute = reply.attributes.hudsonNet;
  if (IsNetworkArea(door, reply.area)) {
    h.time = reply.time.substr(0, 5);
    h.date = reply.date.substr(0, 8);
    h.hasNetworkMarker = true;
    h.networkSerial = door.caller.user.userSerial;
  } else {
    HoursMinutesText(SecondsSinceMidnight(door.tk.clock), h.time);
    h.date = DayNumberToText(TodayDayNumber(door.tk.clock));
  }
  return AppendHudsonMessage(door.hudson, door.tk.clock, reply.area, h, stored);
}

bool PostJam(DoorContext& door, TextBuffer& text, const AreaRecord& area, const ReplyMessage& reply,
             PostingBases* bases) {
  // A base without a name would be made in the work directory, which goes at the end of the call.
  if (area.jamBase.empty()) return false;
  const std::size_t length = reply.blockCount * kReplyBlockSize;
  const bool netmail = (reply.attributes.jam & kJamTypeNet) != 0;
  const bool network = IsNetworkArea(door, reply.area);

  // The text is made ready before the base is locked, so the lock is held only while writing.
  std::string destination;
  std::string origin;
  std::string subject = reply.subject;
  std::size_t start = 0;
  if (netmail) {
    NetAddress to;
    ParseNetmailAddress(NetmailDestination(reply), to);
    destination = FormatAddress(to);
    const Aka& from = AreaAka(door, area);
    origin = FormatAddress(from.zone, from.net, from.node, from.point);
    start = NetmailTextStart(text, length, subject);
  }
  const std::size_t end = FinishReplyText(door, text, length, area);
  std::string stored = StoredText(text, std::min(start, end), end);
  stored.erase(stored.find_last_not_of(' ') + 1);

  PostingBases own;
  JamBase* locked = (bases ? bases : &own)->Lock(door.tk, area.jamBase);
  if (!locked) return false;
  JamBase& base = *locked;
  std::size_t position = 1;
  auto add = [&](std::uint16_t id, std::string_view value,
                 std::size_t most = kMostJamSubfieldText) {
    value = value.substr(0, most);
    base.AddJamSubfield(id, true, value.data(), value.size(), position);
  };
  const std::size_t mostName = reply.extendedFields ? kMostKludgeName : kMostJamSubfieldText;
  const std::size_t mostSubject = reply.extendedFields ? kMostKludgeSubject : kMostJamSubfieldText;
  if (netmail) {
    add(jamsub::kDAddress, destination);
    add(jamsub::kOAddress, origin);
  }
  add(jamsub::kSenderName, reply.sender, mostName);
  add(jamsub::kReceiverName, reply.receiver, mostName);
  add(jamsub::kSubject, subject, mostSubject);
  add(jamsub::kPid, door.tk.settings.doorName);
  if (network) add(jamsub::kFtsKludge, "QWKID: " + std::to_string(door.caller.user.userSerial));

  JamMessageHeader fields;
  fields.dateWritten = DateWritten(door, reply, network);
  fields.attribute = reply.attributes.jam;
  fields.replyCrc = kJamNoChecksum;
  fields.passwordCrc = kJamNoChecksum;
  std::uint32_t number = 0;
  const bool posted =
      AppendJamMessage(base, fields, position - 1, stored, JamNameCrc(reply.receiver), &number);
  base.UnlockJamBase(false);
  if (!posted) return false;

  const std::string_view echoLog = netmail                                 ? kNetmailEchoLog
                                   : (reply.attributes.jam & kJamTypeEcho) ? kEchomailEchoLog
                                                                           : std::string_view();
  if (!echoLog.empty()) {
    std::string path = door.config.messageBasePath;
    AddBackslash(path);
    AppendLine(door.tk, path + std::string(echoLog), area.jamBase + " " + std::to_string(number));
  }
  return true;
}

// The open handle is still the file of that host name (not one renamed over or deleted since).
bool SameFileOnDisk(Handle handle, const std::string& hostName) {
  struct stat held;
  struct stat now;
  return ::fstat(handle, &held) == 0 && ::stat(hostName.c_str(), &now) == 0 &&
         held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

}  // namespace

bool IsPrivateReply(const AreaRecord& area, char status) {
  return area.messageKinds == 1 || (area.messageKinds == 0 && (status == '*' || status == '+'));
}

ReplyAttributes ComputeReplyAttributes(const AreaRecord& area, bool netmailKillSent, char status) {
  ReplyAttributes a{kHudsonLocal, 0, kJamLocal};
  if (area.areaType == kAreaNetmail) {
    a.hudson |= kHudsonNetmail | kHudsonNetPending;
    a.jam |= kJamTypeNet;
    if (netmailKillSent) {
      a.hudsonNet |= kHudsonKillSent;
      a.jam |= kJamKillSent;
    }
  } else if (area.areaType == kAreaEchomail) {
    a.hudson |= kHudsonEchoPending;
    a.jam |= kJamTypeEcho;
  } else {
    a.jam |= kJamTypeLocal;
  }
  if (IsPrivateReply(area, status)) {
    a.hudson |= kHudsonPrivate;
    a.jam |= kJamPrivate;
  }
  return a;
}

std::string PickTagline(DoorContext& door) {
  const std::uint32_t range = door.tagFileSize % 65536;
  if (!door.config.tagLinesOn || range == 0) return {};
  const std::uint32_t p = RandomBelow(door, range);
  SharedFile file;
  if (!OpenShared(door.tk, file, door.config.tagFile, 'R', 1)) return {};
  std::array<std::uint8_t, 512> chunk;
  std::size_t have = 0;
  std::size_t at = 0;
  auto next = [&]() -> int {
    if (at == have) {
      have = file.ReadBytes(chunk.data(), chunk.size());
      at = 0;
      if (have == 0) return -1;
    }
    return chunk[at++];
  };
  auto isBreak = [](int c) { return c == '\r' || c == '\n'; };

  file.SeekByte(p);
  int c;
  do {
    c = next();
  } while (c >= 0 && !isBreak(c));
  if (c >= 0) {
    c = next();
    if (c >= 0 && isBreak(c)) c = next();
  }
  if (c < 0) {
    // The position lay in the last line: no line follows it, the first one is taken.
    file.SeekByte(0);
    have = at = 0;
    c = next();
    if (c < 0) return {};
  }
  std::string line(1, static_cast<char>(c));
  while (line.size() < kMostTagline) {
    c = next();
    if (c < 0 || isBreak(c)) break;
    line += static_cast<char>(c);
  }
  return line;
}

std::string MessageTrailer(DoorContext& door, const AreaRecord& area) {
  const char end = static_cast<char>(kLineEnd);
  std::string trailer(2, end);
  if (door.config.tagLinesOn) {
    const std::string tagline = PickTagline(door);
    if (!tagline.empty()) trailer += "... " + tagline + end;
  }
  if (area.areaAttribute & kAreaEchoInfo) {
    const std::string& text = area.originLine.empty() ? door.board.defaultOrigin : area.originLine;
    trailer += "--- Kivo " + std::string(kTearLineVersion) + end;
    trailer += " * Origin: " + text + " (" + AkaText(AreaAka(door, area)) + ")" + end;
  } else {
    trailer += "___ Kivo " + std::string(kTearLineVersion) + end;
  }
  return trailer;
}

std::size_t FinishReplyText(DoorContext& door, TextBuffer& text, std::size_t length,
                            const AreaRecord& area) {
  length = std::min(length, kMaxTextLength);
  std::uint8_t* bytes = text.data();
  // A carriage return is a line end wherever it stands, the very first byte's too: a reply
  // whose reader ends lines with CR is cut as one that ends them with 0xE3.
  std::replace(bytes, bytes + length, std::uint8_t{'\r'}, kLineEnd);
  // end is the last position kept. A closing line is looked for among the positions before it
  // and, when found, its leading line end becomes the last byte kept: whatever stood before
  // that line (an empty line, blanks) stays.
  std::size_t end = length > 0 ? length - 1 : 0;
  auto cutAtLast = [&](std::string_view pattern) {
    const int at = FindLastInText(text, pattern, end);
    if (at >= 0) end = static_cast<std::size_t>(at);
    return at >= 0;
  };
  if (door.config.stripTearLine && length > 0) {
    if (!cutAtLast("\xE3---\xE3")) cutAtLast("\xE3--- ");
    if (door.config.stripReaderLines) {
      for (std::string_view pattern : {"\xE3___ ", "\xE3... ", "\xE3-=- ", "\xE3-!- "}) {
        if (cutAtLast(pattern)) break;
      }
    }
  }
  while (end > 0 && (bytes[end] == 0 || bytes[end] == ' ')) --end;
  // kept: the number of bytes before the trailer. A text of nothing but blanks keeps none, and
  // a last kept line end gives way to the trailer's own.
  std::size_t kept = length > 0 && bytes[end] != 0 && bytes[end] != ' ' ? end + 1 : 0;
  if (kept > 0 && bytes[kept - 1] == kLineEnd) --kept;
  const std::string trailer = MessageTrailer(door, area);
  kept = std::min(kept, kTextBufferSize - trailer.size());
  std::memcpy(bytes + kept, trailer.data(), trailer.size());
  return kept + trailer.size();
}

std::uint32_t SecondsSince1970(int year, int month, int day, int hour, int minute, int second) {
  // Days from 1 March of year 0 in the proleptic Gregorian calendar, shifted to 1970.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
  const long long seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  return seconds < 0 ? 0u : static_cast<std::uint32_t>(seconds);
}

bool PostMessage(DoorContext& door, TextBuffer& text, const AreaRecord& area,
                 const ReplyMessage& reply, PostingBases* bases) {
  return area.IsJam() ? PostJam(door, text, area, reply, bases)
                      : PostHudson(door, text, area, reply);
}

PostingBases::PostingBases() = default;

PostingBases::~PostingBases() {
  for (auto& e : entries_) e->base.CloseJamBase();
}

JamBase* PostingBases::Lock(Toolkit& tk, const std::string& baseName) {
  Clock& clock = tk.clock;
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const auto& e) { return e->base.baseName() == baseName; });
  for (int fresh = 0; fresh < 2; ++fresh) {
    if (found == entries_.end()) {
      if (entries_.size() >= kMostOpen) {
        auto oldest =
            std::min_element(entries_.begin(), entries_.end(),
                             [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
        (*oldest)->base.CloseJamBase();
        entries_.erase(oldest);
      }
      auto entry = std::make_unique<Entry>(baseName);
      if (!OpenJamBaseMakingLastRead(tk, entry->base) && !entry->base.CreateJamBase()) {
        return nullptr;
      }
      entry->headerFile = HostPath(baseName + ".jhr");
      entries_.push_back(std::move(entry));
      found = entries_.end() - 1;
    }
    JamBase& base = (*found)->base;
    (*found)->lastUse = ++uses_;
    if (!LockJamBaseRetrying(base, clock, true)) return nullptr;
    if (fresh == 1 || SameFileOnDisk(base.handle(JamBase::kJhr), (*found)->headerFile)) {
      return &base;
    }
    // Replaced since it was opened: the files held are no longer the base.
    base.UnlockJamBase(false);
    base.CloseJamBase();
    entries_.erase(found);
    found = entries_.end();
  }
  return nullptr;
}

}  // namespace kivo
