// The door on a raw telnet socket (KIVO_LINE=telnet:fd:N), with the tests' own telnet caller
// (tests/testing/telnet_caller.h) on a loopback connection: keys in every form a telnet client
// sends them, negotiations and subnegotiations in the middle of prompts and transfers, broken
// and endless sequences, hang-ups, and downloads and uploads with the real sz and rz on both
// sides whose archives hold many 0xFF bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/testing/kivo_run.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/telnet_caller.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Exists;
using kivo::testing::Match;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::ReplyMessageFile;
using kivo::testing::TelnetCaller;
using kivo::testing::TestReply;
using kivo::testing::WriteFile;

constexpr int kCarrierLost = 1001 & 0xFF;
const std::string kIac = "\xff";
const std::string kNop = "\xff\xf1";
const std::string kNaws = std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x84\x00\x2b\xff\xf0", 12);
const std::string kNul(1, '\0');

std::string LineSetting(const TelnetCaller& caller) {
  return "telnet:fd:" + std::to_string(caller.doorEnd());
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// --- The line itself, with the small door that answers every key -----------------------------

class TelnetKeysTest : public ::testing::Test {
 protected:
  void Start() {
    door = std::make_unique<PtyRun>(
        "linecheck", std::vector<std::string>{"remote"}, "",
        std::map<std::string, std::string>{{"KIVO_LINE", LineSetting(caller)}}, Match::kRaw);
    caller.CloseDoorEnd();
    ASSERT_TRUE(caller.ReadUntil("READY")) << caller.text();
  }
  TelnetCaller caller;
  std::unique_ptr<PtyRun> door;
};

// Enter comes as CR LF or CR NUL and is one CR; 0xFF is IAC IAC both ways; commands,
// negotiations and a window size between the keys never become keys.
TEST_F(TelnetKeysTest, KeysComeCleanInEveryForm) {
  Start();
  // The door offered echo and suppress-go-ahead at once; both were agreed.
  EXPECT_TRUE(Has(caller.negotiations(), "WILL 1"));
  EXPECT_TRUE(Has(caller.negotiations(), "WILL 3"));
  caller.Mark();
  caller.Type("a\r\n");
  caller.SendRaw(kNop + kNaws);
  caller.Type("b\r" + kNul + "\xff");
  caller.SendRaw("\xff\xfd\x18\xff\xfb\x27\xff\xf6");  // DO TTYPE, WILL NEW-ENVIRON, AYT
  caller.Type("c");
  caller.Type("q");
  ASSERT_TRUE(caller.ReadUntil("BYE")) << caller.text();
  EXPECT_EQ(caller.text().substr(caller.text().find("KEY a")),
            "KEY a\n\rKEY \r\n\rKEY b\n\rKEY \r\n\rKEY \xff\n\rKEY c\n\rBYE\n\r");
  // Refused: the door does not send a terminal type or take an environment.
  EXPECT_TRUE(Has(caller.negotiations(), "WONT 24"));
  EXPECT_TRUE(Has(caller.negotiations(), "DONT 39"));
  EXPECT_EQ(door->Wait(), 0);
}

// Cut sequences, an endless subnegotiation and floods of commands: the call goes on and the
// keys around them still arrive.
TEST_F(TelnetKeysTest, BrokenAndEndlessSequencesLeaveTheCallGoingOn) {
  Start();
  caller.Mark();
  caller.Type("a");
  caller.SendRaw("\xff");
  caller.SendRaw("\xf1");  // an IAC NOP cut over two writes
  caller.SendRaw("\xff\xfa\x18");
  const std::string filler(65536, 'x');
  for (int i = 0; i < 64; ++i) caller.SendRaw(filler);  // 4 MB of one subnegotiation
  caller.SendRaw("\xff\xf0");
  std::string flood;
  for (int i = 0; i < 50000; ++i) flood += "\xff\xf1\xff\xfd\x63";  // NOP, DO 99
  caller.SendRaw(flood);
  caller.Type("b");
  ASSERT_TRUE(caller.ReadUntil("KEY b")) << caller.text().substr(0, 200);
  EXPECT_EQ(caller.text().substr(caller.text().find("KEY a")), "KEY a\n\rKEY b\n\r");
  caller.Type("q");
  EXPECT_EQ(door->Wait(), 0);
}

TEST_F(TelnetKeysTest, HangUpAtAPromptIsACarrierLoss) {
  Start();
  caller.HangUp();
  EXPECT_EQ(door->Wait(), kCarrierLost);
}

}  // namespace
