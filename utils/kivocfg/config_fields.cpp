/*
 * Drives the configuration tool from one table that maps each field name to an offset, a kind and
 * a size in the raw record. BuildFields fills the table once, and lookup, help listing, formatting
 * and setting all read it through Fields. FormatField and SetField know no single field: they
 * switch on the kind, so a new field needs one line in BuildFields and a new kind needs a case in
 * both. Neither checks the buffer it is given, so a caller must pass a whole record.
 */
#include "utils/kivocfg/config_fields.h"

#include <algorithm>

#include "door/door_config.h"
#include "toolkit/bytes.h"

namespace kivo::cfgtool {
namespace {

using namespace doorcfg;

// The order of these calls is the order in which fields are shown and listed. Elements of one
// array must be added one after another, since FieldNameList folds only neighbours into one range.
std::vector<Field> BuildFields() {
  std::vector<Field> f;
  auto add = [&](std::string name, std::size_t off, Kind kind, std::size_t size = 0) {
    f.push_back(Field{std::move(name), off, kind, size});
  };
  // Each element takes one byte more than its capacity, so with a capacity of 10 the second starts
  // at off + 11. The argument first shifts only the index in the name: with first = 1 the element
  // at off is called name[1].
  auto texts = [&](const std::string& name, std::size_t off, std::size_t count, std::size_t cap,
                   std::size_t first) {
    for (std::size_t i = 0; i < count; ++i)
      add(name + "[" + std::to_string(first + i) + "]", off + i * (cap + 1), Kind::Text, cap);
  };
  add("formatLevel", kFormatLevel, Kind::Number16);
  add("conversionMarker", kConversionMarker, Kind::Number32);
  // Packet rather than Text makes SetField hold the value to IsPacketName instead of to its length
  // alone.
  add("bbsId", kBbsId, Kind::Packet, kBbsIdLength);
  add("bbsPhone", kBbsPhone, Kind::Text, kBbsPhoneLength);
  add("netmailKillSent", kNetmailKillSent, Kind::Flag);
  add("dupCheck", kDupCheck, Kind::Flag);
  add("dupIncludeHeader", kDupIncludeHeader, Kind::Flag);
  add("newFilesAllowed", kNewFilesAllowed, Kind::Flag);
  add("showTitleScreen", kShowTitleScreen, Kind::Flag);
  add("packWelcomeGoodbye", kPackWelcomeGoodbye, Kind::Flag);
  texts("packCommands", kPackCommands, kCommandCount, kCommandLength, 1);
  texts("unpackCommands", kUnpackCommands, kCommandCount, kCommandLength, 1);
  texts("sendCommands", kSendCommands, kCommandCount, kCommandLength, 1);
  texts("receiveCommands", kReceiveCommands, kCommandCount, kCommandLength, 1);
  add("newsFile", kNewsFile, Kind::Text, kPathLength);
  add("welcomeFile", kWelcomeFile, Kind::Text, kPathLength);
  add("goodbyeFile", kGoodbyeFile, Kind::Text, kPathLength);
  add("logFile", kLogFile, Kind::Text, kPathLength);
  texts("bulletinFiles", kBulletinFiles, kBulletinCount, kPathLength, 1);
  add("localUploadDir", kLocalUploadDir, Kind::Text, kPathLength);
  add("localDownloadDir", kLocalDownloadDir, Kind::Text, kPathLength);
  // The index counts from 0 here and each number takes two bytes, so packetCapBySpeed[3] lies 6
  // bytes after the first.
  for (std::size_t i = 0; i < kSpeedClasses; ++i)
    add("packetCapBySpeed[" + std::to_string(i) + "]", kPacketCapBySpeed + 2 * i, Kind::Number16);
  add("conferenceCap", kConferenceCap, Kind::Number16);
  add("dupLimit", kDupLimit, Kind::Number16);
  add("logLevel", kLogLevel, Kind::Letter);
  add("controlNameStyle", kControlNameStyle, Kind::Number8);
  add("configRevision", kConfigRevision, Kind::Number16);
  add("controlNameOption", kControlNameOption, Kind::Flag);
  add("longLogStyle", kLongLogStyle, Kind::Flag);
  add("multitaskerSupport", kMultitaskerSupport, Kind::Flag);
  add("stripTearLine", kStripTearLine, Kind::Flag);
  add("stripReaderLines", kStripReaderLines, Kind::Flag);
  add("tagLinesOn", kTagLinesOn, Kind::Flag);
  add("tagFile", kTagFile, Kind::Text, kPathLength);
  add("idleSliceLimit", kIdleSliceLimit, Kind::Number8);
  add("deleteLocalReply", kDeleteLocalReply, Kind::Flag);
  add("logSeparator", kLogSeparator, Kind::Flag);
  for (std::size_t i = 0; i < kAkaCount; ++i)
    add("akas[" + std::to_string(i) + "]", kAkas + i * kAkaSize, Kind::Address);
  add("systemName", kSystemName, Kind::Text, kSystemNameLength);
  add("boardSysopName", kBoardSysopName, Kind::Text, kBoardSysopNameLength);
  add("messageBasePath", kMessageBasePath, Kind::Text, kPathLength);
  add("boardDir", kBoardDir, Kind::Text, kPathLength);
  add("fileBasePath", kFileBasePath, Kind::Text, kPathLength);
  return f;
}

// A decimal number of at most max; nothing else (no sign, no blanks).
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  // Ten digits are enough for 4294967295, and even 9999999999 fits 64 bits, so the sum below
  // cannot overflow before it is compared with max. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= max;
}

// Parts are stored as they are read, so after a false return some may already be set; SetField
// therefore passes a local array and not the record.
bool ParseAddress(std::string_view text, std::uint16_t (&parts)[4]) {
  // zone:net/node with an optional .point
  std::size_t colon = text.find(':');
  std::size_t slash = text.find('/');
  std::size_t dot = text.find('.');
  // This order check must come before the pieces are cut, because slash - colon - 1 would wrap
  // around if the slash came first. A repeated separator needs no check: in "2:280/1.5.3" the last
  // piece is "5.3", which ParseNumber refuses.
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
    return false;
  if (dot != std::string_view::npos && dot < slash) return false;
  // "2:280/1.5" has its colon at 1, slash at 5 and dot at 7, which gives "2", "280", "1" and "5";
  // without a dot the point is "0".
  std::string_view pieces[4] = {
      text.substr(0, colon), text.substr(colon + 1, slash - colon - 1),
      text.substr(slash + 1,
                  dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1),
      dot == std::string_view::npos ? std::string_view("0") : text.substr(dot + 1)};
  for (int i = 0; i < 4; ++i) {
    std::uint64_t v;
    if (!ParseNumber(pieces[i], 0xFFFF, v)) return false;
    parts[i] = static_cast<std::uint16_t>(v);
  }
  return true;
}

}  // namespace

