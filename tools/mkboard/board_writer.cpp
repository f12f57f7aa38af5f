/*
 * Turns a parsed description into a complete board on disk: configuration, area and group records,
 * file base, message bases, drop files and the door's own files. MakeBoardPaths fixes the
 * locations, some in the form the board stores and some as host paths; HostOf converts the first
 * kind before a file is touched. Writer::Run then performs the steps in a fixed order, since later
 * steps use the JAM names and message numbers that earlier ones recorded. Helpers report trouble
 * by throwing Failure, and WriteBoard turns that into a false result and an error text.
 */
#include "tools/mkboard/board_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "door/config_ra.h"
#include "door/door_config.h"
#include "door/door_user.h"
#include "msgbase/hudson_base.h"
#include "msgbase/jam_base.h"
#include "packet/new_files.h"
#include "toolkit/bytes.h"
#include "toolkit/drop_files.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"
#include "utils/common/older_config_record.h"
#include "utils/common/previous_user_record.h"
#include "utils/kivocfg/config_fields.h"

namespace kivo::mkboard {
namespace {

namespace fs = std::filesystem;

// Not derived from std::exception, so WriteBoard needs a catch clause of its own for it.
class Failure {
 public:
  explicit Failure(std::string m) : message(std::move(m)) {}
  std::string message;
};

// Replaces the whole file. A failed open leaves the stream in a failed state and the write then
// does nothing, so the one check after the write catches both cases.
void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw Failure("cannot write " + path);
}

template <typename Bytes>
std::string AsString(const Bytes& b) {
  // The explicit size matters: records are full of zero bytes, and a conversion from a bare
  // pointer would stop at the first one.
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

void MakeDirs(const std::string& path) {
  // A directory that exists already is no error here, so a board can be written again into the
  // same place.
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw Failure("cannot create " + path + ": " + ec.message());
}

// Packs the date into the high 16 bits and the time into the low 16. 2026-12-01 12:00 gives 46 <<
// 9 | 12 << 5 | 1 = 0x5D81 and 12 << 11 = 0x6000, together 0x5D816000. Years count from 1980, and
// seconds are held in steps of two, so an odd second is rounded down.
std::uint32_t DosDateTime(const DateTime& d) {
  std::uint32_t date =
      std::uint32_t(d.year - 1980) << 9 | std::uint32_t(d.month) << 5 | std::uint32_t(d.day);
  std::uint32_t time =
      std::uint32_t(d.hour) << 11 | std::uint32_t(d.minute) << 5 | std::uint32_t(d.second / 2);
  return date << 16 | time;
}

// Seconds since 1970-01-01 00:00 of a local date and time, as JAM headers count them.
std::uint32_t UnixSeconds(const DateTime& d) {
  // The year is taken to start in March, so January and February belong to the year before and a
  // leap day falls at the very end. That keeps the month formula below free of leap-year cases.
  int y = d.year - (d.month <= 2);
  int era = y / 400;
  int yoe = y - era * 400;
  int mp = (d.month + 9) % 12;
  // mp runs from 0 for March to 11 for February, and (153 * mp + 2) / 5 is the number of days
  // before that month: 31 for April, 61 for May, 275 for December.
  int doy = (153 * mp + 2) / 5 + d.day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2026-12-01: era 5, doe 9771, so 730485 + 9771 - 719468 = 20788 days. No time zone is
  // applied.
  long days = long(era) * 146097 + doe - 719468;
  return static_cast<std::uint32_t>(days * 86400 + d.hour * 3600 + d.minute * 60 + d.second);
}

// Two digits with a leading zero. The modulo also shortens a year, so 2026 becomes "26".
std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

// A path inside the board as the board's files hold it.
std::string BoardPath(const BoardPaths& p, const std::string& relative) {
  // Descriptions may use either slash; both become the board's separator. With DOS paths on drive
  // C, JAM/LINUX becomes C:\RA\JAM\LINUX.
  std::string r = relative;
  for (char& c : r) {
    if (c == '\\' || c == '/') c = p.separator;
  }
  return p.boardDir + r;
}

// The host path of a path written in DOS form (drive root = the board's root).
std::string HostOf(const BoardPaths& p, const std::string& boardPath) {
  if (p.separator == '/') return boardPath;
  // Only the drive prefix is dropped, so the rest still begins with a slash while root ends in
  // one. C:\RA\CONFIG.RA under /tmp/b/ becomes /tmp/b//RA/CONFIG.RA, which the host reads as a
  // single slash.
  std::string rest = boardPath.size() > 2 && boardPath[1] == ':' ? boardPath.substr(2) : boardPath;
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return p.root + rest;
}

// Guards text that goes into a fixed-size field of a record. Host paths are the likely offenders,
// since they contain the full root, hence the advice to use DOS paths.
void CheckLength(const std::string& what, const std::string& value, std::size_t cap) {
  if (value.size() > cap) {
    throw Failure(what + " \"" + value + "\" is longer than " + std::to_string(cap) +
                  " characters; use paths = dos");
  }
}

// A JAM base name of the description lies inside the board: a relative name without a ".."
// component, so that the board's writer never reaches a file outside its directory.
void CheckJamName(int area, const std::string& name) {
  const bool absolute = (name.size() > 1 && name[1] == ':') || name[0] == '\\' || name[0] == '/';
  bool up = false;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the final component is compared too.
  // Only a component that is exactly ".." counts: JAM\..\X is refused, JAM\A..B is accepted.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      up = up || name.compare(start, i - start, "..") == 0;
      start = i + 1;
    }
  }
  if (absolute || up) {
    throw Failure("area " + std::to_string(area) + ": the JAM base \"" + name +
                  "\" is not a name inside the board (such as JAM\\LINUX)");
  }
}

