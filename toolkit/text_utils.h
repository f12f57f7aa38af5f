// Small routines for names, numbers, dates and paths that every part of the door and its
// utilities uses. Texts are CP437 byte strings; case changes touch only A-Z and a-z. Every clock
// reading goes through a Clock, so tests can fix the date and time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/platform/clock.h"

namespace kivo {

// The door's compact date: (year - 1900) * 372 + (month - 1) * 31 + day. Every month counts 31
// days and every year 372, so numbers order dates correctly and split back exactly.
using DayNumber = std::uint16_t;

// A-Z and a-z only; every other byte stays as it is.
inline char UpperCaseChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowerCaseChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperCaseText(std::string_view text);
std::string LowerCaseText(std::string_view text);
// The text without the blanks at its end.
std::string_view TrimTrailingBlanks(std::string_view text);
// Without the leading and trailing characters of blanks (spaces by default).
std::string_view TrimBlanks(std::string_view text, std::string_view blanks = " ");
// First character and every character after a blank upper-cased, every other letter lower-cased.
void ProperCaseName(std::string& text);
// Decimal, right-aligned in width, leading blanks turned into "0"; wider values stand as they are.
std::string ZeroPadNumber(std::uint16_t value, int width);
// Decimal, right-aligned in width with leading blanks; wider values stand as they are.
std::string BlankPadNumber(std::uint32_t value, int width);
// The first width characters, then blanks up to width, but at most 40 blanks.
std::string PadRight(std::string_view text, int width);

// Appends the path's separator unless it already ends in one: "/" for a path that holds "/" and
// no "\", otherwise "\" (an empty path becomes "\").
void AddBackslash(std::string& path);
// The directory part of a path, up to and including its last separator; a bare file name gives
// the current directory with a separator. A DOS path without a drive gets the current drive.
// The spelling is kept (host names are case-sensitive): compare results case-insensitively.
std::string DirectoryOf(std::string_view path);
// The process's current directory as a host path; empty when it cannot be read (it was removed).
std::string WorkingDirectory();
// Compares two paths as the board does: case-insensitively, "\" and "/" alike.
bool SamePathText(std::string_view a, std::string_view b);

DayNumber MakeDayNumber(int year, int month, int day);
DayNumber TodayDayNumber(Clock& clock);
// Parses MM-DD-YY (separators not examined). A two-digit year is taken as the latest year not
// later than the current one (currentYear four digits), so 01-01-05 read in 2026 is 2005 and
// 06-15-75 is 1975. False, result untouched, when a field is not a number.
bool DayNumberFromText(std::string_view text, DayNumber& result, int currentYear);
// The latest year ending in the two digits yy that is not later than currentYear, never before
// 1900: 05 in 2026 is 2005, 75 is 1975.
int FullYearOf(int yy, int currentYear);
bool DayNumberFromText(std::string_view text, DayNumber& result, Clock& clock);
// MM-DD-YY with the year modulo 100.
std::string DayNumberToText(DayNumber n);

// hour * 3600 + minute * 60 + second of the clock's local time.
std::int32_t SecondsSinceMidnight(Clock& clock);
// "HH:MM" of a second count; false for a negative count.
bool HoursMinutesText(std::int32_t seconds, std::string& result);
// Minute of the hour, 0-59.
int CurrentMinute(Clock& clock);

}  // namespace kivo