// The table is built on the first call and never changed afterwards, so the pointers FindField
// returns stay good while the program runs.
const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = BuildFields();
  return fields;
}

// The match is exact, case included, and an array element needs its index: "akas[0]" is found,
// "akas" gives null.
const Field* FindField(std::string_view name) {
  for (const Field& f : Fields())
    if (f.name == name) return &f;
  return nullptr;
}

std::string FieldNameList(std::size_t width) {
  std::vector<std::string> names;
  std::string arrayBase, first, last;
  // Writes out the array being gathered, if there is one, so it may be called before every plain
  // name.
  auto flush = [&] {
    if (!arrayBase.empty()) names.push_back(arrayBase + "[" + first + ".." + last + "]");
    arrayBase.clear();
  };
  for (const Field& f : Fields()) {
    std::size_t bracket = f.name.find('[');
    if (bracket == std::string::npos) {
      flush();
      names.push_back(f.name);
      continue;
    }
    std::string base = f.name.substr(0, bracket);
    std::string index = f.name.substr(bracket + 1, f.name.size() - bracket - 2);
    // A changed base name ends the previous array and fixes the first index, while last moves on
    // with each element: akas[0], akas[1] and akas[2] become akas[0..2].
    if (base != arrayBase) {
      flush();
      arrayBase = base;
      first = index;
    }
    last = index;
  }
  // An array at the very end of the table has no later name to flush it.
  flush();
  std::string text, line;
  for (const std::string& name : names) {
    // The 1 is the blank between names. At width 20, "  newsFile" has 10 characters and
    // welcomeFile would bring it to 22, so a new line begins.
    if (!line.empty() && line.size() + 1 + name.size() > width) {
      text += line + "\n";
      line.clear();
    }
    line += line.empty() ? "  " + name : " " + name;
  }
  if (!line.empty()) text += line + "\n";
  return text;
}