// Holds the state of one run over a single description. It keeps references to the description and
// the paths, so both must outlive it.
class Writer {
 public:
  Writer(const Description& d, const BoardPaths& p, bool replaceBases)
      : d_(d), p_(p), replaceBases_(replaceBases), tk_(clock_) {}

  void Run() {
    // Runs first so that a refused JAM name or an existing base stops the run before the disk is
    // changed.
    CheckBases();
    MakeDirs(HostOf(p_, p_.boardDir));
    MakeDirs(HostOf(p_, p_.messageBase));
    MakeDirs(HostOf(p_, p_.fileBase) + "HDR");
    MakeDirs(HostOf(p_, p_.fileBase) + "TXT");
    // doorDir and nodeDir are host paths from the start, so they do not go through HostOf.
    MakeDirs(p_.doorDir);
    MakeDirs(p_.nodeDir);
    WriteConfigRa();
    // Must come before WriteMessages and WriteCallerPointers, because it fills jamNames_, from
    // which both take the JAM base names.
    WriteAreas();
    WriteGroups("MGROUPS.RA", d_.messageGroups);
    WriteGroups("FGROUPS.RA", d_.fileGroups);
    WriteFileBase();
    WriteMessages();
    WriteDoorConfig();
    if (d_.caller.present) {
      // Must follow WriteMessages, which empties LASTREAD.BBS and creates the JAM bases anew;
      // pointers written earlier would be lost.
      WriteCallerPointers();
      WriteDropFiles();
    }
    WriteDoorUsers();
    WriteEnvironment();
  }

 private:
  // Returns null for an area that is not described; otherwise the pointer refers into the
  // description itself.
  const Area* FindArea(int n) const {
    for (const auto& a : d_.areas) {
      if (a.number == n) return &a;
    }
    return nullptr;
  }

  std::string JamName(const AreaRecord& a) const { return BoardPath(p_, a.jamBase); }

  // An area without a base name gets one from its number, such as JAM\AREA7 for area 7. CheckBases
  // and WriteAreas both use this, so the files checked are the files written later.
  static std::string JamBaseOf(const Area& a) {
    return a.record.jamBase.empty() ? "JAM\\AREA" + std::to_string(a.number) : a.record.jamBase;
  }

  // Before anything is written: every JAM base lies inside the board, and no base of the board
  // is there already unless it is to be replaced.
  void CheckBases() const {
    std::vector<std::string> existing;
    // Notes at most one file per base, the first found, which is enough to refuse the run. A
    // lookup that fails with an error counts as not there.
    auto there = [&](const std::string& host, std::initializer_list<const char*> names) {
      for (const char* n : names) {
        std::error_code ec;
        if (fs::exists(host + n, ec)) {
          existing.push_back(fs::path(host + n).lexically_normal().string());
          return;
        }
      }
    };
    there(HostOf(p_, p_.messageBase), {"MSGINFO.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS"});
    for (const auto& a : d_.areas) {
      if (!a.record.IsJam()) continue;
      const std::string name = JamBaseOf(a);
      // The name is checked even when bases are to be replaced, since WriteMessages deletes files
      // under that name.
      CheckJamName(a.number, name);
      AreaRecord rec = a.record;
      rec.jamBase = name;
      // Both spellings of the extensions are tried because host file names may be case-sensitive.
      there(HostOf(p_, JamName(rec)),
            {".jhr", ".jdt", ".jdx", ".jlr", ".JHR", ".JDT", ".JDX", ".JLR"});
    }
    if (!existing.empty() && !replaceBases_) {
      throw Failure("the message base " + existing.front() +
                    " exists already; mkboard --replace writes the board's bases anew");
    }
  }

