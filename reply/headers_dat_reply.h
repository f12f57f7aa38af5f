// HEADERS.DAT in a reply packet, beside the .MSG file (any letter case of its name), as the
// readers that do not write QWKE lines send the full fields of their replies.
//
// An .ini-like text, lines ended by LF or CR LF. A section "[80]" holds the lines for the reply
// whose header block starts at that byte offset of the .MSG file, in hexadecimal (either case,
// without "0x"); it runs to the next section line. Each line is a key, ending at its first ":"
// or "=", and a value; blanks around both go, keys are taken in any letter case:
//
//   Subject        the full subject
//   To, Recipient  the full receiver (To when both are there)
//   Sender         the full sender (the area's alias rules still apply)
//   Utf8           true / false (also yes, no, on, off, 1, 0): the reply is (not) UTF-8
//   Conference     the conference the reply was written for; a reply whose header names
//                  another conference (other than 0) is refused
//
// Every other key, a key without a value, a line longer than 1,000 bytes and a second section
// of the same name are passed over; a reply without a section is posted from its header alone.
// The file is ignored whole (and the log says why) when it is larger than 64 MiB or holds a
// zero byte (no text file). Reading is bounded: one pass over the file notes where each section
// starts (only names of a header offset the .MSG file can have), and each reply then reads its
// own section only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reply/reply_header.h"

namespace kivo {

struct DoorContext;
class SharedFile;

inline constexpr std::string_view kReplyHeadersName = "HEADERS.DAT";
inline constexpr std::size_t kMostHeadersLine = 1000;
inline constexpr std::uint64_t kMostHeadersDat = 64ull << 20;

// The values one section gives a reply; empty or absent when it has none.
struct HeadersFields {
  std::string subject;
  std::string to;
  std::string sender;
  std::optional<bool> utf8;
  std::optional<long> conference;
};

// One line (without its end): its key and value, blanks around them taken off. False when the
// line holds no ":" or "=", or its key is empty.
bool SplitHeadersLine(std::string_view line, std::string_view& key, std::string_view& value);

// The offset a section line "[hex]" names; false for any other line.
bool SectionOffset(std::string_view line, std::uint64_t& offset);

// Takes one key line into the fields.
void TakeHeadersLine(std::string_view line, HeadersFields& fields);

// Where the file's bytes come from.
class HeadersSource {
 public:
  virtual ~HeadersSource() = default;
  virtual std::uint64_t Size() = 0;
  // Up to size bytes from offset; fewer at the end.
  virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) = 0;
};

class MemoryHeadersSource : public HeadersSource {
 public:
  explicit MemoryHeadersSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) override;

 private:
  std::string_view bytes_;
};

class ReplyHeadersDat {
 public:
  // Notes where the sections start whose names are header offsets of a .MSG file of msgSize
  // bytes (multiples of 128 from 128 on, below msgSize). Empty when the file can be used, else
  // why it is ignored.
  std::string Index(HeadersSource& source, std::uint64_t msgSize);
  // The fields of the section for the reply whose header block is at offset; false when there
  // is none.
  bool Find(std::uint64_t offset, HeadersFields& fields);

  bool usable() const { return source_ != nullptr; }
  std::size_t sections() const { return starts_.size(); }
  // How many replies found their section.
  std::size_t found() const { return found_; }

 private:
  HeadersSource* source_ = nullptr;
  // Offset -> first byte after the section's name line; one entry per block of the .MSG file
  // at most, whatever the file repeats.
  std::map<std::uint64_t, std::uint64_t> starts_;
  std::size_t found_ = 0;
};

// HEADERS.DAT of the reply packet in the current directory, read for one reply loop.
class ReplyHeadersFile {
 public:
  // Opens the file when the packet has one (any case of its name, a regular file only) and
  // indexes it; a file that cannot be used gets its log line.
  ReplyHeadersFile(DoorContext& door, std::uint64_t msgSize);
  ~ReplyHeadersFile();
  ReplyHeadersFile(const ReplyHeadersFile&) = delete;
  ReplyHeadersFile& operator=(const ReplyHeadersFile&) = delete;

  bool Find(std::uint64_t offset, HeadersFields& fields) { return headers_.Find(offset, fields); }
  // After the loop: the log line when no reply had a section.
  void Finish();

 private:
  class FileSource;
  DoorContext& door_;
  std::unique_ptr<FileSource> source_;
  ReplyHeadersDat headers_;
};

// What HEADERS.DAT, the QWKE lines and the text's character set say about one reply, taken into
// its header and text (size bytes, zero-filled behind what is left): the section's values and
// the header's fields in code page 437 (cut to the board's fields), then the QWKE lines at the
// top of the text. False when the section names another conference than the header: the
// reply's row and log line are written and it is refused.
bool PrepareReply(DoorContext& door, const HeadersFields* section, ReplyHeader& header,
                  std::uint8_t* text, std::size_t size);

}  // namespace kivo
