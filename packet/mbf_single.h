// Whole numbers as Microsoft Binary Format singles, the form the QWK index files store block
// numbers in: byte 3 is the exponent + 128, bytes 0 to 2 the mantissa below its hidden top bit,
// least significant byte first; bit 7 of byte 2 is the sign (always 0 here). Zero is four 0s.
#pragma once

#include <array>
#include <cstdint>

namespace kivo {

// n from 0 to 2^24 - 1; larger values keep only their low 24 bits.
std::array<std::uint8_t, 4> ToMbfSingle(std::uint32_t n);

}  // namespace kivo