  void WriteConfigRa() {
    std::array<std::uint8_t, configra::kRecordSize> r{};
    std::uint8_t* b = r.data();
    CheckLength("message base path", p_.messageBase, 60);
    CheckLength("file base path", p_.fileBase, 60);
    BoardConfig config;
    config.messageBasePath = p_.messageBase;
    // Addresses beyond the kAkaCount slots of CONFIG.RA are left out without an error.
    for (std::size_t i = 0; i < d_.board.addresses.size() && i < configra::kAkaCount; ++i) {
      const NetAddress& a = d_.board.addresses[i];
      config.akas[i] = Aka{a.zone, a.net, a.node, a.point};
    }
    config.systemName = d_.board.name;
    config.defaultOrigin = d_.board.origin;
    config.sysopName = d_.board.sysop;
    config.longLogStyle = d_.board.longLog;
    config.fileBasePath = p_.fileBase;
    EncodeConfigRa(config, b);
    WriteHostFile(HostOf(p_, p_.boardDir) + "CONFIG.RA", AsString(r));
  }

  void WriteAreas() {
    int last = 0;
    for (const auto& a : d_.areas) last = std::max(last, a.number);
    // The file is as long as the highest area number requires, and numbers that are not described
    // stay as zero records. Areas 1 and 3 give three records with the second all zeros; no areas
    // give an empty file.
    std::string all(std::size_t(last) * kAreaRecordSize, '\0');
    for (const auto& a : d_.areas) {
      AreaRecord rec = a.record;
      if (rec.IsJam()) {
        // Two steps: the first fills in the default name, the second turns the relative name into
        // the full board path. The length limit applies to that full path.
        rec.jamBase = JamBaseOf(a);
        rec.jamBase = JamName(rec);
        CheckLength("JAM base name", rec.jamBase, 60);
      }
      AreaRecordBytes bytes{};
      EncodeAreaRecord(rec, bytes);
      // A record's place follows from its number, counted from 1, not from its order in the
      // description. If a number occurs twice, the later area overwrites the earlier one.
      std::memcpy(all.data() + std::size_t(a.number - 1) * kAreaRecordSize, bytes.data(),
                  bytes.size());
      // Kept in the board's form, as in MESSAGES.RA; users of the map pass it through HostOf
      // before opening files.
      if (rec.IsJam()) jamNames_[a.number] = rec.jamBase;
    }
    WriteHostFile(HostOf(p_, p_.boardDir) + "MESSAGES.RA", all);
  }

  void WriteGroups(const char* file, const std::vector<Group>& groups) {
    WriteHostFile(HostOf(p_, p_.boardDir) + file, EncodeGroupFile(groups));
  }

  void WriteFileBase() {
    int last = 0;
    for (const auto& f : d_.fileAreas) last = std::max(last, f.number);
    std::string all(std::size_t(last) * filesra::kRecordSize, '\0');
    for (const auto& f : d_.fileAreas) {
      std::uint8_t* b = reinterpret_cast<std::uint8_t*>(all.data()) +
                        std::size_t(f.number - 1) * filesra::kRecordSize;
      PutText(b, filesra::kName, filesra::kNameLength, f.name);
      b[filesra::kAttribute] = f.attribute;
      b[filesra::kMinimumAge] = f.minimumAge;
      PutU16(b, filesra::kGroup, f.group);
      b[filesra::kAttribute2] = f.attribute2;
      PutU16(b, filesra::kListSecurity, f.security);
      std::memcpy(b + filesra::kListFlags, f.flags.data(), 4);
      std::memcpy(b + filesra::kListNotFlags, f.notFlags.data(), 4);
      for (std::size_t i = 0; i < 3; ++i) PutU16(b, filesra::kAltGroups + 2 * i, f.altGroups[i]);

      std::string hdr, txt;
      // Goes through the whole file list for each area, so entries keep the order of the
      // description. A file whose area has no file area record is not written.
      for (const auto& e : d_.files) {
        if (e.area != f.number) continue;
        std::array<std::uint8_t, fdbhdr::kRecordSize> h{};
        PutText(h.data(), fdbhdr::kName, fdbhdr::kNameLength, e.name);
        PutU32(h.data(), fdbhdr::kSize, e.size);
        PutU32(h.data(), fdbhdr::kUploadDate, DosDateTime(e.uploaded));
        PutU32(h.data(), fdbhdr::kFileDate, DosDateTime(e.date));
        h[fdbhdr::kAttribute] = e.attribute;
        // The text collected so far ends where this description will begin, so the offset must be
        // taken before the text is appended. After a first description "Test" of four characters
        // and its zero byte, the second entry gets offset 5.
        PutU32(h.data(), fdbhdr::kDescriptionOffset, static_cast<std::uint32_t>(txt.size()));
        hdr += AsString(h);
        for (std::size_t i = 0; i < e.description.size(); ++i) {
          if (i) txt += "\r\n";
          txt += e.description[i];
        }
        // The zero byte marks the end of the description. An entry without description lines still
        // adds one, so its offset points at an empty text.
        txt += '\0';
      }
      std::string n = std::to_string(f.number);
      WriteHostFile(HostOf(p_, p_.fileBase) + "HDR/FDB" + n + ".HDR", hdr);
      WriteHostFile(HostOf(p_, p_.fileBase) + "TXT/FDB" + n + ".TXT", txt);
    }
    WriteHostFile(HostOf(p_, p_.boardDir) + "FILES.RA", all);
  }

