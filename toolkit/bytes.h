// Little-endian field access for the fixed-layout records of the board and the door.
//
// Every on-disk record is read whole into a byte buffer and decoded field by field through
// these helpers; nothing casts a buffer to a struct. Byte order is little-endian throughout.
// Text[n] is a length byte (0..n) followed by n character positions: reading trusts at most n
// of them whatever the length byte says, writing cuts to n and zero-fills the unused positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

inline std::uint8_t GetU8(const std::uint8_t* p, std::size_t off) { return p[off]; }

inline std::uint16_t GetU16(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::uint16_t>(std::uint16_t(p[off]) | std::uint16_t(p[off + 1]) << 8);
}

inline std::uint32_t GetU32(const std::uint8_t* p, std::size_t off) {
  return std::uint32_t(p[off]) | std::uint32_t(p[off + 1]) << 8 | std::uint32_t(p[off + 2]) << 16 |
         std::uint32_t(p[off + 3]) << 24;
}

inline std::int16_t GetI16(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::int16_t>(GetU16(p, off));
}

inline std::int32_t GetI32(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::int32_t>(GetU32(p, off));
}

inline void PutU8(std::uint8_t* p, std::size_t off, std::uint8_t v) { p[off] = v; }

inline void PutU16(std::uint8_t* p, std::size_t off, std::uint16_t v) {
  p[off] = static_cast<std::uint8_t>(v);
  p[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutU32(std::uint8_t* p, std::size_t off, std::uint32_t v) {
  p[off] = static_cast<std::uint8_t>(v);
  p[off + 1] = static_cast<std::uint8_t>(v >> 8);
  p[off + 2] = static_cast<std::uint8_t>(v >> 16);
  p[off + 3] = static_cast<std::uint8_t>(v >> 24);
}

inline void PutI16(std::uint8_t* p, std::size_t off, std::int16_t v) {
  PutU16(p, off, static_cast<std::uint16_t>(v));
}

inline void PutI32(std::uint8_t* p, std::size_t off, std::int32_t v) {
  PutU32(p, off, static_cast<std::uint32_t>(v));
}

// Flag: one byte, 0 off, any other value on; written as 1.
inline bool GetFlag(const std::uint8_t* p, std::size_t off) { return p[off] != 0; }

inline void PutFlag(std::uint8_t* p, std::size_t off, bool on) { p[off] = on ? 1 : 0; }

// Text[cap] at off: cap + 1 bytes.
inline std::string GetText(const std::uint8_t* p, std::size_t off, std::size_t cap) {
  std::size_t len = p[off];
  if (len > cap) len = cap;
  return std::string(reinterpret_cast<const char*>(p + off + 1), len);
}

inline void PutText(std::uint8_t* p, std::size_t off, std::size_t cap, std::string_view s) {
  std::size_t len = s.size() < cap ? s.size() : cap;
  p[off] = static_cast<std::uint8_t>(len);
  for (std::size_t i = 0; i < cap; ++i) p[off + 1 + i] = i < len ? std::uint8_t(s[i]) : 0;
}

// Fixed character array of n bytes (no length byte), as some board records hold.
inline std::string GetChars(const std::uint8_t* p, std::size_t off, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p + off), n);
}

// Cuts a value to a field's maximum length, as assignment to a Text[n] does.
inline std::string Cut(std::string_view s, std::size_t cap) {
  return std::string(s.substr(0, cap));
}

}  // namespace kivo
