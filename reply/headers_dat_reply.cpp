/*
 * Turns the HEADERS.DAT of a reply packet into field values for single replies and merges them
 * into each reply's header and text. ReplyHeadersFile opens the file and has
 * ReplyHeadersDat::Index check it and map header offsets to section starts; Find then reads one
 * section through the same HeadersSource and fills a HeadersFields. Index must succeed before Find
 * can return anything, and the source must outlive those calls because only a pointer to it is
 * kept. PrepareReply does not touch the file: it takes the fields found, or null, and either
 * refuses the reply or rewrites it in code page 437.
 */
#include "reply/headers_dat_reply.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "door/door_context.h"
#include "door/screen_helpers.h"
#include "reply/netmail_to.h"
#include "reply/qwke_reply.h"
#include "reply/utf8_reply.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"

namespace kivo {

namespace {

// Piece size for both passes of Index, which read the whole file.
constexpr std::size_t kChunk = 64 * 1024;
// A section is a few short lines: read in small pieces, so that each reply reads little more.
constexpr std::size_t kSectionChunk = 2 * 1024;

// Folds only the ASCII letters, so the locale plays no part and bytes above 127 must match
// exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Any other word gives no value, so the field stays unset and a later Utf8 line of the section can
// still fill it.
std::optional<bool> TruthOf(std::string_view value) {
  for (std::string_view yes : {"true", "yes", "on", "1"}) {
    if (SameNoCase(value, yes)) return true;
  }
  for (std::string_view no : {"false", "no", "off", "0"}) {
    if (SameNoCase(value, no)) return false;
  }
  return std::nullopt;
}

// Digits only and at most five of them, so n cannot pass 99999 or overflow: "00012" gives 12,
// while "-1" and "123456" give nothing.
std::optional<long> ConferenceOf(std::string_view value) {
  if (value.empty() || value.size() > 5) return std::nullopt;
  long n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Calls line(text, offset after its end) for each line of the source from `from` on, as long
// as it returns true; lines longer than kMostHeadersLine are passed over. A CR before the LF
// is not part of the line.
template <typename Line>
void ForEachLine(HeadersSource& source, std::uint64_t from, std::size_t chunkSize, Line line) {
  std::vector<std::uint8_t> chunk(chunkSize);
  std::string current;
  bool overlong = false;
  std::uint64_t at = from;
  const std::uint64_t size = source.Size();
  while (at < size) {
    const std::size_t got = source.ReadAt(at, chunk.data(), chunk.size());
    // A file that got shorter after Size() was asked ends the loop here instead of spinning
    // forever.
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      const char c = static_cast<char>(chunk[i]);
      if (c != '\n') {
        // One byte more than the limit is kept, so that a line of 1,000 bytes and its CR still
        // fits: the CR goes first, then the length is tested. A byte after that marks the line as
        // overlong.
        if (current.size() <= kMostHeadersLine) {
          current += c;
        } else {
          overlong = true;
        }
        continue;
      }
      if (!current.empty() && current.back() == '\r') current.pop_back();
      const bool keep = !overlong && current.size() <= kMostHeadersLine;
      // The LF stands at at + i, because at moves on only after the whole piece; the next line
      // therefore starts one byte later.
      if (keep && !line(std::string_view(current), at + i + 1)) return;
      current.clear();
      overlong = false;
    }
    at += got;
  }
  // The last line may lack its LF; it is handed on here under the same limits, unless it is empty.
  if (!current.empty() && current.back() == '\r') current.pop_back();
  if (!overlong && !current.empty() && current.size() <= kMostHeadersLine) line(current, at);
}

// A reply's field in code page 437, cut to room characters, as a value from outside the
// header block (kept up to the board's widths); empty values change nothing.
void TakeField(ReplyHeader& header, std::string& field, const std::string& value, std::size_t room,
               std::optional<bool> marked) {
  if (value.empty()) return;
  // Cut after the conversion, so that room counts code page characters and not the bytes of UTF-8
  // sequences.
  field = FieldToCp437(value, marked).substr(0, room);
  header.extendedFields = true;
}

// The receiver as TakeField takes it, an address after its name kept whole.
void TakeReceiver(ReplyHeader& header, const std::string& value, std::optional<bool> marked) {
  if (value.empty()) return;
  header.to = CutReceiver(FieldToCp437(value, marked), kMostKludgeName);
  header.extendedFields = true;
}

}  // namespace

bool SplitHeadersLine(std::string_view line, std::string_view& key, std::string_view& value) {
  // Only the first separator counts: "Subject: Re: a=b" gives the key "Subject" and the value "Re:
  // a=b". Both results are views into line and last no longer than its buffer.
  const std::size_t end = line.find_first_of(":=");
  if (end == std::string_view::npos) return false;
  key = TrimBlanks(line.substr(0, end), " \t");
  value = TrimBlanks(line.substr(end + 1), " \t");
  return !key.empty();
}

bool SectionOffset(std::string_view line, std::uint64_t& offset) {
  line = TrimBlanks(line, " \t");
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return false;
  const std::string_view hex = line.substr(1, line.size() - 2);
  // Fifteen hex digits are 60 bits, so value cannot overflow. For "[80]" it goes from 8 to 8 * 16
  // + 0 = 128.
  if (hex.size() > 15) return false;
  std::uint64_t value = 0;
  for (char c : hex) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  offset = value;
  return true;
}

// The first usable line wins for every key but To, where the last one does. Recipient fills only
// an empty receiver: "Recipient: A", "To: B", "Recipient: C" leaves B. The text is copied, as the
// line's buffer is reused.
void TakeHeadersLine(std::string_view line, HeadersFields& fields) {
  std::string_view key, value;
  if (!SplitHeadersLine(line, key, value) || value.empty()) return;
  if (SameNoCase(key, "Subject")) {
    if (fields.subject.empty()) fields.subject = value;
  } else if (SameNoCase(key, "To")) {
    fields.to = value;  // beats Recipient
  } else if (SameNoCase(key, "Recipient")) {
    if (fields.to.empty()) fields.to = value;
  } else if (SameNoCase(key, "Sender")) {
    if (fields.sender.empty()) fields.sender = value;
  } else if (SameNoCase(key, "Utf8")) {
    if (!fields.utf8) fields.utf8 = TruthOf(value);
  } else if (SameNoCase(key, "Conference")) {
    if (!fields.conference) fields.conference = ConferenceOf(value);
  }
}

std::size_t MemoryHeadersSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  // Must come before the subtraction below, which is unsigned and would wrap for an offset past
  // the end.
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - offset);
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

