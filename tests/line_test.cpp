// The console on the real line: a small door runs in a pseudo-terminal as a board would start
// it, with the caller on the other side.
#include <gtest/gtest.h>

#include <string>

#include "tests/testing/kivo_run.h"

namespace {

using kivo::testing::Match;
using kivo::testing::PtyRun;

constexpr int kCarrierLost = 1001 & 0xFF;

TEST(LineTest, BytesSentArriveKeysTypedArriveAndHangingUpEndsWith1001) {
  PtyRun door("linecheck", {"remote"}, "", {}, Match::kRaw);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.ReadUntil("READY\n\r")) << door.seen();
  // The banner and status line are the sysop's: the caller gets the door's bytes only.
  EXPECT_EQ(door.seen().find("VANTOR"), std::string::npos);
  EXPECT_EQ(door.seen(), "READY\n\r");
  door.Type("a");
  ASSERT_TRUE(door.ReadUntil("KEY a\n\r")) << door.seen();
  door.Type("\x03\r");  // raw: Ctrl-C is an ordinary key
  ASSERT_TRUE(door.ReadUntil("KEY \x03\n\rKEY \r\n\r")) << door.seen();
  door.HangUp();
  EXPECT_EQ(door.Wait(), kCarrierLost);
}

TEST(LineTest, QuitEndsNormally) {
  PtyRun door("linecheck", {"remote"}, "", {}, Match::kRaw);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.ReadUntil("READY\n\r"));
  door.Type("q");
  ASSERT_TRUE(door.ReadUntil("BYE\n\r"));
  EXPECT_EQ(door.Wait(), 0);
}

TEST(LineTest, LocalCallMirrorsOnItsTerminalAndEndsWhenItCloses) {
  PtyRun door("linecheck", {"local"}, "", {}, Match::kRaw);
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.ReadUntil("READY")) << door.seen();
  EXPECT_NE(door.seen().find("VANTOR"), std::string::npos);  // the banner on the sysop's screen
  door.Type("z");
  ASSERT_TRUE(door.ReadUntil("KEY")) << door.seen();
  door.HangUp();
  EXPECT_EQ(door.Wait(), kCarrierLost);
}

}  // namespace
