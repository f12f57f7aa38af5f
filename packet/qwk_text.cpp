#include "packet/qwk_text.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivo {

namespace {

constexpr std::uint8_t kControlLineStart = 0x01;
constexpr std::uint8_t kSoftReturn = 0x8D;
constexpr int kBreakColumn = 75;

// Bytes that need more than a copy whatever the column: line ends, control lines, soft
// returns and 0xE3 (which ends a count like a line end).
constexpr std::array<bool, 256> MakeHard() {
  std::array<bool, 256> h{};
  h[0x0A] = h[0x0D] = h[0x0E] = true;
  h[kControlLineStart] = h[kSoftReturn] = h[kQwkLineEnd] = true;
  return h;
}
constexpr std::array<bool, 256> kHard = MakeHard();

// The first hard byte at or after q; the end marker at n stops the search.
std::size_t NextHard(const std::uint8_t* text, std::size_t q, std::size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(0x0A), cr = _mm_set1_epi8(0x0D), so = _mm_set1_epi8(0x0E);
  const __m128i ctl = _mm_set1_epi8(0x01), soft = _mm_set1_epi8(static_cast<char>(0x8D));
  const __m128i qwk = _mm_set1_epi8(static_cast<char>(kQwkLineEnd));
  while (q + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, so), _mm_cmpeq_epi8(v, ctl))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, soft), _mm_cmpeq_epi8(v, qwk)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return q + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    q += 16;
  }
#endif
  while (!kHard[text[q]]) ++q;
  return q;
}

bool IsStoredLineEnd(std::uint8_t b) {
  return b == 0x0A || b == 0x0D || b == 0x0E;
}

// The state of one conversion. The text is walked once with a read position r and a write
// position w (w <= r): removed bytes (control lines, soft returns) are skipped by r, so the
// text closes up behind w without moving the rest of it for every removal. w is the position
// the converted byte gets, which is where the line-break bookkeeping counts.
struct Conversion {
  std::uint8_t* text;
  std::size_t n;  // the end marker's position
  bool keepKludges;
  std::size_t r = 0;
  std::size_t w = 0;
  std::ptrdiff_t breakAt = -1;
  int count = 0;

  // One position of the text. False when a control line took the end marker with it.
  bool Step() {
    std::uint8_t c = text[r];
    if (!keepKludges && c == kControlLineStart) {
      // A control line goes with its line end; several may follow one another.
      while (r <= n && text[r] == kControlLineStart) {
        std::size_t j = r;
        while (j < n && !IsStoredLineEnd(text[j])) ++j;
        r = j + 1;
      }
      if (r > n) return false;
      c = text[r];
    }
    if (c == kSoftReturn) {
      // Dropped once; whatever follows is taken as it is.
      ++r;
      c = text[r];
    }
    if (IsStoredLineEnd(c)) c = kQwkLineEnd;
    text[w] = c;
    ++count;
    if (c == ' ' || c == kQwkLineEnd) {
      if (count > kBreakColumn && breakAt >= 0) {
        text[breakAt] = kQwkLineEnd;
        count = static_cast<int>(static_cast<std::ptrdiff_t>(w) - breakAt);
      } else if (c == kQwkLineEnd) {
        count = 0;
      }
      breakAt = static_cast<std::ptrdiff_t>(w);
    }
    ++w;
    ++r;
    return true;
  }

  // A run of plain characters and blanks up to the next hard byte. When it ends before the
  // break column, no blank in it can break the line: it is taken whole, and its last blank is
  // the break position. Otherwise it goes byte by byte.
  void Run(std::size_t q) {
    const std::size_t length = q - r;
    if (count + static_cast<std::ptrdiff_t>(length) > kBreakColumn) {
      while (r < q) Step();
      return;
    }
    for (std::size_t k = q; k > r; --k) {
      if (text[k - 1] == ' ') {
        breakAt = static_cast<std::ptrdiff_t>(w + (k - 1 - r));
        break;
      }
    }
    if (w != r) std::memmove(text + w, text + r, length);
    w += length;
    r = q;
    count += static_cast<int>(length);
  }
};

}  // namespace

std::size_t ConvertToQwkText(std::uint8_t* text, std::size_t n, bool keepKludges) {
  // The end marker guarantees that every control line finds a line end.
  text[n] = 0x0D;
  Conversion conv{text, n, keepKludges};
  while (conv.r <= n) {
    const std::size_t q = NextHard(text, conv.r, n);
    if (q > conv.r) conv.Run(q);
    if (!conv.Step()) break;
  }
  std::memset(text + conv.w, ' ', 128);
  return conv.w;
}

}  // namespace kivo