  // --- Messages -------------------------------------------------------------------------------

  std::string KludgeLines(const Message& m) const {
    // Control lines for Hudson message text: each starts with byte 0x01 and ends with a carriage
    // return. Point numbers go here because PostHudson copies only zone, net and node into the
    // header; point 0 gives no line.
    std::string text;
    if (m.fromAddress && m.fromAddress->point) {
      // The literal is split on purpose: F is a hexadecimal digit, so "\x01FMPT" would be read as
      // one longer escape.
      text +=
          "\x01"
          "FMPT " +
          std::to_string(m.fromAddress->point) + "\r";
    }
    if (m.toAddress && m.toAddress->point) {
      text +=
          "\x01"
          "TOPT " +
          std::to_string(m.toAddress->point) + "\r";
    }
    for (const auto& k : m.kludges) text += "\x01" + k + "\r";
    return text;
  }

  std::string BodyText(const Message& m) const {
    std::string text;
    for (const auto& line : m.text) text += line + "\r";
    return text;
  }

  void WriteMessages() {
    std::string base = HostOf(p_, p_.messageBase);
    // The counters start as one record of zeros, while the other files start empty. This must be
    // done before the base is opened, as the handles opened below serve for all Hudson messages.
    WriteHostFile(base + "MSGINFO.BBS", std::string(kMsgInfoSize, '\0'));
    for (const char* n :
         {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "LASTREAD.BBS"}) {
      WriteHostFile(base + n, "");
    }
    if (!OpenHudsonFiles(tk_, base, hudson_)) throw Failure("cannot open the Hudson base");
    // Every JAM area gets its base, with or without messages.
    for (const auto& [area, name] : jamNames_) {
      std::string host = HostOf(p_, name);
      MakeDirs(fs::path(host).parent_path().string());
      // Removes both spellings so that no old file stays beside the new base under the other case.
      // A missing file is expected, so the result is ignored.
      for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR", ".jhr", ".jdt", ".jdx", ".jlr"})
        ::unlink((host + ext).c_str());
      JamBase jam(host, nullptr, 0);
      if (!jam.CreateJamBase()) throw Failure("cannot create the JAM base " + host);
    }
    // Messages are added in the order of the description, because a reply looks up the number of
    // the message it answers in ids_. An id that is not there yet makes the lookup throw, which
    // ends the run.
    for (const auto& m : d_.messages) {
      const Area* a = FindArea(m.area);
      if (a->record.IsJam()) {
        PostJam(m, a->record);
      } else {
        PostHudson(m, a->record);
      }
    }
    CloseHudsonBase(hudson_);
  }

