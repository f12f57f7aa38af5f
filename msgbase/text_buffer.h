// The buffer that holds one message text while it is packed or posted, and the two operations
// that search and insert in it. MessageBuffer (packing) and ReplyBuffer (reply packets) are
// TextBuffers reserved for one task and released after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kivo {

inline constexpr std::size_t kTextBufferSize = 42501;
// A text is limited to this; the rest leaves room for an end marker and padding.
inline constexpr std::size_t kMaxTextLength = 42000;

struct TextBuffer {
  std::array<std::uint8_t, kTextBufferSize> bytes;

  std::uint8_t* data() { return bytes.data(); }
  const std::uint8_t* data() const { return bytes.data(); }
  std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
};

// A zeroed buffer, or nullptr when the memory cannot be had (the task then reports it).
std::unique_ptr<TextBuffer> ReserveTextBuffer();

// Position of the first occurrence of pattern in the first n bytes, letters a-z compared as
// A-Z; -1 when there is none or n is below the pattern's length.
int FindInText(const TextBuffer& buffer, std::string_view pattern, std::size_t n);

// As FindInText, the last occurrence.
int FindLastInText(const TextBuffer& buffer, std::string_view pattern, std::size_t n);

// Inserts str before position q (from 1) of a text of length n and returns the new length. The
// text never grows beyond the buffer: bytes pushed past its end are lost.
std::size_t InsertText(TextBuffer& buffer, std::size_t q, std::size_t n, std::string_view str);

}  // namespace kivo
