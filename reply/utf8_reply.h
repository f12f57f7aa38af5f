// Replies written in UTF-8 by modern readers and editors, stored in the board's code page 437.
//
// A reply's text, and each of its fields, is taken as UTF-8 when it is valid UTF-8 holding at
// least one character beyond ASCII (or the reader marked the reply as UTF-8 and it is valid);
// then each character code page 437 holds becomes its byte and every other one a "?". A text or
// field that is not valid UTF-8, or that the reader marked as not UTF-8, is code page 437 as it
// stands.
//
// In a reply's text 0xE3 ends a line; it starts a character only where two UTF-8 continuation
// bytes follow it. The line ends stay where they are, and no character becomes 0xE3 (code page
// 437's pi is then a "?").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// Valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF) with at least one character
// beyond ASCII. qwkText: 0xE3 not followed by two continuation bytes is a line end.
bool IsUtf8Beyond7Bit(const std::uint8_t* bytes, std::size_t size, bool qwkText);

// Whether a text or field is converted: valid UTF-8 beyond ASCII, unless the reader marked the
// reply as not UTF-8.
bool TakesAsUtf8(const std::uint8_t* bytes, std::size_t size, bool qwkText,
                 std::optional<bool> marked);

// Converts valid UTF-8 in place (the result is never longer); returns the new size.
std::size_t Utf8ToCp437(std::uint8_t* bytes, std::size_t size, bool qwkText);

// A field: converted when TakesAsUtf8 says so, else as it stands.
std::string FieldToCp437(std::string_view field, std::optional<bool> marked);

}  // namespace kivo
