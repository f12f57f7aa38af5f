/*
 * Turns a count of seconds since 1970 into calendar fields and into fixed-width date and time
 * texts. JamDateText builds on JamDateTime, which splits the seconds into whole days for
 * CivilFromDays and a remainder for the clock.
 */
#include "packet/jam_date.h"

namespace kivo {

namespace {

// Days since 1970-01-01 to a calendar date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its counted year. For
  // 951827696 seconds the day is 11016, z becomes 730484 and the result is 29 February 2000.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

LocalTime JamDateTime(std::uint32_t seconds) {
  LocalTime t;
  CivilFromDays(seconds / 86400, t.year, t.month, t.day);
  const std::uint32_t inDay = seconds % 86400;
  t.hour = static_cast<int>(inDay / 3600);
  t.minute = static_cast<int>(inDay % 3600 / 60);
  t.second = static_cast<int>(inDay % 60);
  t.hundredths = 0;
  t.weekday = 0;
  return t;
}

QwkDateTime JamDateText(std::uint32_t seconds) {
  const LocalTime t = JamDateTime(seconds);
  // Overwrites two placeholder digits in place, so the separators and the text length stay fixed;
  // 7 gives 07.
  auto two = [](std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>('0' + v / 10 % 10);
    s[at + 1] = static_cast<char>('0' + v % 10);
  };
  QwkDateTime text{"00-00-00", "00:00"};
  two(text.date, 0, static_cast<unsigned>(t.month));
  two(text.date, 3, static_cast<unsigned>(t.day));
  two(text.date, 6, static_cast<unsigned>(t.year % 100));
  two(text.time, 0, static_cast<unsigned>(t.hour));
  two(text.time, 3, static_cast<unsigned>(t.minute));
  return text;
}

}  // namespace kivo