std::string ReplyHeadersDat::Index(HeadersSource& source, std::uint64_t msgSize) {
  // Cleared first and set again only at the very end, so a file refused on the way leaves usable()
  // false and Find without results.
  source_ = nullptr;
  starts_.clear();
  found_ = 0;
  const std::uint64_t size = source.Size();
  if (size > kMostHeadersDat) {
    return "larger than " + std::to_string(kMostHeadersDat) + " bytes";
  }
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t got = source.ReadAt(at, chunk.data(), chunk.size());
    if (got == 0) break;
    // A pass of its own ahead of the line pass, so that a zero byte near the end still refuses the
    // file before any section is noted.
    const auto* zero = std::find(chunk.data(), chunk.data() + got, std::uint8_t{0});
    if (zero != chunk.data() + got) {
      return "not a text file (a zero byte at " + std::to_string(at + (zero - chunk.data())) + ")";
    }
    at += got;
  }
  ForEachLine(source, 0, kChunk, [&](std::string_view line, std::uint64_t next) {
    std::uint64_t offset = 0;
    // With msgSize 1024 the names "[80]" to "[380]" in steps of 80 hex are taken; "[0]", "[90]"
    // and "[400]" are not. This also bounds the map by the packet's size, not by what the file
    // lists.
    if (SectionOffset(line, offset) && offset >= kReplyBlockSize && offset < msgSize &&
        offset % kReplyBlockSize == 0) {
      starts_.emplace(offset, next);  // the first section of a name counts
    }
    return true;
  });
  source_ = &source;
  return {};
}

