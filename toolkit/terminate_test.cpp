/*
 * Checks that the exit code, the end hook and the fault reporter behave as RunDoor promises, using
 * a fake clock and a bare Toolkit.
 */
#include "toolkit/terminate.h"

#include <gtest/gtest.h>

#include "toolkit/toolkit.h"

namespace kivo {
namespace {

TEST(TerminateDoor, WithoutHookEndsWithTheCode) {
  FakeClock clock;
  Toolkit tk(clock);
  int code = RunDoor(tk, [&] { TerminateDoor(tk, 1005); });
  EXPECT_EQ(code, 1005);
  EXPECT_EQ(code & 0xFF, 1005 & 0xFF);
}

TEST(TerminateDoor, HookRunsOnceAndNeverReturnsToTheCaller) {
  FakeClock clock;
  Toolkit tk(clock);
  int hookRuns = 0;
  bool returned = false;
  tk.settings.exitHook = [&](int code) {
    ++hookRuns;
    EXPECT_EQ(code, 1001);
    // The hook was handed 1001, but this second code is the one RunDoor returns. The hook was
    // cleared before it ran, so it is not entered again.
    TerminateDoor(tk, 1009);  // a fault inside the end procedure ends at once
  };
  int code = RunDoor(tk, [&] {
    TerminateDoor(tk, 1001);
    returned = true;
  });
  EXPECT_FALSE(returned);
  EXPECT_EQ(hookRuns, 1);
  EXPECT_EQ(code, 1009);
}

TEST(TerminateDoor, IoFaultReachesTheReporter) {
  FakeClock clock;
  Toolkit tk(clock);
  int seen = 0;
  int code = RunDoor(tk, [] { RaiseIoFault(faultcode::kWriteError); },
                     [&](int c, std::uintptr_t address) {
                       seen = c;
                       // A fault raised through RaiseIoFault carries a real address; 0 is used for
                       // other exceptions.
                       EXPECT_NE(address, 0u);
                     });
  EXPECT_EQ(seen, 101);
  EXPECT_EQ(code, 101);
}

}  // namespace
}  // namespace kivo
