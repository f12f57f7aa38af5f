// The start-of-call forms of the area file and the Hudson base: the log line of a good start,
// and the messages and the end of the call when a file cannot be opened.
#include <gtest/gtest.h>

#include "msgbase/area_config.h"
#include "msgbase/hudson_base.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/platform/line.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Gives each test its own fake clock, in-memory line and temporary directory, which serves both as
// the board directory and as the place of the log.
class StartOfCallTest : public ::testing::Test {
 protected:
  StartOfCallTest() : tk(clock), line(clock) {
    tk.line = &line;
    tk.call.baud = 2400;
    tk.call.port = 0;
    tk.log.path = dir / "KIVO.LOG";
    tk.log.level = 'E';
    board = dir.path() + "/";
    // The hook ignores the exit code and does nothing.
    tk.settings.exitHook = [](int) {};
  }

  // Must stay declared before tk and line, which are both constructed from it.
  FakeClock clock;
  Toolkit tk;
  MemoryLine line;
  testing::TempDir dir;
  std::string board;
};

TEST_F(StartOfCallTest, AreasAreCountedInTheLog) {
  // The records are all zero bytes, so the expected 23 follows from the file's size, not from area
  // names.
  WriteFile(board + "MESSAGES.RA", std::string(23 * kAreaRecordSize, '\0'));
  AreaConfig areas;
  int code = RunDoor(tk, [&] { LoadAreaConfiguration(tk, board, areas); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(areas.areaCount, 23);
  std::string log = ReadFile(dir / "KIVO.LOG");
  EXPECT_NE(log.find("23 areas initialized\r\n"), std::string::npos) << log;
}

TEST_F(StartOfCallTest, MissingFilesEndTheCallWithTheirMessages) {
  struct Case {
    std::function<void()> open;
    std::string toCaller, logged;
  };
  AreaConfig areas;
  HudsonBase base;
  // No file has been written to the directory, so both opens must fail.
  Case cases[] = {
      {[&] { LoadAreaConfiguration(tk, board, areas); },
       " <!> Could not open the message configuration, please inform the Sysop.",
       "<!> Could not open " + board + "MESSAGES.RA"},
      {[&] { OpenHudsonBase(tk, board, base); },
       " <!> Could not open the message base, please inform the Sysop.",
       "<!> Could not open the hudson message base"},
  };
  for (const auto& c : cases) {
    // Stays false only if open() leaves the lambda without returning normally, which is how the
    // end of the call shows.
    bool after = false;
    std::int64_t start = clock.MonotonicMs();
    RunDoor(tk, [&] {
      c.open();
      after = true;
    });
    EXPECT_FALSE(after) << c.logged;
    EXPECT_NE(line.TakeSent().find(c.toCaller), std::string::npos) << c.logged;
    EXPECT_NE(ReadFile(dir / "KIVO.LOG").find(c.logged + "\r\n"), std::string::npos) << c.logged;
    // At least three seconds must pass on the fake clock between the start and the end of the
    // failed call.
    EXPECT_GE(clock.MonotonicMs() - start, 3000);
  }
  EXPECT_FALSE(base.IsOpen());
}

}  // namespace
}  // namespace kivo
