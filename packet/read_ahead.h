// Reads of a file that mostly go forward (the texts of a message base, in the order the
// messages were stored) served from a window read in one piece, so that a scan makes one read
// call per window instead of one per message. A read outside the window refills it from the
// wanted offset; a read larger than the window goes straight to the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/shared_files.h"

namespace kivo {

class ReadAhead {
 public:
  ReadAhead(Handle handle, std::size_t window) : handle_(handle), window_(window) {}

  // Bytes read into dest (fewer at the end of the file), -1 when the read failed.
  std::int64_t Read(std::uint64_t offset, void* dest, std::size_t count);

 private:
  Handle handle_;
  std::size_t window_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;  // file offset of buffer_[0]
  std::size_t valid_ = 0;    // bytes of buffer_ read
};

}  // namespace kivo
