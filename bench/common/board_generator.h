// The generated board of the benchmarks: deterministic message texts, and Hudson and JAM bases
// filled with them. The same arguments give the same bytes on every run and machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {
struct Toolkit;
}

namespace kivo::bench {

// The caller the generated messages are addressed to (one in fifty), and who packs them.
inline constexpr const char* kBenchCaller = "Bench Caller";
inline constexpr const char* kBenchCallerUpper = "BENCH CALLER";

// A linear congruential generator: the same sequence everywhere.
struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1));
  }
};

// How a text's words are put into lines.
enum class TextShape {
  kWrapped,  // a line ends after the word that passes column 60
  kLines,    // lines of at most 64 characters
};

// Words between shortest and longest bytes, each line ended by a carriage return.
std::string MessageText(Rng& rng, TextShape shape, int shortest, int longest);
// Lines of words, together between shortest and longest bytes (each line and its end).
std::vector<std::string> TextLines(Rng& rng, int shortest, int longest);
std::string Joined(const std::vector<std::string>& lines, char end);

// The share of item index of total items dealt out over parts: total / parts, one more for the
// first total % parts.
int Share(int total, int parts, int index);

struct HudsonFill {
  int messages = 0;
  int boards = 4;  // messages go to boards 1 .. boards in turn
  TextShape shape = TextShape::kWrapped;
  std::uint8_t attribute = 0;
  // Text blocks left free for later messages: the fill stops early rather than take them.
  std::uint32_t reserveBlocks = 0;
};

// Appends the messages to the Hudson base in directory (its files must exist), texts of 150 to
// 480 bytes; one in fifty is addressed to the bench caller. The number of messages stored, or
// -1 when the base does not open or a message is not stored.
int FillHudsonBase(Toolkit& tk, const std::string& directory, const HudsonFill& fill, Rng& rng);

struct JamFill {
  std::uint32_t attribute = 0;
  bool noChecksums = false;  // reply and password checksums "none" instead of 0
  TextShape shape = TextShape::kWrapped;
};

// Opens the JAM base at path (created when missing) and appends messages to it, texts of 300 to
// 1,500 bytes with sender, receiver, subject and MSGID subfields; one in fifty is addressed to
// the bench caller. False when the base does not open or a message is not stored.
bool FillJamArea(const std::string& path, int messages, const JamFill& fill, Rng& rng);

}  // namespace kivo::bench
