#include "toolkit/activity_log.h"

#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

std::string Two(int value) {
  return ZeroPadNumber(static_cast<std::uint16_t>(value), 2);
}

// The line's level counts in either case; the configured level is taken as it stands, so a
// setting other than E or R (a lower-case one too) lets only level C through.
bool Passes(char level, char configured) {
  level = UpperCaseChar(level);
  if (level == 'E') return configured == 'E';
  if (level == 'R') return configured == 'E' || configured == 'R';
  return true;
}

}  // namespace

std::string LogHeader(Toolkit& tk) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  LocalTime t = tk.clock.Now();
  std::string time = Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
  if (tk.log.longStyle) {
    int month = (t.month >= 1 && t.month <= 12) ? t.month : 1;
    return "> " + Two(t.day) + "-" + std::string(kMonths.substr((month - 1) * 3, 3)) + " " + time +
           " QD" + Two(tk.call.node);
  }
  return "> " + time + " ";
}

void LogLine(Toolkit& tk, char level, std::string_view text) {
  if (!Passes(level, tk.log.level)) return;
  std::string line = LogHeader(tk);
  line.push_back(' ');
  line.append(text);
  AppendLine(tk, tk.log.path, line);
}

}  // namespace kivo
