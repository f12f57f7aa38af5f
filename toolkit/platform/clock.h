// Every clock reading and every wait of the door goes through a Clock, so that tests can move
// time by hand: idle warnings, time limits, countdowns and the open retries run instantly there.
#pragma once

#include <cstdint>

struct pollfd;  // <poll.h>

namespace kivo {

struct LocalTime {
  int year = 1994;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int weekday = 0;  // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time.
  virtual LocalTime Now() = 0;
  // A steady millisecond counter for measuring waits.
  virtual std::int64_t MonotonicMs() = 0;
  // Waits ms milliseconds (a fake clock only moves its time on).
  virtual void SleepMs(int ms) = 0;
  // Waits up to ms milliseconds for one of the descriptors to be ready (poll(2) events), and
  // returns how many are; 0 when the time ran out. Without descriptors it waits the whole time.
  virtual int WaitReady(pollfd* fds, int count, int ms);
};

// The host's clock: localtime_r and a steady clock.
class RealClock : public Clock {
 public:
  LocalTime Now() override;
  std::int64_t MonotonicMs() override;
  void SleepMs(int ms) override;
};

// A clock that stands still until told to move; SleepMs moves it by the time asked for.
class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalTime start = {});
  LocalTime Now() override;
  std::int64_t MonotonicMs() override { return ms_; }
  void SleepMs(int ms) override { Advance(ms); }
  // Looks at the descriptors without waiting; when none is ready the time moves on by ms.
  int WaitReady(pollfd* fds, int count, int ms) override;

  void Advance(std::int64_t ms) { ms_ += ms; }
  // Sets the wall clock; the steady counter keeps running on.
  void Set(LocalTime t);

 private:
  std::int64_t startEpochMs_;
  std::int64_t ms_ = 0;
};

// The clock the programs use unless a test hands in another.
Clock& SystemClock();

}  // namespace kivo