  void PostHudson(const Message& m, const AreaRecord& area) {
    MsgHdrRecord h;
    h.sender = m.from;
    h.receiver = m.to;
    h.subject = m.subject;
    h.time = Two(m.date.hour) + ":" + Two(m.date.minute);
    // Month, day and two-digit year, so 2026-12-01 is stored as 12-01-26.
    h.date = Two(m.date.month) + "-" + Two(m.date.day) + "-" + Two(m.date.year);
    if (m.isPrivate) h.attribute |= kHudsonPrivate;
    if (m.received) h.attribute |= kHudsonReceived;
    if (m.deleted) h.attribute |= kHudsonDeleted;
    if (area.areaType == kAreaNetmail) h.attribute |= kHudsonNetmail;
    if (m.killSent) h.netAttribute |= kHudsonKillSent;
    if (m.fromAddress) {
      h.origZone = static_cast<std::uint8_t>(m.fromAddress->zone);
      h.origNet = m.fromAddress->net;
      h.origNode = m.fromAddress->node;
    }
    if (m.toAddress) {
      h.destZone = static_cast<std::uint8_t>(m.toAddress->zone);
      h.destNet = m.toAddress->net;
      h.destNode = m.toAddress->node;
    }
    if (!m.replyTo.empty()) h.replyTo = static_cast<std::uint16_t>(ids_.at({m.area, m.replyTo}));
    // The order in the stored text is control lines, body, SEEN-BY lines, then PATH lines. Only
    // SEEN-BY goes without the leading 0x01 byte.
    std::string text = KludgeLines(m) + BodyText(m);
    for (const auto& s : m.seenBy) text += "SEEN-BY: " + s + "\r";
    for (const auto& s : m.path)
      text +=
          "\x01"
          "PATH: " +
          s + "\r";
    // Taken before the append: the count of existing entries is the position the new entry will
    // have, which MarkHudsonDeleted needs to find it.
    std::uint32_t position = HudsonIndexCount(hudson_);
    std::int16_t number = 0;
    if (!AppendHudsonMessage(hudson_, clock_, m.area, h, text, &number)) {
      throw Failure("cannot add a message to Hudson board " + std::to_string(m.area));
    }
    if (!m.id.empty()) ids_[{m.area, m.id}] = number;
    if (m.deleted) MarkHudsonDeleted(position, m.area);
  }

  // A deleted message keeps its header; its index entry turns negative and its board no
  // longer counts it as active.
  void MarkHudsonDeleted(std::uint32_t position, int board) {
    std::uint8_t idx[kMsgIdxSize];
    EncodeMsgIdx({-1, static_cast<std::uint8_t>(board)}, idx);
    Handle h = hudson_.handles[kMsgIdxFile];
    // Overwrites the index entry in place, counted from the start of the file.
    SeekHandle(h, std::int64_t(position) * kMsgIdxSize, 0);
    WriteHandle(h, idx, kMsgIdxSize);
    // The counters are read back from the base because the append has just changed them. Only the
    // board's active count goes down by one, and the record is written back at offset 0.
    MsgInfoRecord info;
    ReadHudsonInfo(hudson_, info);
    info.active[board] = static_cast<std::uint16_t>(info.active[board] - 1);
    MsgInfoBytes bytes{};
    EncodeMsgInfo(info, bytes);
    SeekHandle(hudson_.handles[kMsgInfoFile], 0, 0);
    WriteHandle(hudson_.handles[kMsgInfoFile], bytes.data(), kMsgInfoSize);
  }

  static void AddText(JamBase& jam, std::uint16_t id, const std::string& data, std::size_t& pos) {
    // pos is the next free position in the subfield buffer, counted from 1, and moves on with each
    // field added.
    if (!jam.AddJamSubfield(id, true, data.data(), data.size(), pos)) {
      throw Failure("the subfields of a JAM message do not fit");
    }
  }

