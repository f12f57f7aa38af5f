/*
 * Reads a line-based board description into a Description and packs message groups into a file
 * image. Parser goes through the text once: a section heading sets the current kind and normally
 * appends an entry, and the key and text lines after it fill that entry. In board-only mode a
 * heading picks an existing entry by its number, or adds one, and current_ remembers which.
 * References between entries are checked after the last line. The two public parse functions work
 * on a Description of their own and hand it over only on success.
 */
#include "tools/mkboard/board_description.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kivo::mkboard {
namespace {

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  // A text of blanks ends here; substr would throw if it were given npos as its start.
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Base 0 lets the text choose its notation: "0x1F" is 31, and a leading 0 means octal, so "010" is
// 8. The whole text must be used up. v is written even when the answer is false, so callers may
// use it only after true.
bool Number(const std::string& s, long& v, long lo, long hi) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 0);
  return *end == 0 && v >= lo && v <= hi;
}

bool YesNo(const std::string& s, bool& v) {
  std::string l = Lower(s);
  if (l == "yes" || l == "on" || l == "true" || l == "1") {
    v = true;
    return true;
  }
  if (l == "no" || l == "off" || l == "false" || l == "0") {
    v = false;
    return true;
  }
  // Any other word leaves v as it was.
  return false;
}

