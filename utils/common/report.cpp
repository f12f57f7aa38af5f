/*
 * RuleLine and the bullet prefix stay raw CP437 bytes until Text converts them one at a time, so a
 * box line must be printed through Line.
 */
#include "utils/common/report.h"

#include "toolkit/platform/local_terminal.h"

namespace kivo {

void Report::Text(std::string_view cp437) {
  for (char c : cp437) out_ << Cp437ToUtf8(static_cast<std::uint8_t>(c));
  out_.flush();
}

void Report::Line(std::string_view cp437) {
  Text(cp437);
  out_ << '\n';
  out_.flush();
}

void Report::Bullet(std::string_view cp437) {
  Text(kBulletPrefix);
  Line(cp437);
}

std::string RuleLine(std::uint8_t character, int count) {
  return std::string(static_cast<std::size_t>(count), static_cast<char>(character));
}

}  // namespace kivo
