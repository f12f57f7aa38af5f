// The duplicate database MESSAGES.DUP in the door's directory: no header, one 4-byte record per
// reply signature (unsigned 32-bit little-endian), oldest first. A reply whose signature is
// already there was posted before and is refused; the maintenance program trims the file to
// the newest signatures.
//
// A signature is recorded only once its reply has been posted: a reply refused for a fault that
// the sysop then mends (a message base error, write access, a bad netmail address) is posted
// when the caller sends it again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgbase/text_buffer.h"
#include "reply/reply_header.h"
#include "toolkit/shared_files.h"

namespace kivo {

struct DoorContext;
class Clock;

inline constexpr const char* kDuplicateFile = "MESSAGES.DUP";

// CRC-32 (start 0xFFFFFFFF, no final inversion) over the header block when includeHeader is set,
// then the first (n - 1) * 128 bytes of the reply buffer (n the reply's block count as used).
std::uint32_t ReplySignature(const ReplyBlock& header, bool includeHeader, const TextBuffer& text,
                             std::size_t blockCount);

// MESSAGES.DUP held open for one reply loop (shared: other nodes look up and add at the same
// time; made empty when missing, never truncated). Without the file (it cannot be made or
// opened) no reply is a duplicate and nothing is recorded.
class DuplicateDatabase {
 public:
  explicit DuplicateDatabase(DoorContext& door);

  // The signature is in the file (read from its start, so what other nodes added counts).
  bool IsDuplicate(std::uint32_t signature);
  // Appends the signature of a posted reply as one whole record at the file's end, under the
  // file's lock (a write lock on the whole file, taken with retries), so that the appends of
  // several nodes never overwrite each other.
  void Record(std::uint32_t signature);

 private:
  Clock& clock_;
  SharedFile file_;
};

}  // namespace kivo
