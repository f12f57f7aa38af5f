// Test fixtures of board files written byte by byte, independently of the codecs under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::testing {

class ByteFixture {
 public:
  ByteFixture& U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  ByteFixture& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  ByteFixture& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  // A length byte, the characters, zeros up to cap.
  ByteFixture& Text(std::size_t cap, std::string_view s) {
    U8(static_cast<std::uint8_t>(s.size()));
    for (std::size_t i = 0; i < cap; ++i) U8(i < s.size() ? std::uint8_t(s[i]) : 0);
    return *this;
  }
  ByteFixture& Chars(std::string_view s) {
    for (char c : s) U8(static_cast<std::uint8_t>(c));
    return *this;
  }
  ByteFixture& Zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  // Zeros up to an absolute offset (the next field's).
  ByteFixture& At(std::size_t offset) {
    if (bytes_.size() < offset) Zeros(offset - bytes_.size());
    return *this;
  }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::uint8_t* data() { return bytes_.data(); }
  std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kivo::testing