  void PostJam(const Message& m, const AreaRecord& area) {
    std::string host = HostOf(p_, jamNames_.at(m.area));
    // One buffer holds all subfields of the message, and a message that needs more is refused in
    // AddText. It is declared before jam so that it lives longer than the object pointing to it.
    std::vector<std::uint8_t> sub(16000);
    JamBase jam(host, sub.data(), sub.size());
    if (!jam.OpenJamBase() || !jam.LockJamBase(true)) throw Failure("cannot open " + host);
    std::size_t pos = 1;
    JamMessageHeader h;
    // Stays in place for messages without a MSGID or REPLY line; the loop below replaces the first
    // two when it meets one.
    h.msgIdCrc = h.replyCrc = h.passwordCrc = kJamNoChecksum;
    if (m.fromAddress) AddText(jam, jamsub::kOAddress, FormatAddress(*m.fromAddress), pos);
    if (m.toAddress) AddText(jam, jamsub::kDAddress, FormatAddress(*m.toAddress), pos);
    AddText(jam, jamsub::kSenderName, m.from, pos);
    AddText(jam, jamsub::kReceiverName, m.to, pos);
    AddText(jam, jamsub::kSubject, m.subject, pos);
    // Known control lines lose their prefix and go into a subfield of their own; others are stored
    // whole as a general kludge. For "MSGID: 2:280/1 1234" both the field and its checksum use
    // "2:280/1 1234". The numbers passed to substr are the prefix lengths.
    for (const auto& k : m.kludges) {
      auto starts = [&](const char* p) { return k.rfind(p, 0) == 0; };
      if (starts("MSGID: ")) {
        AddText(jam, jamsub::kMsgId, k.substr(7), pos);
        h.msgIdCrc = JamNameCrc(k.substr(7));
      } else if (starts("REPLY: ")) {
        AddText(jam, jamsub::kReplyId, k.substr(7), pos);
        h.replyCrc = JamNameCrc(k.substr(7));
      } else if (starts("PID: ")) {
        AddText(jam, jamsub::kPid, k.substr(5), pos);
      } else if (starts("FLAGS ")) {
        AddText(jam, jamsub::kFlags, k.substr(6), pos);
      } else if (starts("TZUTC: ")) {
        AddText(jam, jamsub::kTzUtc, k.substr(7), pos);
      } else {
        AddText(jam, jamsub::kFtsKludge, k, pos);
      }
    }
    for (const auto& s : m.seenBy) AddText(jam, jamsub::kSeenBy, s, pos);
    for (const auto& s : m.path) AddText(jam, jamsub::kPath, s, pos);

    h.dateWritten = h.dateProcessed = UnixSeconds(m.date);
    h.attribute = area.areaType == kAreaNetmail    ? kJamTypeNet
                  : area.areaType == kAreaEchomail ? kJamTypeEcho
                                                   : kJamTypeLocal;
    if (m.isPrivate) h.attribute |= kJamPrivate;
    if (m.received) h.attribute |= kJamRead;
    if (m.killSent) h.attribute |= kJamKillSent;
    if (m.deleted) h.attribute |= kJamDeleted;
    if (!m.replyTo.empty()) h.replyTo = ids_.at({m.area, m.replyTo});
    std::uint32_t number = 0;
    // pos started at 1, so pos - 1 is the number of subfield bytes in use.
    if (!AppendJamMessage(jam, h, pos - 1, BodyText(m), JamNameCrc(m.to), &number)) {
      throw Failure("cannot add a message to " + host);
    }
    // The count is changed while the base is locked, and UnlockJamBase is passed true in just this
    // case. Keep the two conditions the same.
    if (m.deleted) jam.baseHeader.activeMessages -= 1;
    jam.UnlockJamBase(m.deleted);
    jam.CloseJamBase();
    if (!m.id.empty()) ids_[{m.area, m.id}] = number;
  }

  // --- Caller ---------------------------------------------------------------------------------

  void WriteCallerPointers() {
    const Caller& c = d_.caller;
    // Hudson areas share one record per user, so their pointers are collected here and stored once
    // after the loop. A JAM area gets its own last-read record in its own base.
    HudsonLastRead hudson{};
    bool anyHudson = false;
    for (const auto& [area, number] : c.lastRead) {
      const Area* a = FindArea(area);
      if (!a) throw Failure("last-read for area " + std::to_string(area) + ", not described");
      if (!a->record.IsJam()) {
        hudson[area] = static_cast<std::uint16_t>(number);
        anyHudson = true;
        continue;
      }
      std::string host = HostOf(p_, jamNames_.at(area));
      JamBase jam(host, nullptr, 0);
      if (!jam.OpenJamBase() || !jam.LockJamBase(false)) throw Failure("cannot open " + host);
      std::uint32_t crc = JamNameCrc(c.name);
      // The checksum of the name fills both identifying values, and the one number from the
      // description fills both read marks.
      jam.lastRead = {crc, crc, number, number};
      if (!jam.AppendJamLastRead()) throw Failure("cannot write " + host + ".JLR");
      jam.CloseJamBase();
    }
    std::string base = HostOf(p_, p_.messageBase);
    // A separate handle set is opened because WriteMessages has closed hudson_ by now.
    HudsonBase h;
    if (!OpenHudsonFiles(tk_, base, h)) throw Failure("cannot open the Hudson base");
    // Records before the caller's stay empty, as for users who never read a board.
    if (anyHudson || c.record >= 0) StoreHudsonLastRead(h, c.record, hudson);
    CloseHudsonBase(h);
  }

