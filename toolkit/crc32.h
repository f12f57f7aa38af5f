// The CRC-32 of the door's formats: reflected, polynomial 0xEDB88320, table-driven, start value
// 0xFFFFFFFF and no final inversion (the register after the last byte is the result). Used for
// the screen library check, JAM name checksums and reply signatures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kivo {

inline constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;

// Runs the register over size bytes.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t size);
inline std::uint32_t Crc32Update(std::uint32_t crc, std::string_view bytes) {
  return Crc32Update(crc, bytes.data(), bytes.size());
}
// Crc32Update from kCrc32Start ("abc" gives 0xCADBBE3D).
inline std::uint32_t Crc32(std::string_view bytes) {
  return Crc32Update(kCrc32Start, bytes);
}

}  // namespace kivo
