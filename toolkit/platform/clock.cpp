/*
 * Supplies wall-clock time and a separate counter for waits, from the host or from a clock moved
 * by hand. Both clocks build their fields through FromEpochMs; the fake one adds its counter to a
 * start time, so a wait moves its wall time too.
 */
#include "toolkit/platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace kivo {

namespace {

LocalTime FromEpochMs(std::int64_t ms, bool local) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  if (local) {
    localtime_r(&secs, &tm);
  } else {
    gmtime_r(&secs, &tm);
  }
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  // What is left of the second, cut down to hundredths: 1234 ms gives second 1 and 234 / 10 = 23.
  t.hundredths = static_cast<int>((ms % 1000) / 10);
  t.weekday = tm.tm_wday;
  return t;
}

std::int64_t ToEpochMs(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // timegm undoes the gmtime_r branch above. The weekday is not read, as FromEpochMs derives it
  // from the date.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + t.hundredths * 10;
}

}  // namespace

LocalTime RealClock::Now() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return FromEpochMs(ms, true);
}

std::int64_t RealClock::MonotonicMs() {
  auto now = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

void RealClock::SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The fake clock keeps its time as if it were UTC, so that tests see exactly the fields they set.
FakeClock::FakeClock(LocalTime start) : startEpochMs_(ToEpochMs(start)) {}

LocalTime FakeClock::Now() { return FromEpochMs(startEpochMs_ + ms_, false); }

void FakeClock::Set(LocalTime t) {
  // Now adds ms_ back, so with ms_ at 5000 the start is put 5 seconds before t.
  startEpochMs_ = ToEpochMs(t) - ms_;
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace kivo
