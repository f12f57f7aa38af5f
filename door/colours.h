// The door's screen colours: 31 PC text attributes (bits 0-2 foreground, bit 3 bright, bits 4-6
// background, bit 7 blink), chosen by index on every screen. They come from KIVO.COL in the
// door's directory, or are the built-in values when that file is missing or incomplete.
//
// KIVO.COL is a text file: each line whose first character is a digit carries one colour, the
// decimal number up to the first space (the whole line when there is none), of which the low
// 8 bits are kept; every other line is a comment. Colour lines fill the table from index 0; lines
// after the 31st colour are not read. A colour whose number is not a valid decimal gives 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kivo {

struct Toolkit;

inline constexpr std::size_t kColourCount = 31;
using ColourTable = std::array<std::uint8_t, kColourCount>;

// The built-in colours.
inline constexpr ColourTable kBuiltInColours = {15, 4,  15, 15, 12, 4,  15, 7,  7,  14, 15,
                                                7,  15, 7,  14, 14, 11, 10, 8,  14, 14, 7,
                                                14, 15, 11, 11, 11, 14, 7,  15, 14};

// The colour a KIVO.COL colour line carries (the line starts with a digit).
std::uint8_t ColourLineValue(std::string_view line);

// Reads KIVO.COL at path into table: true when it opened and gave all 31 colours. A file that
// opens but is incomplete logs "Error in color definition file"; in every case but success the
// table is set to the built-in colours.
bool LoadColourTable(Toolkit& tk, std::string_view path, ColourTable& table);

}  // namespace kivo
