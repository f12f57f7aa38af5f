#include "packet/qwk_text.h"

#include <cstring>

namespace kivo {

namespace {

bool IsStoredLineEnd(std::uint8_t b) {
  return b == 0x0A || b == 0x0D || b == 0x0E;
}

constexpr std::uint8_t kControlLineStart = 0x01;
constexpr std::uint8_t kSoftReturn = 0x8D;
constexpr int kBreakColumn = 75;

}  // namespace

std::size_t ConvertToQwkText(std::uint8_t* text, std::size_t n, bool keepKludges) {
  // The end marker guarantees that every control line finds a line end.
  text[n] = 0x0D;
  // end is the position of the last byte of the text; it can fall below 0 when a control
  // line without a line end swallows the marker and everything before it.
  std::ptrdiff_t end = static_cast<std::ptrdiff_t>(n);
  std::ptrdiff_t breakAt = -1;
  int count = 0;
  for (std::ptrdiff_t i = 0; i <= end; ++i) {
    while (!keepKludges && i <= end && text[i] == kControlLineStart) {
      std::ptrdiff_t j = i;
      while (j < end && !IsStoredLineEnd(text[j])) ++j;
      const std::ptrdiff_t removed = j - i + 1;
      std::memmove(text + i, text + j + 1, static_cast<std::size_t>(end - j));
      end -= removed;
    }
    if (i > end) break;
    if (text[i] == kSoftReturn) {
      std::memmove(text + i, text + i + 1, static_cast<std::size_t>(end - i));
      --end;
    }
    if (IsStoredLineEnd(text[i])) text[i] = kQwkLineEnd;
    ++count;
    if (text[i] == ' ' || text[i] == kQwkLineEnd) {
      if (count > kBreakColumn && breakAt >= 0) {
        text[breakAt] = kQwkLineEnd;
        count = static_cast<int>(i - breakAt);
      } else if (text[i] == kQwkLineEnd) {
        count = 0;
      }
      breakAt = i;
    }
  }
  const std::size_t length = static_cast<std::size_t>(end + 1);
  std::memset(text + length, ' ', 128);
  return length;
}

}  // namespace kivo