  CallRecord Call() const {
    const Caller& c = d_.caller;
    CallRecord call;
    // Ports count from 0 here, so COM1 becomes 0. A local call, baud 0, is marked by port -1
    // whatever port is given.
    call.port = static_cast<std::int16_t>(c.baud == 0 ? -1 : c.port - 1);
    call.baud = static_cast<std::uint16_t>(c.baud);
    call.portRate = call.baud;
    call.bbsName = d_.board.name;
    call.sysop = d_.board.sysop;
    call.userName = c.name;
    // Splits at the first blank: "John Caller" gives John and Caller. A name of one word becomes
    // the last name with an empty first name, which WriteDropFiles has to allow for.
    std::size_t blank = c.name.find(' ');
    call.firstName = blank == std::string::npos ? "" : c.name.substr(0, blank);
    call.lastName = blank == std::string::npos ? c.name : c.name.substr(blank + 1);
    call.alias = c.alias;
    call.city = c.city;
    call.security = c.security;
    std::copy(c.flags.begin(), c.flags.end(), call.userFlags);
    call.minutesLeft = c.minutes;
    call.timeLimit = c.minutes;
    call.graphics = c.ansi ? GraphicsMode::Ansi : GraphicsMode::Ascii;
    call.node = static_cast<std::uint8_t>(c.node);
    call.userRecord = c.record;
    call.birthDate = c.birthDate;
    // Fixed values instead of the host's clock, so the same description gives the same call record
    // on each run.
    call.loginTime = "12:00";
    call.loginDate = "12-01-26";
    call.lastDate = "11-30-26";
    call.lastTime = "20:00";
    call.expiryDate = "00-00-00";
    call.newFilesDate = "11-30-26";
    call.screenLength = 24;
    call.callCount = 10;
    call.boardProtocol = 'Z';
    call.dataPhone = call.voicePhone = "555-0100";
    call.mainDir = p_.boardDir;
    call.genDir = p_.boardDir;
    return call;
  }

  void WriteDropFiles() {
    CallRecord call = Call();
    std::string lines;
    for (const auto& l : dropfile::DoorSysLines(call)) lines += l + "\r\n";
    WriteHostFile(p_.nodeDir + "DOOR.SYS", lines);

    std::array<std::uint8_t, exitinfo::kRecordSize> exit{};
    dropfile::PutExitInfo(exit.data(), call);
    WriteHostFile(p_.nodeDir + "EXITINFO.BBS", AsString(exit));

    std::size_t blank = d_.board.sysop.find(' ');
    // Without a blank, find returns npos and substr takes the whole text. A one-word sysop is thus
    // a first name, the reverse of how Call treats the caller.
    std::string sysopFirst = d_.board.sysop.substr(0, blank);
    std::string sysopLast = blank == std::string::npos ? "" : d_.board.sysop.substr(blank + 1);
    std::string dorinfo;
    // The position of a line is its meaning, so an empty value still needs its line. A local call
    // has port -1 and baud 0 and so writes "COM0" and "0 BAUD,N,8,1". A one-word caller name is
    // moved to the first-name line.
    for (const std::string& l :
         {d_.board.name, sysopFirst, sysopLast, std::string("COM") + std::to_string(call.port + 1),
          std::to_string(call.baud) + " BAUD,N,8,1", std::string("0"),
          call.firstName.empty() ? call.lastName : call.firstName,
          call.firstName.empty() ? std::string() : call.lastName, call.city,
          std::string(d_.caller.ansi ? "1" : "0"), std::to_string(call.security),
          std::to_string(call.minutesLeft)}) {
      dorinfo += l + "\r\n";
    }
    WriteHostFile(p_.nodeDir + "DORINFO1.DEF", dorinfo);
  }

  // The caller's record (unless door-user = no), then the other [user] records, in the layout
  // the description asks for; no USERS.DAT without any.
  void WriteDoorUsers() {
    std::vector<DoorUser> users;
    // Appends a record and returns a reference to it. The reference is good only until the next
    // call, since the vector may move its elements as it grows.
    auto add = [&](const std::string& name, std::uint16_t serial, const std::string& lastDownload,
                   const std::vector<std::pair<int, std::uint8_t>>& selections) -> DoorUser& {
      DoorUser& user = users.emplace_back(
          NewDoorUser(name, serial, static_cast<std::uint16_t>(users.size()), 2026, 12, 1));
      for (const auto& [area, selection] : selections) {
        // The older record has room for fewer areas, so a selection beyond them stops the run
        // rather than being dropped.
        if (d_.previousUsers && area > static_cast<int>(prevuser::kAreaCount)) {
          throw Failure("user-layout = old: " + name + " selects area " + std::to_string(area) +
                        ", the old layout holds areas 1 to 1000");
        }
        user.areaSelection[area] = selection;
      }
      user.lastDownloadDate = lastDownload;
      if (lastDownload != "None") user.lastDownloadTime = "12:00";
      return user;
    };
    const Caller& c = d_.caller;
    if (c.present && c.doorUser) {
      DoorUser& user = add(c.name, c.serial, c.lastDownload, c.selections);
      user.qwkePackets = c.qwke;
      user.localName = c.localName;
    }
    for (const DoorUserEntry& u : d_.users) {
      // Follows the record before, whether that was the caller's or another user's: after serial 1
      // comes 2, and after an explicit 10 comes 11. The first record in the file gets 1.
      const std::uint16_t serial =
          u.serial ? *u.serial
                   : static_cast<std::uint16_t>(users.empty() ? 1 : users.back().userSerial + 1);
      add(u.name, serial, u.lastDownload, u.selections).markedDeleted = u.deleted;
    }
    if (users.empty()) return;
    std::string bytes;
    for (const DoorUser& user : users) {
      bytes +=
          d_.previousUsers ? AsString(EncodePreviousUser(user)) : AsString(EncodeDoorUser(user));
    }
    WriteHostFile(p_.doorDir + "USERS.DAT", bytes);
  }

