// Stored message texts (lines ended by carriage returns, control lines beginning with byte 0x01)
// turned into QWK text: every line ends with 0xE3, long lines are broken at their last space
// before column 76, and the text ends with one 0xE3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo {

inline constexpr std::uint8_t kQwkLineEnd = 0xE3;
// Room the conversion needs behind the text: the end marker and 128 bytes of padding.
inline constexpr std::size_t kQwkConversionSlack = 129;

// Converts the n bytes at the start of text in place and returns the new length. The buffer
// must hold n + kQwkConversionSlack bytes: the 128 bytes after the converted text are set to
// spaces. With keepKludges off, a line from a byte 0x01 up to and including its line end is
// removed.
std::size_t ConvertToQwkText(std::uint8_t* text, std::size_t n, bool keepKludges);

}  // namespace kivo
