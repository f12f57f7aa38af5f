/*
 * Decides whether reply bytes are UTF-8 and, if so, rewrites them in the same buffer as code page
 * 437. Both the check and the conversion walk the bytes with one decoder and one line-end test, so
 * they split a text at the same places. The check must run first, because the conversion changes
 * the bytes it reads.
 */
#include "reply/utf8_reply.h"

#include "toolkit/platform/local_terminal.h"

namespace kivo {

namespace {

constexpr std::uint8_t kQwkEnd = 0xE3;

bool IsContinuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The length of the UTF-8 character at bytes[at] and its code point; 0 when it is not valid
// UTF-8 there. An ASCII byte is a character of length 1.
std::size_t CharacterAt(const std::uint8_t* bytes, std::size_t size, std::size_t at,
                        std::uint32_t& codePoint) {
  const std::uint8_t b = bytes[at];
  if (b < 0x80) {
    codePoint = b;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t least = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    least = 0x80;
    codePoint = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    least = 0x800;
    codePoint = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    least = 0x10000;
    codePoint = b & 0x07;
  } else {
    return 0;
  }
  // Tested before the loop so that a character cut short is never read past the end; callers keep
  // at below size, so the subtraction cannot wrap.
  if (size - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(bytes[at + i])) return 0;
    // Each continuation byte adds six bits: E3 81 82 gives 0x3, 0xC1, then 0x3042.
    codePoint = codePoint << 6 | (bytes[at + i] & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below 0x800, and ED A0 80 to
  // 0xD800.
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// A line end of QWK text: 0xE3 that does not start a character.
bool IsQwkLineEnd(const std::uint8_t* bytes, std::size_t size, std::size_t at, bool qwkText) {
  if (!qwkText || bytes[at] != kQwkEnd) return false;
  std::uint32_t codePoint = 0;
  return CharacterAt(bytes, size, at, codePoint) == 0;
}

}  // namespace

bool IsUtf8Beyond7Bit(const std::uint8_t* bytes, std::size_t size, bool qwkText) {
  bool beyond = false;
  std::size_t at = 0;
  while (at < size) {
    if (IsQwkLineEnd(bytes, size, at, qwkText)) {
      ++at;
      continue;
    }
    std::uint32_t codePoint = 0;
    const std::size_t length = CharacterAt(bytes, size, at, codePoint);
    // One bad byte rejects the whole text, even after valid characters.
    if (length == 0) return false;
    if (length > 1) beyond = true;
    at += length;
  }
  return beyond;
}

bool TakesAsUtf8(const std::uint8_t* bytes, std::size_t size, bool qwkText,
                 std::optional<bool> marked) {
  // A mark of true does not skip the validity check; it acts like no mark.
  if (marked && !*marked) return false;
  return IsUtf8Beyond7Bit(bytes, size, qwkText);
}

std::size_t Utf8ToCp437(std::uint8_t* bytes, std::size_t size, bool qwkText) {
  std::size_t out = 0;
  std::size_t at = 0;
  while (at < size) {
    if (IsQwkLineEnd(bytes, size, at, qwkText)) {
      bytes[out++] = bytes[at++];
      continue;
    }
    std::uint32_t codePoint = 0;
    std::size_t length = CharacterAt(bytes, size, at, codePoint);
    if (length == 0) {
      // Not UTF-8 here: the byte as it stands (callers convert valid text only).
      bytes[out++] = bytes[at++];
      continue;
    }
    int ch = length == 1 ? static_cast<int>(codePoint) : UnicodeToCp437(codePoint);
    if (ch < 0 || (qwkText && ch == kQwkEnd)) ch = '?';
    // Every step writes one byte and consumes at least one, so out never overtakes at and no
    // unread byte is overwritten.
    bytes[out++] = static_cast<std::uint8_t>(ch);
    at += length;
  }
  return out;
}

std::string FieldToCp437(std::string_view field, std::optional<bool> marked) {
  std::string out(field);
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  if (!TakesAsUtf8(bytes, out.size(), false, marked)) return out;
  out.resize(Utf8ToCp437(bytes, out.size(), false));
  return out;
}

}  // namespace kivo
