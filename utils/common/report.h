// The screen report of the door's utilities: lines of CP437 text written to standard output as
// UTF-8, so that the bullets (0xFE) and box lines (0xCD, 0xC4) show on a Linux terminal and in
// a scheduled job's mail alike.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kivo {

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}

  // The text without a line end (progress), shown at once.
  void Text(std::string_view cp437);
  // The text and a line end.
  void Line(std::string_view cp437 = {});
  // A bullet line: a blank, the bullet 0xFE, a blank and the text.
  void Bullet(std::string_view cp437);

 private:
  std::ostream& out_;
};

// The bullet that begins most report lines: a blank, 0xFE, a blank.
inline constexpr std::string_view kBulletPrefix = " \xFE ";

// A line of count box characters.
std::string RuleLine(std::uint8_t character, int count);

}  // namespace kivo
