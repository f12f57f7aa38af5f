#include "packet/qwk_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kivo {
namespace {

// Converts a stored text and returns the QWK text, with 0xE3 shown as '|'. Checks the 128
// blanks of padding behind it.
std::string Convert(const std::string& stored, bool keepKludges) {
  std::vector<std::uint8_t> buffer(stored.begin(), stored.end());
  buffer.resize(stored.size() + kQwkConversionSlack + 16, 0xAA);
  const std::size_t n = ConvertToQwkText(buffer.data(), stored.size(), keepKludges);
  for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(buffer[n + i], ' ') << "padding at " << i;
  std::string out(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  for (char& c : out) {
    if (static_cast<std::uint8_t>(c) == kQwkLineEnd) c = '|';
  }
  return out;
}

std::string Words(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += std::string(1, static_cast<char>('a' + i % 26)) + "bcd";
  }
  return s;
}

TEST(ConvertToQwkText, LineEndsAndControlLines) {
  struct Case {
    const char* name;
    std::string stored;
    bool keep;
    std::string qwk;
  };
  const std::vector<Case> cases = {
      {"empty text", "", false, "|"},
      {"one line", "Hello", false, "Hello|"},
      {"CR line ends", "one\rtwo\r", false, "one|two||"},
      {"CR LF gives two line ends", "one\r\ntwo", false, "one||two|"},
      {"LF and 0x0E count as line ends",
       "a\nb\x0E"
       "c",
       false, "a|b|c|"},
      {"control line removed with its end", "\x01MSGID: 1:2/3 abc\rBody\r", false, "Body||"},
      {"control line in the middle of a line", "Keep\x01PID: x\rNext", false, "KeepNext|"},
      {"several control lines",
       "\x01"
       "A\r\x01"
       "B\rText",
       false, "Text|"},
      {"control lines kept", "\x01MSGID: 1\rBody", true, "\x01MSGID: 1|Body|"},
      {"soft returns dropped",
       "ab\x8D"
       "cd",
       false, "abcd|"},
      {"last control line without end swallows the marker", "Text\r\x01PID: x", false, "Text|"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.stored, c.keep), c.qwk) << c.name;
  }
}

TEST(ConvertToQwkText, BreaksLongLinesAtTheLastSpaceBeforeColumn76) {
  // Twenty four-letter words (99 characters): broken at the space in column 75.
  const std::string line = Words(20);
  ASSERT_EQ(line.size(), 99u);
  std::string expected = line;
  expected[74] = '|';
  EXPECT_EQ(Convert(line, false), expected + "|");
  EXPECT_EQ(expected.substr(75, 4), Words(16).substr(75, 4));  // the 16th word starts line 2

  // A line of 90 characters without a space stays whole.
  const std::string solid(90, 'x');
  EXPECT_EQ(Convert(solid, false), solid + "|");

  // The line end counts as a column: 74 characters and a line end stay whole, 75 are broken.
  const std::string fits = std::string(69, 'y') + " zzzz";
  EXPECT_EQ(Convert(fits + "\r" + fits, false), fits + "|" + fits + "|");
  std::string over = std::string(70, 'y') + " zzzz";
  std::string broken = over;
  broken[70] = '|';
  EXPECT_EQ(Convert(over + "\r" + over, false), broken + "|" + broken + "|");
}

// The conversion as a plain walk over the text that closes it up at every removal: the
// reference the converter must match byte for byte.
std::size_t ReferenceConvert(std::uint8_t* text, std::size_t n, bool keepKludges) {
  auto lineEnd = [](std::uint8_t b) { return b == 0x0A || b == 0x0D || b == 0x0E; };
  text[n] = 0x0D;
  std::ptrdiff_t end = static_cast<std::ptrdiff_t>(n);
  std::ptrdiff_t breakAt = -1;
  int count = 0;
  for (std::ptrdiff_t i = 0; i <= end; ++i) {
    while (!keepKludges && i <= end && text[i] == 0x01) {
      std::ptrdiff_t j = i;
      while (j < end && !lineEnd(text[j])) ++j;
      std::memmove(text + i, text + j + 1, static_cast<std::size_t>(end - j));
      end -= j - i + 1;
    }
    if (i > end) break;
    if (text[i] == 0x8D) {
      std::memmove(text + i, text + i + 1, static_cast<std::size_t>(end - i));
      --end;
    }
    if (lineEnd(text[i])) text[i] = 0xE3;
    ++count;
    if (text[i] == ' ' || text[i] == 0xE3) {
      if (count > 75 && breakAt >= 0) {
        text[breakAt] = 0xE3;
        count = static_cast<int>(i - breakAt);
      } else if (text[i] == 0xE3) {
        count = 0;
      }
      breakAt = i;
    }
  }
  return static_cast<std::size_t>(end + 1);
}

TEST(ConvertToQwkText, MatchesTheReferenceOnRandomTexts) {
  std::mt19937 rng(1234);
  const std::uint8_t alphabet[] = {'a',  'b',  'c',  ' ',  ' ', ' ', 0x0D, 0x0A,
                                   0x0E, 0x01, 0x8D, 0xE3, 'M', 'x', ' ',  'y'};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % 400;
    std::vector<std::uint8_t> stored(n);
    // Mostly letters, so that lines run past the break column; in some rounds blanks and line
    // ends are rare.
    const unsigned spread = round % 2 == 0 ? 4 : 40;
    for (auto& b : stored) b = rng() % spread == 0 ? alphabet[rng() % sizeof alphabet] : 'w';
    for (bool keep : {false, true}) {
      std::vector<std::uint8_t> a(stored), b(stored);
      a.resize(n + kQwkConversionSlack);
      b.resize(n + kQwkConversionSlack);
      const std::size_t got = ConvertToQwkText(a.data(), n, keep);
      const std::size_t want = ReferenceConvert(b.data(), n, keep);
      ASSERT_EQ(got, want) << "round " << round;
      ASSERT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(got), b.begin()))
          << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kivo
