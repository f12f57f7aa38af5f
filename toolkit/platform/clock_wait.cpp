// The clock's waits on descriptors: the real clock waits in poll(2); the fake clock only looks
// and moves its time on, so that a test never sleeps.
#include <poll.h>

#include <cerrno>

#include "toolkit/platform/clock.h"

namespace kivo {

int Clock::WaitReady(pollfd* fds, int count, int ms) {
  if (count <= 0 || fds == nullptr) {
    SleepMs(ms);
    return 0;
  }
  int n = ::poll(fds, static_cast<nfds_t>(count), ms < 0 ? 0 : ms);
  if (n < 0) return errno == EINTR ? 0 : -1;
  return n;
}

int FakeClock::WaitReady(pollfd* fds, int count, int ms) {
  int n = 0;
  if (count > 0 && fds != nullptr) {
    n = ::poll(fds, static_cast<nfds_t>(count), 0);
    if (n < 0) n = 0;
  }
  if (n == 0 && ms > 0) Advance(ms);
  return n;
}

}  // namespace kivo
