/*
 * Copies from the buffer when the wanted range lies wholly in it, and otherwise goes to the file;
 * start_ and valid_ say which bytes of the file the buffer holds.
 */
#include "packet/read_ahead.h"

#include <cstring>

#include "msgbase/file_io.h"

namespace kivo {

std::int64_t ReadAhead::Read(std::uint64_t offset, void* dest, std::size_t count) {
  if (count == 0) return 0;
  // The first test must come first: the subtraction is unsigned and would wrap for an offset
  // before start_.
  const bool inside = offset >= start_ && offset - start_ + count <= valid_;
  if (!inside) {
    if (count >= window_) return ReadAt(handle_, offset, dest, count);
    if (buffer_.size() < window_) buffer_.resize(window_);
    const std::int64_t got = ReadAt(handle_, offset, buffer_.data(), window_);
    if (got < 0) {
      valid_ = 0;
      return -1;
    }
    start_ = offset;
    valid_ = static_cast<std::size_t>(got);
  }
  const std::size_t at = static_cast<std::size_t>(offset - start_);
  // A refill near the end of the file can bring less than was asked: with 10 valid bytes and a
  // count of 30, n is 10.
  const std::size_t n = count < valid_ - at ? count : valid_ - at;
  std::memcpy(dest, buffer_.data() + at, n);
  return static_cast<std::int64_t>(n);
}

}  // namespace kivo
