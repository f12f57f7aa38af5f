// Conference selection (main-menu key C): a paged two-column list of the message areas the
// caller may read, each with the caller's selection letters, from which the caller joins areas
// (choosing what mail to receive from them, and perhaps moving their last-read pointers back)
// or drops them. The choices go into the caller's areaSelection bytes in memory; pointer moves
// are committed to the message bases at once.
//
// A list cell is 40 characters: the area number right-aligned in 4 and two blanks (colour 9),
// the five selection letters (colour 11), two blanks, the name cut or padded to 26 and a blank
// (colour 10). Eighteen rows of two cells, rows 3 to 20; in ANSI mode only the cells of the
// areas just joined or dropped are written again, in plain text the whole page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

struct DoorContext;

// The five letters of an AreaSelection byte: the type g, p or a (bits 0, 1 and 2 tested in this
// order, the first one set wins), c when none of them but bit 6 is set, else "."; then w, k, f
// and n for bits 3, 4, 5 and 7, each "." when clear.
std::string AreaSelectionLetters(std::uint8_t selection);

// The byte a Join stores into an area whose byte was before: 192 for an area that carries bit 7,
// the chosen value for every other one.
std::uint8_t JoinedSelection(std::uint8_t before, std::uint8_t chosen);

// The byte a Drop leaves: bit 7 alone.
std::uint8_t DroppedSelection(std::uint8_t before);

// Runs the selection until the caller presses Q.
void ConferenceSelection(DoorContext& door);

}  // namespace kivo
