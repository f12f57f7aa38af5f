/*
 * Pins the exact results of the text, path, date and time helpers against literal values. The date
 * cases send one day number through encoding, printing and parsing, so those three must stay
 * inverse to each other. Where today's date matters a FakeClock supplies it, while the directory
 * case moves the process into a temporary folder. Failing calls are checked for the false result
 * and also for an output that still holds its old value.
 */
#include "toolkit/text_utils.h"

#include <gtest/gtest.h>

#include "tests/testing/temp_dir.h"

namespace kivo {
namespace {

// The bytes from 0x80 up are letters too in CP437, yet must come back unchanged, which a
// locale-aware case routine would not promise.
TEST(TextUtils, CaseChangesTouchOnlyAsciiLetters) {
  EXPECT_EQ(UpperCaseText("abz AZ 09 \x84\xE1"), "ABZ AZ 09 \x84\xE1");
  EXPECT_EQ(LowerCaseText("ABZ az 09 \x8E\x9A"), "abz az 09 \x8E\x9A");
  std::string name = "jOHN mc DONALD";
  ProperCaseName(name);
  EXPECT_EQ(name, "John Mc Donald");
  std::string empty;
  ProperCaseName(empty);
  EXPECT_EQ(empty, "");
}

// The limit of 40 in PadRight counts the added blanks, not the whole result: "abc" at width 60
// comes back 43 characters long.
TEST(TextUtils, ZeroPadAndPadRight) {
  EXPECT_EQ(ZeroPadNumber(7, 2), "07");
  EXPECT_EQ(ZeroPadNumber(123, 2), "123");
  EXPECT_EQ(ZeroPadNumber(0, 4), "0000");
  EXPECT_EQ(ZeroPadNumber(65535, 0), "65535");
  EXPECT_EQ(BlankPadNumber(45, 4), "  45");
  EXPECT_EQ(BlankPadNumber(28800, 5), "28800");
  EXPECT_EQ(BlankPadNumber(1234, 3), "1234");
  EXPECT_EQ(PadRight("", 60), std::string(40, ' '));
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
  EXPECT_EQ(PadRight("ab", 5), "ab   ");
  EXPECT_EQ(PadRight("abc", 60), "abc" + std::string(40, ' '));
}

TEST(TextUtils, AddBackslashUsesThePathsOwnSeparator) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "\\"},
      {"C:\\RA", "C:\\RA\\"},
      {"C:\\RA\\", "C:\\RA\\"},
      {"/srv/bbs", "/srv/bbs/"},
      {"/srv/bbs/", "/srv/bbs/"},
      {"a/b\\c", "a/b\\c\\"},
      {"WORK", "WORK\\"},
  };
  // Each case is copied because AddBackslash edits its argument in place.
  for (auto c : cases) {
    AddBackslash(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(TextUtils, DirectoryOfKeepsTheSpelling) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  char buf[4096];
  // The expected folder is asked from the system after the change of directory, since getcwd
  // resolves symbolic links and may spell the folder differently from dir.path().
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  std::string current = std::string(buf) + "/";
  EXPECT_EQ(DirectoryOf("file.txt"), current);
  EXPECT_EQ(DirectoryOf("sub\\file.txt"), "sub\\");
  EXPECT_EQ(DirectoryOf("C:\\Ra\\Config.ra"), "C:\\Ra\\");
  EXPECT_EQ(DirectoryOf("/srv/Bbs/kivo"), "/srv/Bbs/");
  EXPECT_TRUE(SamePathText(DirectoryOf("c:\\ra\\x"), "C:/RA/"));
  EXPECT_FALSE(SamePathText("C:\\RA\\", "C:\\RB\\"));
}

// 12-31-94 is the edge case for splitting: 35340 / 372 is exactly 95 with nothing left over, so a
// plain division would give the next year and day 0.
TEST(DayNumber, KnownDates) {
  struct Case {
    int year, month, day;
    DayNumber number;
    const char* text;
  } cases[] = {
      {1994, 1, 1, 34969, "01-01-94"},
      {1994, 12, 31, 35340, "12-31-94"},  // equals 95 * 372
      {1994, 3, 31, 35061, "03-31-94"},
      {1999, 12, 31, 99 * 372 + 11 * 31 + 31, "12-31-99"},
      {2000, 1, 1, 100 * 372 + 1, "01-01-00"},
      {2026, 12, 20, 126 * 372 + 11 * 31 + 20, "12-20-26"},
  };
  for (const auto& c : cases) {
    // The clock stands on the case's own date, so the two-digit year has to resolve to that same
    // year.
    FakeClock clock({c.year, c.month, c.day, 12, 0, 0});
    EXPECT_EQ(TodayDayNumber(clock), c.number) << c.text;
    EXPECT_EQ(DayNumberToText(c.number), c.text);
    DayNumber read = 0;
    ASSERT_TRUE(DayNumberFromText(c.text, read, clock)) << c.text;
    EXPECT_EQ(read, c.number) << c.text;
  }
}

// Today is the last day of 2026, so 26 still means this year and may equal today, while 27 falls
// back a whole century to 1927.
TEST(DayNumber, TwoDigitYearsResolveToTheLatestYearNotLaterThanNow) {
  FakeClock clock({2026, 12, 31, 8, 0, 0});
  DayNumber today = TodayDayNumber(clock);
  struct Case {
    const char* text;
    int year;
  } cases[] = {
      {"01-01-05", 2005}, {"06-15-75", 1975}, {"12-31-26", 2026},
      {"01-01-27", 1927}, {"01-01-00", 2000}, {"12-31-99", 1999},
  };
  for (const auto& c : cases) {
    DayNumber n = 0;
    ASSERT_TRUE(DayNumberFromText(c.text, n, clock)) << c.text;
    int month = (c.text[0] - '0') * 10 + (c.text[1] - '0');
    int day = (c.text[3] - '0') * 10 + (c.text[4] - '0');
    EXPECT_EQ(n, MakeDayNumber(c.year, month, day)) << c.text;
    EXPECT_LE(n, today) << c.text;
    EXPECT_EQ(DayNumberToText(n), c.text);
  }
  // A recent download date and an old birth date both order right against today.
  DayNumber lastDownload = 0;
  DayNumber birth = 0;
  ASSERT_TRUE(DayNumberFromText("11-30-26", lastDownload, clock));
  ASSERT_TRUE(DayNumberFromText("03-04-62", birth, clock));
  EXPECT_LT(birth, lastDownload);
  EXPECT_LT(lastDownload, today);
  // In 1994 a year 95 has no room before 1900 and is read as 1995.
  DayNumber n = 0;
  ASSERT_TRUE(DayNumberFromText("01-01-95", n, 1994));
  EXPECT_EQ(n, MakeDayNumber(1995, 1, 1));
}

// The value 777 shows whether a failed parse wrote anything. In "1/-1/-94" the month columns hold
// "1/", which must not pass as the number 1.
TEST(DayNumber, TextThatIsNotADateLeavesTheResult) {
  FakeClock clock;
  for (const char* text : {"ab-01-94", "01-xx-94", "01-01-9x", "01-01", "", "1/-1/-94"}) {
    DayNumber n = 777;
    EXPECT_FALSE(DayNumberFromText(text, n, clock)) << text;
    EXPECT_EQ(n, 777) << text;
  }
  DayNumber n = 0;
  EXPECT_TRUE(DayNumberFromText("12/31/94", n, clock));  // separators are not examined
  EXPECT_EQ(n, 35340);
}

// 12:34:56 is 43200 + 2040 + 56 = 45296 seconds. HoursMinutesText drops left-over seconds, so 3725
// gives "01:02", and it does not wrap at 24 hours.
TEST(TimeText, SecondsMinutesAndHoursMinutes) {
  FakeClock clock({1994, 6, 1, 12, 34, 56});
  EXPECT_EQ(SecondsSinceMidnight(clock), 45296);
  EXPECT_EQ(CurrentMinute(clock), 34);
  std::string text = "untouched";
  EXPECT_TRUE(HoursMinutesText(3725, text));
  EXPECT_EQ(text, "01:02");
  EXPECT_TRUE(HoursMinutesText(0, text));
  EXPECT_EQ(text, "00:00");
  EXPECT_TRUE(HoursMinutesText(100 * 3600 + 59, text));
  EXPECT_EQ(text, "100:00");
  text = "untouched";
  EXPECT_FALSE(HoursMinutesText(-1, text));
  EXPECT_EQ(text, "untouched");
}

}  // namespace
}  // namespace kivo