// Takes exactly four bytes in hexadecimal, with or without "0x": "10" becomes "0x10", which is 16.
// A bad word further on leaves the earlier bytes already stored.
bool Flags(const std::string& s, FlagSets& f) {
  auto w = Words(s);
  if (w.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    long v;
    if (!Number(w[i].rfind("0x", 0) == 0 ? w[i] : "0x" + w[i], v, 0, 255)) return false;
    f[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// Descriptions write an address without "@", so it is put in front here for ParseNetmailAddress.
bool Address(const std::string& s, NetAddress& a) {
  return ParseNetmailAddress("@" + s, a);
}

// One instance serves one text, because the line count, the current section and addressGiven_ are
// not reset by Run. It writes straight into the description it was given, so after a failure that
// one is half filled and has to be dropped.
class Parser {
 public:
  // boardOnly: the board's own sections over what d holds (ParseBoardSections).
  Parser(Description& d, std::string& error, bool boardOnly = false)
      : d_(d), error_(error), boardOnly_(boardOnly) {}

  bool Run(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
      ++line_;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      std::string t = Trim(raw);
      // Text lines are recognised before comments, headings and keys, so a message body may
      // contain lines that begin with "#" or "[" once the bar is removed.
      if (!t.empty() && t[0] == '|') {
        std::string body = t.substr(1);
        // Only one blank after the bar is dropped, which keeps indentation: "|   x" yields "  x".
        // Blanks at the end were already lost in Trim.
        if (!body.empty() && body[0] == ' ') body.erase(0, 1);
        if (!TextLine(body)) return Error("a text line belongs to a [message] or [file]");
        continue;
      }
      if (t.empty() || t[0] == '#') continue;
      if (t[0] == '[') {
        // As the first character is "[", a last character of "]" also proves a length of two or
        // more, so the size - 2 below cannot wrap around. A comment after a heading is an error.
        if (t.back() != ']') return Error("a section heading ends with ]");
        if (!Section(Trim(t.substr(1, t.size() - 2)))) return false;
        continue;
      }
      // The first "=" divides the line; later ones belong to the value.
      std::size_t eq = t.find('=');
      if (eq == std::string::npos) return Error("expected key = value");
      rawKey_ = Trim(t.substr(0, eq));
      std::string key = Lower(rawKey_);
      std::string value = Trim(t.substr(eq + 1));
      // A comment after a value needs a blank before the "#".
      std::size_t hash = value.find(" #");
      // "C# forum # main" becomes "C# forum": the first "#" has no blank before it and stays.
      if (hash != std::string::npos) value = Trim(value.substr(0, hash));
      if (!Key(key, value)) return false;
    }
    return Check();
  }

 private:
  enum class Kind {
    None,
    Board,
    Door,
    Group,
    FileGroup,
    Area,
    Message,
    FileArea,
    File,
    Caller,
    User
  };

  // Answers false so that callers can report and leave in one return statement. The number comes
  // from line_, which Check points back at an entry's heading.
  bool Error(const std::string& what) {
    error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  bool Section(const std::string& heading) {
    auto w = Words(heading);
    std::string name = w.empty() ? "" : Lower(w[0]);
    long n = 0;
    // Fills n as a side effect while the conditions below are tested. A missing number or one out
    // of range makes the condition false, so "[group 101]" ends as an unknown section.
    auto numbered = [&](long hi) { return w.size() == 2 && Number(w[1], n, 1, hi); };
    if (boardOnly_) return BoardSection(heading, w);
    if (name == "board" && w.size() == 1) {
      kind_ = Kind::Board;
      d_.board.line = line_;
    } else if (name == "door" && w.size() == 1) {
      kind_ = Kind::Door;
    } else if (name == "caller" && w.size() == 1) {
      kind_ = Kind::Caller;
      d_.caller.present = true;
    } else if (name == "user" && w.size() == 1) {
      kind_ = Kind::User;
      d_.users.push_back({});
      d_.users.back().line = line_;
    } else if (name == "group" && numbered(100)) {
      kind_ = Kind::Group;
      d_.messageGroups.push_back({int(n), {}, line_});
    } else if (name == "file-group" && numbered(100)) {
      kind_ = Kind::FileGroup;
      d_.fileGroups.push_back({int(n), {}});
    } else if (name == "area" && numbered(2000)) {
      kind_ = Kind::Area;
      Area a;
      a.number = int(n);
      // Set to 0 whatever AreaRecord starts with. Areas that Select adds in board-only mode do not
      // pass through here and keep the record's own defaults.
      a.record.readSecurity = a.record.writeSecurity = 0;
      a.line = line_;
      d_.areas.push_back(a);
    } else if (name == "file-area" && numbered(2000)) {
      kind_ = Kind::FileArea;
      d_.fileAreas.push_back({});
      d_.fileAreas.back().number = int(n);
    } else if (name == "message" && w.size() == 1) {
      kind_ = Kind::Message;
      d_.messages.push_back({});
      d_.messages.back().line = line_;
    } else if (name == "file" && w.size() == 1) {
      kind_ = Kind::File;
      d_.files.push_back({});
    } else {
      return Error("unknown section [" + heading + "]");
    }
    return true;
  }

  // A section of the board's own over what the description holds: a group or an area of that
  // number that is there already is the one the keys change.
  bool BoardSection(const std::string& heading, const std::vector<std::string>& w) {
    std::string name = w.empty() ? "" : Lower(w[0]);
    long n = 0;
    if (name == "board" && w.size() == 1) {
      kind_ = Kind::Board;
      d_.board.line = line_;
    } else if (name == "group" && w.size() == 2 && Number(w[1], n, 1, 100)) {
      kind_ = Kind::Group;
      current_ = Select(d_.messageGroups, int(n));
    } else if (name == "area" && w.size() == 2 && Number(w[1], n, 1, 2000)) {
      kind_ = Kind::Area;
      current_ = Select(d_.areas, int(n));
    } else {
      return Error("unknown section [" + heading +
                   "]: a board description holds [board], [group N] and [area N]");
    }
    return true;
  }

  // Gives the index of the first entry with this number, or of a new one added at the end. An
  // index is kept instead of a pointer because push_back may move the entries. An existing entry
  // keeps its values and only takes over the new heading's line.
  template <typename Entry>
  std::size_t Select(std::vector<Entry>& entries, int number) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].number == number) {
        entries[i].line = line_;
        return i;
      }
    }
    Entry e{};
    e.number = number;
    e.line = line_;
    entries.push_back(e);
    return entries.size() - 1;
  }

  // False in a section that holds no text. Board-only parsing never enters a message or file
  // section, so there every "|" line is an error.
  bool TextLine(const std::string& body) {
    if (kind_ == Kind::Message) {
      d_.messages.back().text.push_back(body);
    } else if (kind_ == Kind::File) {
      d_.files.back().description.push_back(body);
    } else {
      return false;
    }
    return true;
  }

  bool Key(const std::string& k, const std::string& v) {
    bool ok = true;
    switch (kind_) {
      case Kind::None:
        return Error("a key before the first section");
      case Kind::Board:
        ok = BoardKey(k, v);
        break;
      case Kind::Door:
        ok = DoorKey(k, v);
        break;
      case Kind::Group:
        // In a full parse the entry being filled is the last one, but Select may have picked one
        // in the middle. Indexing is valid because the kind is set together with adding or finding
        // an entry.
        ok = GroupKey(d_.messageGroups[boardOnly_ ? current_ : d_.messageGroups.size() - 1].record,
                      k, v);
        break;
      case Kind::FileGroup:
        ok = GroupKey(d_.fileGroups.back().record, k, v);
        break;
      case Kind::Area:
        ok = AreaKey(d_.areas[boardOnly_ ? current_ : d_.areas.size() - 1], k, v);
        break;
      case Kind::Message:
        ok = MessageKey(d_.messages.back(), k, v);
        break;
      case Kind::FileArea:
        ok = FileAreaKey(d_.fileAreas.back(), k, v);
        break;
      case Kind::File:
        ok = FileKey(d_.files.back(), k, v);
        break;
      case Kind::Caller:
        ok = CallerKey(d_.caller, k, v);
        break;
      case Kind::User:
        ok = UserKey(d_.users.back(), k, v);
        break;
    }
    // A handler may simply return false, and the general message is made here. An error text
    // already present is kept, which works only because the public functions clear it before
    // parsing.
    return ok || error_.size() ? ok : Error("bad key or value: " + k + " = " + v);
  }

  bool BoardKey(const std::string& k, const std::string& v) {
    BoardInfo& b = d_.board;
    if (k == "name") {
      b.name = v;
    } else if (k == "sysop") {
      b.sysop = v;
    } else if (k == "origin") {
      b.origin = v;
    } else if (k == "address") {
      NetAddress a;
      // In board-only mode the first address replaces the stored list and later ones add to it.
      // With two stored addresses and one in the text, one remains. A text without addresses
      // leaves the list alone.
      if (boardOnly_ && !addressGiven_) b.addresses.clear();
      addressGiven_ = true;
      // Ten addresses are the limit; an eleventh makes the line fail.
      if (!Address(v, a) || b.addresses.size() == 10) return false;
      b.addresses.push_back(a);
    } else if (k == "long-log") {
      return YesNo(v, b.longLog);
    } else if (boardOnly_) {
      if (k == "message-base" && !v.empty()) {
        b.messageBase = v;
      } else if (k == "file-base" && !v.empty()) {
        b.fileBase = v;
      } else {
        return false;
      }
    } else if (k == "paths") {
      if (v != "dos" && v != "unix") return false;
      b.dosPaths = v == "dos";
    } else if (k == "drive") {
      // The casts matter because isalpha and toupper are undefined for negative char values, which
      // bytes above 0x7F can be.
      if (v.size() != 1 || !std::isalpha(static_cast<unsigned char>(v[0]))) return false;
      b.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    } else {
      return false;
    }
    return true;
  }

  // A KIVO.CFG field by the configuration tool's name, or the layout of the door's files.
  bool DoorKey(const std::string& k, const std::string& v) {
    if (k == "config-layout" || k == "user-layout") {
      if (v != "current" && v != "old") return false;
      (k == "config-layout" ? d_.olderConfig : d_.previousUsers) = v == "old";
      return true;
    }
    // Stored in the key's own spelling and without a check, so a wrong field name or value is not
    // noticed here.
    d_.doorFields.emplace_back(rawKey_, v);
    return true;
  }

  // The number tests are part of the conditions: a known key with a bad value falls through to the
  // final false, just like an unknown key. The other key handlers use the same pattern.
  bool UserKey(DoorUserEntry& u, const std::string& k, const std::string& v) {
    long n;
    if (k == "name" && !v.empty()) {
      u.name = v;
    } else if (k == "serial" && Number(v, n, 0, 65535)) {
      u.serial = static_cast<std::uint16_t>(n);
    } else if (k == "last-download" && !v.empty() && v.size() <= 8) {
      u.lastDownload = v;
    } else if (k == "deleted") {
      return YesNo(v, u.deleted);
    } else if (k == "select") {
      return Selection(v, u.selections);
    } else {
      return false;
    }
    return true;
  }

  // "select = 3 gk": an area and its selection letters (or number).
  static bool Selection(const std::string& v, std::vector<std::pair<int, std::uint8_t>>& out) {
    auto w = Words(v);
    long n;
    std::uint8_t sel = 0;
    // Nothing is appended unless both words are good. An area named twice gets two entries; they
    // are not merged.
    if (w.size() != 2 || !Number(w[0], n, 1, 2000) || !ParseSelection(w[1], sel)) return false;
    out.emplace_back(int(n), sel);
    return true;
  }

  // Serves message groups and file groups alike, as both hold a GroupRecord.
  bool GroupKey(GroupRecord& g, const std::string& k, const std::string& v) {
    long n;
    if (k == "name") {
      g.name = v;
    } else if (k == "security" && Number(v, n, 0, 65535)) {
      g.security = static_cast<std::uint16_t>(n);
    } else if (k == "flags") {
      return Flags(v, g.flags);
    } else if (k == "not-flags") {
      return Flags(v, g.notFlags);
    } else {
      return false;
    }
    return true;
  }

  bool AreaKey(Area& area, const std::string& k, const std::string& v) {
    AreaRecord& a = area.record;
    long n;
    bool flag;
    // Sets or clears the bits of mask and leaves the rest: 0x81 with mask 0x01 becomes 0x80 for
    // "no". An unknown word changes nothing and fails.
    auto bit = [&](std::uint8_t& byte, std::uint8_t mask) {
      if (!YesNo(v, flag)) return false;
      byte = static_cast<std::uint8_t>(flag ? byte | mask : byte & ~mask);
      return true;
    };
    if (k == "name") {
      a.areaName = v;
    } else if (k == "base") {
      // Keys are lower-cased before they get here but values are not, so "JAM" is refused. YesNo,
      // in contrast, ignores case.
      if (v != "hudson" && v != "jam") return false;
      a.areaAttribute = static_cast<std::uint8_t>(v == "jam" ? a.areaAttribute | kAreaJam
                                                             : a.areaAttribute & ~kAreaJam);
    } else if (k == "type") {
      if (v == "local") {
        a.areaType = kAreaLocal;
      } else if (v == "netmail") {
        a.areaType = kAreaNetmail;
      } else if (v == "echomail") {
        a.areaType = kAreaEchomail;
      } else {
        return false;
      }
    } else if (k == "messages") {
      static const char* kinds[] = {"both", "private", "public", "read-only"};
      // The position in the list is the stored value, so "public" gives 2 and the order of the
      // words must not change.
      for (int i = 0; i < 4; ++i) {
        if (v == kinds[i]) {
          a.messageKinds = static_cast<std::uint8_t>(i);
          return true;
        }
      }
      return false;
    } else if (k == "echo-info") {
      return bit(a.areaAttribute, kAreaEchoInfo);
    } else if (k == "aliases") {
      return bit(a.areaAttribute, kAreaAliases);
    } else if (k == "force-handle") {
      return bit(a.areaAttribute, kAreaForceHandle);
    } else if (k == "all-groups") {
      return bit(a.areaAttribute2, 0x01);
    } else if (k == "read-security" && Number(v, n, 0, 65535)) {
      a.readSecurity = static_cast<std::uint16_t>(n);
    } else if (k == "write-security" && Number(v, n, 0, 65535)) {
      a.writeSecurity = static_cast<std::uint16_t>(n);
    } else if (k == "read-flags") {
      return Flags(v, a.readFlags);
    } else if (k == "read-not-flags") {
      return Flags(v, a.readNotFlags);
    } else if (k == "write-flags") {
      return Flags(v, a.writeFlags);
    } else if (k == "write-not-flags") {
      return Flags(v, a.writeNotFlags);
    } else if (k == "origin") {
      a.originLine = v;
    } else if (k == "aka" && Number(v, n, 0, 9)) {
      a.akaIndex = static_cast<std::uint8_t>(n);
    } else if (k == "minimum-age" && Number(v, n, 0, 255)) {
      a.minimumAge = static_cast<std::uint8_t>(n);
    } else if (k == "jam") {
      a.jamBase = v;
    } else if (k == "group" && Number(v, n, 0, 65535)) {
      a.primaryGroup = static_cast<std::uint16_t>(n);
    } else if (k == "alt-groups") {
      auto w = Words(v);
      if (w.size() > 3) return false;
      // Only the slots named are written; with one number the second and third keep what they
      // held.
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (!Number(w[i], n, 0, 65535)) return false;
        a.altGroups[i] = static_cast<std::uint16_t>(n);
      }
    } else if (k == "netmail-area" && Number(v, n, 0, 2000)) {
      a.netmailArea = static_cast<std::uint16_t>(n);
    } else {
      return false;
    }
    return true;
  }

  // "kludge", "seen-by" and "path" add a line each time they appear, in the order given. A
  // repeated key of another name overwrites the earlier value.
  bool MessageKey(Message& m, const std::string& k, const std::string& v) {
    long n;
    if (k == "area" && Number(v, n, 1, 2000)) {
      m.area = int(n);
    } else if (k == "from") {
      m.from = v;
    } else if (k == "to") {
      m.to = v;
    } else if (k == "subject") {
      m.subject = v;
    } else if (k == "date") {
      return ParseDateTime(v, m.date);
    } else if (k == "private") {
      return YesNo(v, m.isPrivate);
    } else if (k == "deleted") {
      return YesNo(v, m.deleted);
    } else if (k == "received") {
      return YesNo(v, m.received);
    } else if (k == "kill-sent") {
      return YesNo(v, m.killSent);
    } else if (k == "id" && !v.empty()) {
      m.id = v;
    } else if (k == "reply-to" && !v.empty()) {
      m.replyTo = v;
    } else if (k == "from-address") {
      NetAddress a;
      if (!Address(v, a)) return false;
      m.fromAddress = a;
    } else if (k == "to-address") {
      NetAddress a;
      if (!Address(v, a)) return false;
      m.toAddress = a;
    } else if (k == "kludge") {
      m.kludges.push_back(v);
    } else if (k == "seen-by") {
      m.seenBy.push_back(v);
    } else if (k == "path") {
      m.path.push_back(v);
    } else {
      return false;
    }
    return true;
  }

  bool FileAreaKey(FileArea& f, const std::string& k, const std::string& v) {
    long n;
    bool flag;
    if (k == "name") {
      f.name = v;
    } else if (k == "new-files" && YesNo(v, flag)) {
      f.attribute = static_cast<std::uint8_t>(flag ? f.attribute | 0x01 : f.attribute & ~0x01);
    } else if (k == "cd-rom" && YesNo(v, flag)) {
      f.attribute = static_cast<std::uint8_t>(flag ? f.attribute | 0x08 : f.attribute & ~0x08);
    } else if (k == "minimum-age" && Number(v, n, 0, 255)) {
      f.minimumAge = static_cast<std::uint8_t>(n);
    } else if (k == "group" && Number(v, n, 0, 65535)) {
      f.group = static_cast<std::uint16_t>(n);
    } else if (k == "alt-groups") {
      auto w = Words(v);
      if (w.size() > 3) return false;
      for (std::size_t i = 0; i < w.size(); ++i) {
        if (!Number(w[i], n, 0, 65535)) return false;
        f.altGroups[i] = static_cast<std::uint16_t>(n);
      }
    } else if (k == "all-groups" && YesNo(v, flag)) {
      // Sets the whole byte, unlike the two attribute keys above, which change a single bit.
      f.attribute2 = flag ? 1 : 0;
    } else if (k == "security" && Number(v, n, 0, 65535)) {
      f.security = static_cast<std::uint16_t>(n);
    } else if (k == "flags") {
      return Flags(v, f.flags);
    } else if (k == "not-flags") {
      return Flags(v, f.notFlags);
    } else {
      return false;
    }
    return true;
  }

  bool FileKey(FileEntry& f, const std::string& k, const std::string& v) {
    long n;
    if (k == "area" && Number(v, n, 1, 2000)) {
      // The name limit of 12 fits a DOS 8.3 name, but only the length is tested.
      f.area = int(n);
    } else if (k == "name" && !v.empty() && v.size() <= 12) {
      f.name = v;
    } else if (k == "size" && Number(v, n, 0, 0x7FFFFFFF)) {
      f.size = static_cast<std::uint32_t>(n);
    } else if (k == "uploaded") {
      return ParseDateTime(v, f.uploaded);
    } else if (k == "date") {
      return ParseDateTime(v, f.date);
    } else if (k == "attribute" && Number(v, n, 0, 255)) {
      f.attribute = static_cast<std::uint8_t>(n);
    } else {
      return false;
    }
    return true;
  }

  bool CallerKey(Caller& c, const std::string& k, const std::string& v) {
    long n;
    if (k == "name" && !v.empty()) {
      c.name = v;
    } else if (k == "alias") {
      c.alias = v;
    } else if (k == "city") {
      c.city = v;
    } else if (k == "security" && Number(v, n, 0, 65535)) {
      c.security = static_cast<std::uint16_t>(n);
    } else if (k == "flags") {
      return Flags(v, c.flags);
    } else if (k == "minutes" && Number(v, n, 1, 65535)) {
      c.minutes = static_cast<std::uint16_t>(n);
    } else if (k == "baud" && Number(v, n, 0, 65535)) {
      c.baud = static_cast<std::uint32_t>(n);
    } else if (k == "local") {
      bool local;
      if (!YesNo(v, local)) return false;
      // "no" leaves the speed alone. The order of lines counts: a "baud" key after "local = yes"
      // sets a speed again.
      if (local) c.baud = 0;
    } else if (k == "port" && Number(v, n, 1, 8)) {
      c.port = int(n);
    } else if (k == "node" && Number(v, n, 1, 99)) {
      c.node = int(n);
    } else if (k == "record" && Number(v, n, 0, 32767)) {
      c.record = int(n);
    } else if (k == "ansi") {
      return YesNo(v, c.ansi);
    } else if (k == "birth-date") {
      c.birthDate = v;
    } else if (k == "serial" && Number(v, n, 0, 65535)) {
      c.serial = static_cast<std::uint16_t>(n);
    } else if (k == "door-user") {
      return YesNo(v, c.doorUser);
    } else if (k == "qwke") {
      return YesNo(v, c.qwke);
    } else if (k == "local-name" && v.size() <= 8) {
      c.localName = v;  // as it stands: a board may hold any 8 bytes there
    } else if (k == "select") {
      return Selection(v, c.selections);
    } else if (k == "last-download" && !v.empty() && v.size() <= 8) {
      c.lastDownload = v;
    } else if (k == "last-read") {
      auto w = Words(v);
      // A second variable is needed because n still holds the area number when the pair is stored.
      long number;
      if (w.size() != 2 || !Number(w[0], n, 1, 2000) || !Number(w[1], number, 0, 0x7FFFFFFF)) {
        return false;
      }
      c.lastRead.emplace_back(int(n), static_cast<std::uint32_t>(number));
    } else {
      return false;
    }
    return true;
  }

  // Runs after the last line, so a message may stand before the area it belongs to. Board-only
  // text cannot add messages, files or users and skips these checks.
  bool Check() {
    if (boardOnly_) return true;
    auto known = [&](int area) {
      for (const auto& a : d_.areas) {
        if (a.number == area) return &a;
      }
      // The cast gives both returns the type const Area*, without which the lambda's return type
      // could not be deduced.
      return static_cast<const Area*>(nullptr);
    };
    for (const auto& m : d_.messages) {
      // Moves the reported line back to the entry's heading; otherwise errors would name the last
      // line of the text.
      line_ = m.line;
      if (m.area == 0) return Error("a [message] needs an area");
      const Area* a = known(m.area);
      if (!a)
        return Error("message for area " + std::to_string(m.area) + ", which is not described");
      // Looked at per message, so a JAM area without messages may lack a base name.
      if (a->record.IsJam() && a->record.jamBase.empty()) {
        return Error("JAM area " + std::to_string(m.area) + " has no jam = base name");
      }
      if (!a->record.IsJam() && m.area > 200) return Error("Hudson boards are numbered 1 to 200");
      if (!m.replyTo.empty()) {
        bool found = false;
        for (const auto& earlier : d_.messages) {
          // Stopping at the message itself leaves only those before it, so a reply to itself or to
          // a later message is refused. An equal id in another area does not count.
          if (&earlier == &m) break;
          found |= earlier.id == m.replyTo && earlier.area == m.area;
        }
        if (!found) return Error("reply-to names no earlier message of the area: " + m.replyTo);
      }
    }
    for (const auto& f : d_.files) {
      bool found = false;
      for (const auto& fa : d_.fileAreas) found |= fa.number == f.area;
      if (!found || f.name.empty()) {
        // File entries get no line number from Section, so the text is set directly instead of
        // through Error, which would name an unrelated line.
        error_ = "a [file] needs a name and a described area";
        return false;
      }
    }
    for (const auto& u : d_.users) {
      line_ = u.line;
      if (u.name.empty()) return Error("a [user] needs a name");
    }
    // After a successful full parse there is at least one address.
    if (d_.board.addresses.empty()) d_.board.addresses.push_back({2, 280, 1, 0});
    return true;
  }

  Description& d_;
  std::string& error_;
  Kind kind_ = Kind::None;
  int line_ = 0;
  // The key as written, kept for DoorKey, since Key receives only the lower-case form.
  std::string rawKey_;
  bool boardOnly_ = false;
  std::size_t current_ = 0;  // the group or area the keys change, in board-only parsing
  bool addressGiven_ = false;
};

}  // namespace