bool ReplyHeadersDat::Find(std::uint64_t offset, HeadersFields& fields) {
  // Emptied even when nothing is found, so a caller reusing the object never carries one reply's
  // values into the next.
  fields = HeadersFields{};
  if (!source_) return false;
  const auto it = starts_.find(offset);
  if (it == starts_.end()) return false;
  ForEachLine(*source_, it->second, kSectionChunk, [&](std::string_view line, std::uint64_t) {
    std::uint64_t ignored = 0;
    // Any hex name ends the section, including one that Index passed over.
    if (SectionOffset(line, ignored)) return false;
    TakeHeadersLine(line, fields);
    return true;
  });
  // Counts the section as found even if none of its lines gave a value; Finish relies on this.
  ++found_;
  return true;
}

class ReplyHeadersFile::FileSource : public HeadersSource {
 public:
  SharedFile file;
  std::uint64_t Size() override { return file.SizeBytes(); }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) override {
    // Each read sets its own position, since Find jumps from section to section.
    file.SeekByte(offset);
    return file.ReadBytes(out, size);
  }
};

ReplyHeadersFile::ReplyHeadersFile(DoorContext& door, std::uint64_t msgSize) : door_(door) {
  // Found in either case of its name, as readers write it.
  const std::string name(kReplyHeadersName);
  if (!FileExists(name)) return;
  auto source = std::make_unique<FileSource>();
  if (!OpenUnpacked(door.tk, source->file, name, 'R', 1)) {
    LogLine(door.tk, 'E', "HEADERS.DAT ignored: not a regular file");
    return;
  }
  const std::string why = headers_.Index(*source, msgSize);
  if (!why.empty()) {
    LogLine(door.tk, 'E', "HEADERS.DAT ignored: " + why);
    return;
  }
  // Kept only after Index succeeded. The move changes the owner, not the object's address, so the
  // pointer held by headers_ stays valid.
  source_ = std::move(source);
}

// Defined here because unique_ptr needs the complete FileSource to delete it.
ReplyHeadersFile::~ReplyHeadersFile() = default;

void ReplyHeadersFile::Finish() {
  // source_ is null when the file was absent or already refused, so neither case gets a second log
  // line.
  if (source_ && headers_.found() == 0) {
    LogLine(door_.tk, 'E', "HEADERS.DAT ignored: no section of it names a reply");
  }
}

bool PrepareReply(DoorContext& door, const HeadersFields* section, ReplyHeader& header,
                  std::uint8_t* text, std::size_t size) {
  const std::optional<bool> marked = section ? section->utf8 : std::nullopt;
  // Tested before anything is changed, so a refused reply keeps its header and text. A section for
  // 7 refuses a header for 5 but not one for 0, and its number is never copied into the header.
  if (section && section->conference && header.conference != 0 &&
      *section->conference != header.conference) {
    Colour(door, 9);
    PutText(door.tk, ConferenceText(header.conference) + "  ");
    Colour(door, 4);
    PutLine(door.tk, "Another conference in HEADERS.DAT");
    LogLine(door.tk, 'E',
            "Post denied! HEADERS.DAT names conference " + std::to_string(*section->conference) +
                " for a reply to #" + std::to_string(header.conference));
    return false;
  }
  if (TakesAsUtf8(text, size, true, marked)) {
    const std::size_t converted = Utf8ToCp437(text, size, true);
    // The converted text can be shorter; without this the tail of the old bytes would follow it.
    std::memset(text + converted, 0, size - converted);
  }
  // The header's own fields are converted first and stay wherever the section has no value to
  // replace them.
  header.to = FieldToCp437(header.to, marked);
  header.from = FieldToCp437(header.from, marked);
  header.subject = FieldToCp437(header.subject, marked);
  if (section) {
    TakeReceiver(header, section->to, marked);
    TakeField(header, header.from, section->sender, kMostKludgeName, marked);
    TakeField(header, header.subject, section->subject, kMostKludgeSubject, marked);
  }
  // Runs last, on text already converted and fields the section has already filled.
  TakeQwkeKludges(text, size, header);
  return true;
}

}  // namespace kivo
