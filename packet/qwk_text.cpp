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

#if defined(__SSE2__)
  // Sixteen bytes from r at a time, for text that needs no more than a copy with its line
  // ends turned into 0xE3: no control line, no soft return, and no line that reaches the break
  // column within the sixteen bytes. The bytes up to the first control line or soft return are
  // taken as a whole when no line can break in them, otherwise one by one; the control line or
  // soft return then goes through Step. Stops sixteen bytes before the end marker, or at a
  // control line that took the end marker with it (false).
  bool Blocks() {
    const __m128i lf = _mm_set1_epi8(0x0A), cr = _mm_set1_epi8(0x0D), so = _mm_set1_epi8(0x0E);
    const __m128i qwk = _mm_set1_epi8(static_cast<char>(kQwkLineEnd));
    const __m128i soft = _mm_set1_epi8(static_cast<char>(kSoftReturn));
    // With kludges kept a byte 0x01 is an ordinary character: compare with a value no byte
    // that reaches this test can have in its place (a soft return, found anyway).
    const __m128i ctl =
        _mm_set1_epi8(static_cast<char>(keepKludges ? kSoftReturn : kControlLineStart));
    const __m128i blank = _mm_set1_epi8(' ');
    auto lineEnds = [&](__m128i v) {
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                          _mm_or_si128(_mm_cmpeq_epi8(v, so), _mm_cmpeq_epi8(v, qwk)));
    };
    auto specials = [&](__m128i v) {
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, soft), _mm_cmpeq_epi8(v, ctl))));
    };
    auto converted = [&](__m128i v, __m128i ends) {
      return _mm_or_si128(_mm_andnot_si128(ends, v), _mm_and_si128(ends, qwk));
    };
    auto blanks = [&](__m128i v) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
    };

    // The state in local variables while whole blocks go through; written back around Step.
    std::size_t lr = r, lw = w;
    int lc = count;
    std::ptrdiff_t lb = breakAt;
    while (lr + 16 <= n) {
      // Thirty-two bytes at a time while they are plain.
      while (lr + 32 <= n) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + lr));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + lr + 16));
        if ((specials(v0) | specials(v1)) != 0) break;
        const __m128i e0 = lineEnds(v0), e1 = lineEnds(v1);
        const unsigned em = static_cast<unsigned>(_mm_movemask_epi8(e0)) |
                            static_cast<unsigned>(_mm_movemask_epi8(e1)) << 16;
        const int reach = em != 0 ? __builtin_ctz(em) + 1 : 32;
        if (lc + reach > kBreakColumn) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + lw), converted(v0, e0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + lw + 16), converted(v1, e1));
        const unsigned bm = (blanks(v0) | blanks(v1) << 16) | em;
        if (bm != 0) lb = static_cast<std::ptrdiff_t>(lw) + 31 - __builtin_clz(bm);
        lc = em != 0 ? 31 - (31 - __builtin_clz(em)) : lc + 32;
        lr += 32;
        lw += 32;
      }
      if (lr + 16 > n) break;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + lr));
      const __m128i ends = lineEnds(v);
      const unsigned special = specials(v);
      const unsigned k = special != 0 ? static_cast<unsigned>(__builtin_ctz(special)) : 16;
      const unsigned prefix = k == 16 ? 0xFFFFu : (1u << k) - 1;
      const unsigned endMask = static_cast<unsigned>(_mm_movemask_epi8(ends)) & prefix;
      // The count at the first line end (or at the last byte taken) must stay within the
      // break column; after a line end the sixteen bytes cannot reach it again.
      const unsigned reach = endMask != 0 ? static_cast<unsigned>(__builtin_ctz(endMask)) + 1 : k;
      if (lc + static_cast<int>(reach) > kBreakColumn) {
        r = lr, w = lw, count = lc, breakAt = lb;
        for (unsigned j = 0; j < k; ++j) Step();
        lr = r, lw = w, lc = count, lb = breakAt;
      } else if (k > 0) {
        // Only the line ends of the bytes taken change, so that the bytes behind them stay
        // as they are when the block is stored back at the same place.
        const __m128i mask = k == 16 ? ends : _mm_and_si128(ends, PrefixBytes(k));
        const __m128i out = converted(v, mask);
        if (lw == lr || k == 16) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(text + lw), out);
        } else {
          alignas(16) std::uint8_t bytes[16];
          _mm_store_si128(reinterpret_cast<__m128i*>(bytes), out);
          std::memcpy(text + lw, bytes, k);
        }
        const unsigned breaks = (blanks(v) & prefix) | endMask;
        if (breaks != 0) lb = static_cast<std::ptrdiff_t>(lw) + 31 - __builtin_clz(breaks);
        lc = endMask != 0 ? static_cast<int>(k) - 1 - (31 - __builtin_clz(endMask))
                          : lc + static_cast<int>(k);
        lr += k;
        lw += k;
      }
      if (k < 16) {
        r = lr, w = lw, count = lc, breakAt = lb;
        if (!Step()) return false;
        lr = r, lw = w, lc = count, lb = breakAt;
      }
    }
    r = lr, w = lw, count = lc, breakAt = lb;
    return true;
  }

  // Bytes 0 to k - 1 set (k below 16).
  static __m128i PrefixBytes(unsigned k) {
    alignas(16) static constexpr std::uint8_t kRamp[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRamp + 16 - k));
  }
#endif
};

}  // namespace

std::size_t ConvertToQwkText(std::uint8_t* text, std::size_t n, bool keepKludges) {
  // The end marker guarantees that every control line finds a line end.
  text[n] = 0x0D;
  Conversion conv{text, n, keepKludges};
#if defined(__SSE2__)
  if (!conv.Blocks()) {
    std::memset(text + conv.w, ' ', 128);
    return conv.w;
  }
#endif
  while (conv.r <= n) {
    const std::size_t q = NextHard(text, conv.r, n);
    if (q > conv.r) conv.Run(q);
    if (!conv.Step()) break;
  }
  std::memset(text + conv.w, ' ', 128);
  return conv.w;
}

}  // namespace kivo
