// Prepared screens: a plain file, or one entry of a screen library, sent to the caller byte for
// byte and mirrored on the local screen through the ANSI interpreter.
//
// A screen library starts with an index of 50 entries of 17 bytes: the entry's name as a
// length-prefixed text of up to 12 characters (upper case), then the little-endian 32-bit file
// offset of the screen's first byte. A screen runs from its offset to the next NUL or the end of
// the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toolkit/toolkit.h"

namespace kivo {

inline constexpr std::size_t kScreenIndexEntries = 50;
inline constexpr std::size_t kScreenIndexEntrySize = 17;
inline constexpr std::size_t kScreenIndexSize = kScreenIndexEntries * kScreenIndexEntrySize;
inline constexpr std::size_t kScreenNameMax = 12;

// The offset of the last index entry whose name equals name upper-cased; 0 when there is none.
// index holds the bytes read from the start of the library (a short one has fewer entries).
std::uint32_t FindScreenEntry(std::string_view index, std::string_view name);

// Shows path whole (entry "*") or the named entry of the library at path. False when the file
// is missing or cannot be opened, or the entry is not in the index; nothing is sent then.
bool SendScreenFile(Toolkit& tk, std::string_view path, std::string_view entry);

}  // namespace kivo