bool ParseDateTime(const std::string& text, DateTime& out) {
  DateTime d;
  int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &d.year, &d.month, &d.day, &d.hour,
                      &d.minute, &d.second);
  // sscanf counts the fields it could read: "1994-06-01" gives 3 and means midnight, "1994-06-01
  // 12:34" gives 5 and second 0. An hour without minutes counts 4 and is dropped too. out is
  // written only after the range checks.
  if (n < 3) return false;
  if (n < 5) d.hour = d.minute = 0;
  if (n < 6) d.second = 0;
  if (d.year < 1980 || d.year > 2099 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 ||
      d.hour > 23 || d.minute > 59 || d.second > 59) {
    return false;
  }
  out = d;
  return true;
}

// A first digit means a plain number from 0 to 255; otherwise each letter sets the bit of its
// place in letters. "gk" has places 0 and 4, so it gives 1 + 16 = 17. Case is ignored and a
// repeated letter changes nothing.
bool ParseSelection(const std::string& text, std::uint8_t& out) {
  if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
    long v;
    if (!Number(text, v, 0, 255)) return false;
    out = static_cast<std::uint8_t>(v);
    return true;
  }
  static const std::string letters = "gpawkfcn";
  std::uint8_t v = 0;
  for (char c : Lower(text)) {
    std::size_t i = letters.find(c);
    if (i == std::string::npos) return false;
    v = static_cast<std::uint8_t>(v | 1u << i);
  }
  out = v;
  return !text.empty();
}

