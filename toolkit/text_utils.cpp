/*
 * Helpers for text, paths, dates and times that work on their arguments, the current directory and
 * the clock passed in, and keep no state of their own. Path helpers accept both slash and
 * backslash as separators. Dates are packed into day numbers that reserve 31 places for every
 * month, so they sort correctly and convert back to text, but the difference between two of them
 * is not a true count of days. Parsers return false on bad input and leave the result untouched.
 */
#include "toolkit/text_utils.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kivo {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// A field of the date text as a decimal number: optional leading blanks, then digits only.
bool ReadNumber(std::string_view field, int& value) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) return false;
  int v = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    v = v * 10 + (field[i] - '0');
  }
  value = v;
  return true;
}

// Gives at most two characters, and an empty view past the end, so a short date fails in
// ReadNumber instead of reading outside the text.
std::string_view Field(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {};
  return text.substr(pos, 2);
}

}  // namespace

std::string_view TrimTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string_view TrimBlanks(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // The second search cannot fail, since a character outside blanks has already been found.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string UpperCaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCaseChar(c);
  return out;
}

std::string LowerCaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerCaseChar(c);
  return out;
}

void ProperCaseName(std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a blank starts a new word: "ANN O'NEIL" becomes "Ann O'neil".
    text[i] = (i == 0 || text[i - 1] == ' ') ? UpperCaseChar(text[i]) : LowerCaseChar(text[i]);
  }
}

std::string ZeroPadNumber(std::uint16_t value, int width) {
  std::string digits = std::to_string(value);
  if (width > 255) width = 255;
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string BlankPadNumber(std::uint32_t value, int width) {
  std::string digits = std::to_string(value);
  // A number wider than the field is left whole: 300 at width 5 gets two blanks, while 123456
  // keeps its six digits.
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string PadRight(std::string_view text, int width) {
  if (width < 0) width = 0;
  std::string out(text.substr(0, std::min<std::size_t>(text.size(), width)));
  // At most 40 blanks are added, so the result can be shorter than width: "AB" padded to 50 comes
  // out 42 characters long.
  int blanks = std::min(width - static_cast<int>(out.size()), 40);
  if (blanks > 0) out.append(blanks, ' ');
  return out;
}

void AddBackslash(std::string& path) {
  if (!path.empty() && IsSeparator(path.back())) return;
  // A slash is added only when the path already has slashes and no backslash: "a/b" becomes
  // "a/b/", while "a" and an empty path get a backslash.
  bool unix = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
  path.push_back(unix ? '/' : '\\');
}

std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer was too small, so it is doubled, with the last try at 2 MiB. Any
    // other error gives an empty string, which callers must expect.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::string DirectoryOf(std::string_view path) {
  std::string current = WorkingDirectory();
  if (current.empty()) current = ".";
  AddBackslash(current);
  std::string result;
  std::size_t last = path.find_last_of("\\/");
  if (last != std::string_view::npos) {
    // The separator is kept, so a file name can be appended directly.
    result = std::string(path.substr(0, last + 1));
  } else {
    result = current;
  }
  // A drive such as "C:" is put in front only when the current directory has one and the result
  // has none.
  if (result.find(':') == std::string::npos && current.size() >= 2 && current[1] == ':') {
    result.insert(0, current.substr(0, 2));
  }
  return result;
}

bool SamePathText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = UpperCaseChar(a[i]);
    char y = UpperCaseChar(b[i]);
    // Either separator matches the other, and case is ignored: "A\b" equals "a/B".
    if (x == y || (IsSeparator(x) && IsSeparator(y))) continue;
    return false;
  }
  return true;
}

DayNumber MakeDayNumber(int year, int month, int day) {
  // 372 is 12 * 31. For 3 February 1901 this gives 372 + 31 + 3 = 406.
  return static_cast<DayNumber>((year - 1900) * 372 + (month - 1) * 31 + day);
}

DayNumber TodayDayNumber(Clock& clock) {
  LocalTime t = clock.Now();
  return MakeDayNumber(t.year, t.month, t.day);
}

int FullYearOf(int yy, int currentYear) {
  // Picks the latest year ending in yy that is not after currentYear: in 2024, 24 gives 2024, 25
  // gives 1925 and 99 gives 1999. Adding 100 before the second remainder keeps the step back from
  // being negative.
  int year = currentYear - ((currentYear - yy) % 100 + 100) % 100;
  if (year < 1900) year += 100;
  return year;
}

bool DayNumberFromText(std::string_view text, DayNumber& result, int currentYear) {
  int month = 0;
  int day = 0;
  int yy = 0;
  // The fields are read at positions 0, 3 and 6, as in "02-03-01"; the characters between them are
  // not looked at.
  if (!ReadNumber(Field(text, 0), month) || !ReadNumber(Field(text, 3), day) ||
      !ReadNumber(Field(text, 6), yy)) {
    return false;
  }
  // Never before 1900, where the day number has no room.
  const int year = FullYearOf(yy, currentYear);
  result = static_cast<DayNumber>((year - 1900) * 372 + month * 31 + day - 31);
  return true;
}

bool DayNumberFromText(std::string_view text, DayNumber& result, Clock& clock) {
  return DayNumberFromText(text, result, clock.Now().year);
}

std::string DayNumberToText(DayNumber n) {
  int year = n / 372;
  int month = (n % 372) / 31 + 1;
  int day = (n % 372) % 31;
  // The 31st of a month divides evenly and lands on day 0 of the next month, so it is moved back.
  // For 31 January 1901, 403 first gives month 2, day 0. For 31 December 1901, 744 gives month 1
  // of the next year, and the year has to go back as well.
  if (day == 0) {
    day = 31;
    --month;
    if (month == 0) {
      month = 12;
      --year;
    }
  }
  if (year < 0) year += 100;
  return ZeroPadNumber(static_cast<std::uint16_t>(month), 2) + "-" +
         ZeroPadNumber(static_cast<std::uint16_t>(day), 2) + "-" +
         ZeroPadNumber(static_cast<std::uint16_t>(year % 100), 2);
}

std::int32_t SecondsSinceMidnight(Clock& clock) {
  LocalTime t = clock.Now();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

bool HoursMinutesText(std::int32_t seconds, std::string& result) {
  if (seconds < 0) return false;
  std::int32_t hours = seconds / 3600;
  std::int32_t minutes = (seconds % 3600) / 60;
  std::string h = std::to_string(hours);
  // Hours get at least two digits and do not wrap at 24: 3725 seconds give "01:02", and 360000
  // give "100:00".
  if (h.size() < 2) h.insert(0, 1, '0');
  result = h + ":" + ZeroPadNumber(static_cast<std::uint16_t>(minutes), 2);
  return true;
}

int CurrentMinute(Clock& clock) {
  return clock.Now().minute;
}

}  // namespace kivo