// The kivocfg command compares a given value with this text and skips SetField when they are
// equal, so a change in the format here also changes which assignments count as no change.
std::string FormatField(const Field& f, const std::uint8_t* r) {
  switch (f.kind) {
    case Kind::Number8:
      return std::to_string(GetU8(r, f.offset));
    case Kind::Number16:
      return std::to_string(GetU16(r, f.offset));
    case Kind::Number32:
      return std::to_string(GetU32(r, f.offset));
    case Kind::Flag:
      // Any nonzero byte shows as on, though SetField writes 1.
      return r[f.offset] != 0 ? "on" : "off";
    case Kind::Letter:
      // A zero byte shows as an empty value, which SetField would refuse; it can be given back
      // only because equal values are skipped before SetField is called.
      return r[f.offset] == 0 ? std::string() : std::string(1, static_cast<char>(r[f.offset]));
    case Kind::Text:
    case Kind::Packet:
      return GetText(r, f.offset, f.size);
    case Kind::Address:
      return std::to_string(GetU16(r, f.offset)) + ":" + std::to_string(GetU16(r, f.offset + 2)) +
             "/" + std::to_string(GetU16(r, f.offset + 4)) + "." +
             std::to_string(GetU16(r, f.offset + 6));
  }
  return {};
}

// Every case finishes its check before it writes its first byte, which is what keeps the record
// untouched on an error.
std::optional<std::string> SetField(const Field& f, std::string_view value, std::uint8_t* r) {
  std::uint64_t n = 0;
  switch (f.kind) {
    case Kind::Number8:
      if (!ParseNumber(value, 0xFF, n)) return "not a number from 0 to 255";
      PutU8(r, f.offset, static_cast<std::uint8_t>(n));
      return std::nullopt;
    case Kind::Number16:
      if (!ParseNumber(value, 0xFFFF, n)) return "not a number from 0 to 65535";
      PutU16(r, f.offset, static_cast<std::uint16_t>(n));
      return std::nullopt;
    case Kind::Number32:
      if (!ParseNumber(value, 0xFFFFFFFFu, n)) return "not a number from 0 to 4294967295";
      PutU32(r, f.offset, static_cast<std::uint32_t>(n));
      return std::nullopt;
    case Kind::Flag:
      if (value != "on" && value != "off") return "not on or off";
      r[f.offset] = value == "on" ? 1 : 0;
      return std::nullopt;
    case Kind::Letter:
      if (value.size() != 1) return "not a single character";
      r[f.offset] = static_cast<std::uint8_t>(value[0]);
      return std::nullopt;
    case Kind::Text:
      // The size is counted in bytes, and a text that is too long is refused, not cut. An empty
      // text is accepted.
      if (value.size() > f.size) return "longer than " + std::to_string(f.size) + " characters";
      PutText(r, f.offset, f.size, value);
      return std::nullopt;
    case Kind::Packet:
      if (!IsPacketName(value)) return "not 1 to 8 letters, digits, - or _";
      PutText(r, f.offset, f.size, value);
      return std::nullopt;
    case Kind::Address: {
      std::uint16_t parts[4];
      if (!ParseAddress(value, parts)) return "not an address zone:net/node.point";
      // All four numbers have been read by now, so a bad point cannot leave a new zone beside an
      // old node.
      for (int i = 0; i < 4; ++i) PutU16(r, f.offset + 2 * static_cast<std::size_t>(i), parts[i]);
      return std::nullopt;
    }
  }
  return "unknown kind";
}

}  // namespace kivo::cfgtool