bool ParseDescription(const std::string& text, Description& out, std::string& error) {
  Description d;
  // Needed before the run, because Key takes a non-empty error as one already reported.
  error.clear();
  if (!Parser(d, error).Run(text)) return false;
  out = std::move(d);
  return true;
}

bool ParseBoardSections(const std::string& text, Description& out, std::string& error) {
  // Parsing edits a copy, so a mistake on the last line does not leave out with the earlier
  // changes.
  Description d = out;
  error.clear();
  if (!Parser(d, error, /*boardOnly=*/true).Run(text)) return false;
  out = std::move(d);
  return true;
}

// A group's place in the file follows from its number, so gaps are filled with zero bytes: groups
// 1 and 3 give three records, the second all zero. Numbers must be at least 1, as the headings
// ensure. If a number occurs twice the later entry wins, and no groups give an empty text.
std::string EncodeGroupFile(const std::vector<Group>& groups) {
  int last = 0;
  for (const auto& g : groups) last = std::max(last, g.number);
  std::string all(std::size_t(last) * kGroupRecordSize, '\0');
  for (const auto& g : groups) {
    GroupRecordBytes bytes{};
    EncodeGroupRecord(g.record, bytes);
    std::memcpy(all.data() + std::size_t(g.number - 1) * kGroupRecordSize, bytes.data(),
                bytes.size());
  }
  return all;
}

}  // namespace kivo::mkboard
