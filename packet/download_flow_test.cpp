#include "packet/download_flow.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_context.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/terminate.h"

namespace kivo {
namespace {

class DownloadFlowTest : public ::testing::Test {
 protected:
  DownloadFlowTest() {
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
  // What the caller saw, without colour sequences and backspaces.
  std::string Sent() {
    const std::string& s = line.sent();
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
        i += 2;
        while (i < s.size() && !(s[i] >= '@' && s[i] <= '~')) ++i;
        continue;
      }
      if (s[i] != '\b') out += s[i];
    }
    return out;
  }

  FakeClock clock{LocalTime{2026, 12, 20, 10, 0, 30, 0, 0}};
  Toolkit tk{clock};
  MemoryLine line{clock};
  MemoryKeyboard keys{clock};
  DoorContext door{tk};
};

TEST_F(DownloadFlowTest, AutomaticLogoffStoppedWithS) {
  line.Type("s ");
  EXPECT_EQ(Run([&] { AutomaticLogoff(door); }), -1);
  EXPECT_NE(Sent().find("Press (S)top, (L)ogoff or wait to logoff in  9"), std::string::npos);
  EXPECT_NE(Sent().find("Logoff aborted"), std::string::npos);
  EXPECT_TRUE(line.carrier);
}

TEST_F(DownloadFlowTest, AutomaticLogoffEndsTheCall) {
  // L logs off at once; without a key the countdown runs out after nine seconds.
  for (const char* typed : {"L", ""}) {
    SCOPED_TRACE(typed);
    line.TakeSent();
    line.Type(typed);
    const std::int64_t start = clock.MonotonicMs();
    EXPECT_EQ(Run([&] { AutomaticLogoff(door); }), 0);
    EXPECT_EQ(Sent().find("Logoff aborted"), std::string::npos);
    const std::int64_t took = clock.MonotonicMs() - start;
    if (*typed == 'L') {
      EXPECT_EQ(Sent().find("8"), std::string::npos);  // gone before the next second
    } else {
      EXPECT_GE(took, 9000);
      EXPECT_NE(Sent().find("987654321"), std::string::npos);
    }
  }
}

TEST(DownloadStatusText, NewAndPacked) {
  ScanCounters c;
  c.total.newCount = 1234;
  c.total.packed = 56;
  EXPECT_EQ(DownloadStatusText(c),
            " 1234\xF9"
            "56");
  c.total.newCount = 65535;
  c.total.packed = 65535;
  EXPECT_EQ(DownloadStatusText(c),
            "65535\xF9"
            "65535");
}

TEST(SelectionLetters, TypeThenFlags) {
  EXPECT_EQ(SelectionLetters(0x04), "a....");
  EXPECT_EQ(SelectionLetters(0x01 | 0x02), "g....");  // the first type bit wins
  EXPECT_EQ(SelectionLetters(0xC0), "c...n");
  EXPECT_EQ(SelectionLetters(0x3A), "pwkf.");
  EXPECT_EQ(SelectionLetters(0), ".....");
}

}  // namespace
}  // namespace kivo
