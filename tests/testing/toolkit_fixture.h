// The toolkit of a unit test: a fake clock at 10:00:30 on 20 December 2026, an in-memory line
// and keyboard, and a remote caller at 2400 bps on the first port, with 400 KB of free memory
// to show. Fixtures derive from it and set what their tests need beyond that.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "toolkit/platform/clock.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

namespace kivo::testing {

class ToolkitFixture : public ::testing::Test {
 protected:
  ToolkitFixture() {
    tk.line = &line;
    tk.keyboard = &keys;
    tk.call.baud = 2400;
    tk.call.port = 0;
    tk.console.freeMemoryKb = [] { return 400u; };
  }

  // Runs body as the door would; the exit code, or -1 when the body returned.
  int Run(const std::function<void()>& body) {
    bool returned = false;
    const int code = RunDoor(tk, [&] {
      body();
      returned = true;
    });
    return returned ? -1 : code;
  }

  FakeClock clock{LocalTime{2026, 12, 20, 10, 0, 30, 0, 0}};
  Toolkit tk{clock};
  MemoryLine line{clock};
  MemoryKeyboard keys{clock};
};

}  // namespace kivo::testing
