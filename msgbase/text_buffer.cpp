/*
 * Allocates the message text buffer and searches and inserts in it. Both searches compare through
 * MatchesAt, which folds a-z to A-Z on both sides, and they differ only in how they pick start
 * positions. Text lengths come from the caller and are capped at the buffer size.
 */
#include "msgbase/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kivo {
namespace {

std::uint8_t Upper(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

bool MatchesAt(const TextBuffer& buffer, std::string_view pattern, std::size_t start) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (Upper(buffer[start + i]) != Upper(static_cast<std::uint8_t>(pattern[i]))) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<TextBuffer> ReserveTextBuffer() {
  auto* buffer = new (std::nothrow) TextBuffer;
  // The array has no initialiser of its own, so it is zeroed here.
  if (buffer) buffer->bytes.fill(0);
  return std::unique_ptr<TextBuffer>(buffer);
}

int FindInText(const TextBuffer& buffer, std::string_view pattern, std::size_t n) {
  n = std::min(n, kTextBufferSize);
  const std::size_t m = pattern.size();
  if (n < m) return -1;
  for (std::size_t start = 0; start + m <= n; ++start) {
    if (MatchesAt(buffer, pattern, start)) return static_cast<int>(start);
  }
  return -1;
}

int FindLastInText(const TextBuffer& buffer, std::string_view pattern, std::size_t n) {
  n = std::min(n, kTextBufferSize);
  const std::size_t m = pattern.size();
  if (n < m) return -1;
  const std::uint8_t first = m > 0 ? static_cast<std::uint8_t>(pattern[0]) : 0;
  // True for either case: 'a' changes under Upper, 'A' is caught by the range test.
  const bool letter = Upper(first) != first || (first >= 'A' && first <= 'Z');
  // With n = 15 and m = 3, end is 13 and the last candidate is 12.
  std::size_t end = n - m + 1;  // candidates are the positions below end
  while (end > 0) {
    std::size_t start;
    // memrchr compares exact bytes and would miss the other case of a letter, so letters step back
    // one position at a time.
    if (m > 0 && !letter) {
      // The first byte is no letter: jump from one occurrence of it to the one before.
      const void* found = ::memrchr(buffer.data(), first, end);
      if (found == nullptr) return -1;
      start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - buffer.data());
    } else {
      start = end - 1;
    }
    if (MatchesAt(buffer, pattern, start)) return static_cast<int>(start);
    end = start;
  }
  return -1;
}

std::size_t InsertText(TextBuffer& buffer, std::size_t q, std::size_t n, std::string_view str) {
  n = std::min(n, kTextBufferSize);
  if (q < 1) q = 1;
  if (q > n + 1) q = n + 1;
  std::size_t at = q - 1;
  std::size_t len = std::min(str.size(), kTextBufferSize - at);
  // The tail moves up by len; what would pass the buffer's end is dropped.
  std::size_t tail = std::min(n - at, kTextBufferSize - at - len);
  // The ranges may overlap, hence memmove, and the tail must move before str overwrites its old
  // place.
  std::memmove(buffer.data() + at + len, buffer.data() + at, tail);
  std::memcpy(buffer.data() + at, str.data(), len);
  return std::min(n + str.size(), kTextBufferSize);
}

}  // namespace kivo
