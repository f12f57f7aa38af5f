#include "reply/qwke_reply.h"

#include <cstring>

#include "door/door_context.h"
#include "door/screen_helpers.h"
#include "msgbase/area_config.h"
#include "reply/netmail_to.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

constexpr std::uint8_t kQwkEnd = 0xE3;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
// A TODOOR.EXT line is short; a longer one is no line the door knows.
constexpr std::size_t kMostToDoorLine = 80;

bool IsLineEnd(std::uint8_t c) {
  return c == kQwkEnd || c == kCr;
}

// The position after the line end at `end` (a CR may be followed by an LF).
std::size_t AfterLineEnd(const std::uint8_t* text, std::size_t size, std::size_t end) {
  // A CR LF pair must count as one end: a leftover LF would start the next line and stop the
  // kludge scan there.
  if (text[end] == kCr && end + 1 < size && text[end + 1] == kLf) return end + 2;
  return end + 1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (UpperCaseChar(text[i]) != UpperCaseChar(prefix[i])) return false;
  }
  return true;
}

enum Kludge { kTo, kFrom, kSubject, kNone };

Kludge KludgeOf(std::string_view line, std::size_t& valueStart) {
  // In the order of the enum, whose values index this table and the seen flags.
  static constexpr std::string_view kNames[] = {"To:", "From:", "Subject:"};
  for (int k = kTo; k <= kSubject; ++k) {
    if (StartsWithNoCase(line, kNames[k])) {
      valueStart = kNames[k].size();
      return static_cast<Kludge>(k);
    }
  }
  return kNone;
}

bool IsDigits(std::string_view word) {
  // Five digits at most, so the later stol cannot overflow.
  if (word.empty() || word.size() > 5) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void ApplyLine(DoorContext& door, std::string_view line) {
  const std::optional<AreaChange> change = ParseToDoorLine(line);
  // The range is checked before the number is used to read the record and to index the selection.
  if (!change || change->area < 1 || change->area > door.areas.areaCount) return;
  AreaRecord area;
  if (!ReadAreaRecord(door.areas, static_cast<int>(change->area), area)) return;
  if (!CanReadArea(door, area)) return;
  std::uint8_t& selection = door.caller.user.areaSelection[static_cast<std::size_t>(change->area)];
  // Changed in place through the reference. The log line and the row follow even when the byte
  // comes out the same.
  selection = ChangedSelection(selection, change->kind);

  Toolkit& tk = door.tk;
  const std::string areaText = ConferenceText(change->area);
  LogLine(tk, 'E', "Maint. in " + areaText + " " + std::string(TrimBlanks(line)));
  Colour(door, 9);
  PutText(tk, areaText + "  ");
  Colour(door, 10);
  PutLine(tk, "Remote Maintainance      " + PadRight(change->kind == 'D' ? "DROP" : "ADD", 8));
}

}  // namespace

std::size_t TakeQwkeKludges(std::uint8_t* text, std::size_t size, ReplyHeader& header) {
  bool seen[3] = {false, false, false};
  std::size_t position = 0;
  while (position < size) {
    std::size_t end = position;
    while (end < size && !IsLineEnd(text[end]) && text[end] != 0) ++end;
    if (end == size || text[end] == 0) break;  // no line end: not a kludge line
    const std::string_view line(reinterpret_cast<const char*>(text + position), end - position);
    std::size_t valueStart = 0;
    const Kludge kind = KludgeOf(line, valueStart);
    // A repeated kludge ends the scan and stays in the text with what follows it.
    if (kind == kNone || seen[kind]) break;
    // A netmail reply keeps its subject line for the netmail subject handling.
    if (kind == kSubject && !header.subject.empty() && header.subject[0] == '@') break;
    seen[kind] = true;
    const std::string value(TrimBlanks(line.substr(valueStart)));
    // A kludge without a value is still taken out of the text, but the header keeps the field it
    // had.
    if (!value.empty()) {
      header.extendedFields = true;
      if (kind == kTo) header.to = CutReceiver(value, kMostKludgeName);
      if (kind == kFrom) header.from = value.substr(0, kMostKludgeName);
      if (kind == kSubject) header.subject = value.substr(0, kMostKludgeSubject);
    }
    position = AfterLineEnd(text, size, end);
  }
  // Without a kludge nothing moves, so an empty first line of an ordinary text is kept.
  if (position == 0) return 0;
  // The empty line that parts the kludges from the text.
  if (position < size && IsLineEnd(text[position])) position = AfterLineEnd(text, size, position);
  // The ranges can overlap, which memcpy does not allow. With 256 bytes and 30 taken, 226 move up
  // and the last 30 become zero.
  std::memmove(text, text + position, size - position);
  std::memset(text + size - position, 0, position);
  return position;
}

std::optional<AreaChange> ParseToDoorLine(std::string_view line) {
  std::string_view words[4];
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // A fourth word makes the whole line invalid; it is not ignored.
    if (count == 3) return std::nullopt;
    words[count++] = line.substr(start, i - start);
  }
  // The length test keeps longer words such as "AREAS" from passing the prefix test.
  if (count != 3 || !StartsWithNoCase(words[0], "AREA") || words[0].size() != 4) {
    return std::nullopt;
  }
  if (!IsDigits(words[1]) || words[2].size() != 1) return std::nullopt;
  const char kind = words[2][0];
  // The letter case counts here, unlike in the word AREA: "d" or "A" changes nothing.
  if (kind != 'a' && kind != 'p' && kind != 'g' && kind != 'D') return std::nullopt;
  AreaChange change;
  change.area = std::stol(std::string(words[1]));
  change.kind = kind;
  return change;
}

std::uint8_t ChangedSelection(std::uint8_t selection, char kind) {
  const std::uint8_t kept = selection & areaselect::kKept;
  std::uint8_t type = 0;
  switch (kind) {
    case 'a':
      type = areaselect::kAll;
      break;
    case 'p':
      type = areaselect::kPersonal;
      break;
    case 'g':
      type = areaselect::kGeneral;
      break;
    case 'D':
      return kept;
    default:
      return selection;
  }
  const std::uint8_t types = areaselect::kAll | areaselect::kPersonal | areaselect::kGeneral;
  // The same type again returns the byte whole. A change of type, say personal to all, keeps just
  // the kKept bits and sets the new type.
  if ((selection & types) == type) return selection;
  return kept | type;
}

void ApplyToDoorFile(DoorContext& door) {
  SharedFile file;
  if (!FileExists("TODOOR.EXT")) return;
  if (!OpenUnpacked(door.tk, file, "TODOOR.EXT", 'R', 1)) return;
  std::string line;
  bool overlong = false;
  std::uint8_t chunk[4096];
  for (;;) {
    const std::size_t got = file.ReadBytes(chunk, sizeof chunk);
    for (std::size_t i = 0; i < got; ++i) {
      const char c = static_cast<char>(chunk[i]);
      // The LF of a CR LF pair ends a second, empty line, which is skipped.
      if (c == '\n' || c == '\r') {
        if (!overlong && !line.empty()) ApplyLine(door, line);
        line.clear();
        overlong = false;
      } else if (line.size() < kMostToDoorLine) {
        line += c;
      } else {
        // Beyond 80 characters the line is dropped whole, so its cut beginning is never taken for
        // a command.
        overlong = true;
      }
    }
    // A short read marks the end. A file of exactly 4096 bytes takes one more read, which brings
    // nothing.
    if (got < sizeof chunk) break;
  }
  // The last line may lack a line end.
  if (!overlong && !line.empty()) ApplyLine(door, line);
  file.Close();
}

}  // namespace kivo