  void WriteDoorConfig() {
    DoorConfig config = NewDoorConfig();
    config.systemName = d_.board.name;
    config.boardSysopName = d_.board.sysop;
    // The board's values are encoded first and the [door] fields are then set in the bytes, so a
    // field given there overrides what came from [board].
    auto record = EncodeDoorConfig(config);
    for (const auto& [name, value] : d_.doorFields) {
      const cfgtool::Field* field = cfgtool::FindField(name);
      if (!field) throw Failure("[door]: KIVO.CFG has no field " + name);
      if (auto problem = cfgtool::SetField(*field, value, record.data())) {
        throw Failure("[door] " + name + ": " + *problem);
      }
    }
    if (d_.olderConfig) {
      std::string problem;
      // Starts from the record with the [door] fields already applied, so they carry over into the
      // older layout too. The conversion can be refused, with the reason in problem.
      std::optional<OlderConfigBytes> older =
          EncodeOlderConfig(DecodeDoorConfig(record.data()), problem);
      if (!older) throw Failure("config-layout = old: " + problem);
      WriteHostFile(p_.doorDir + "KIVO.CFG", AsString(*older));
      return;
    }
    WriteHostFile(p_.doorDir + "KIVO.CFG", AsString(record));
  }

  void WriteEnvironment() {
    std::string env;
    if (p_.separator == '\\') {
      env += std::string("KIVO_DRIVE_") + d_.board.drive + "=" + p_.root + "\n";
    }
    env += "RA=" + p_.boardDir + "\n";
    env += "KIVO_HOME=" + p_.doorDir + "\n";
    WriteHostFile(p_.root + "board.env", env);
  }

  const Description& d_;
  const BoardPaths& p_;
  const bool replaceBases_;
  // clock_ must stay declared before tk_, which the constructor builds from it: members are
  // initialised in order of declaration.
  FakeClock clock_;
  Toolkit tk_;
  HudsonBase hudson_;
  std::map<int, std::string> jamNames_;  // area -> base name as MESSAGES.RA holds it
  // Message numbers by area and id, for reply links. With the area in the key, two areas can use
  // the same id without a clash.
  std::map<std::pair<int, std::string>, std::uint32_t> ids_;
};

}  // namespace

BoardPaths MakeBoardPaths(const Description& d, const std::string& rootIn) {
  BoardPaths p;
  std::string root = fs::absolute(rootIn).lexically_normal().string();
  // Directories carry a trailing separator throughout, because names are simply appended to them.
  if (root.empty() || root.back() != '/') root += '/';
  p.root = root;
  if (d.board.dosPaths) {
    p.separator = '\\';
    p.boardDir = std::string(1, d.board.drive) + ":\\RA\\";
  } else {
    p.separator = '/';
    p.boardDir = root + "RA/";
  }
  p.messageBase = p.boardDir + "MSGBASE" + p.separator;
  p.fileBase = p.boardDir + "FILES" + p.separator;
  p.doorDir = root + "DOOR/";
  p.nodeDir = root + "NODE1/";
  return p;
}

// Lets no exception out: a failure gives false with the reason in error. Files written before the
// failure stay on disk, as nothing is rolled back.
bool WriteBoard(const Description& d, const std::string& root, std::string& error,
                bool replaceBases) {
  try {
    BoardPaths paths = MakeBoardPaths(d, root);
    Writer(d, paths, replaceBases).Run();
    return true;
  } catch (const Failure& f) {
    error = f.message;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "a file could not be written";
  }
  return false;
}

}  // namespace kivo::mkboard
