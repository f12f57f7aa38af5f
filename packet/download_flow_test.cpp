#include "packet/download_flow.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_context.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/toolkit_fixture.h"

namespace kivo {
namespace {

class DownloadFlowTest : public testing::ToolkitFixture {
 protected:
  // What the caller saw, without colour sequences and backspaces.
  std::string Sent() {
    std::string out = testing::Plain(line.sent());
    std::erase(out, '\b');
    return out;
  }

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
  c.total.newCount = 100000;  // counts above 16 bits stay exact
  c.total.packed = 99999;
  EXPECT_EQ(DownloadStatusText(c),
            "100000\xF9"
            "99999");
}

}  // namespace
}  // namespace kivo
