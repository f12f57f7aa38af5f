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

#include "tests/testing/board_builder.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/telnet_caller.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::BoardBuilder;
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

// --- Transfers through the telnet layer, with kivo on a sample board ---------------------------

// The sender and receiver as configured, keeping a copy of what they sent or received for the
// comparison (the door removes its work directory at the end).
constexpr const char* kSender = R"sh(cp "$1" "$(dirname "$0")/sent.qwk"
exec sz -b -q "$1"
)sh";
constexpr const char* kReceiver = R"sh(rz -b -q
status=$?
for f in *.REP; do cp "$f" "$(dirname "$0")/received.rep"; done
exit $status
)sh";

std::size_t CountFf(const std::string& bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\xff'));
}

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

class TelnetTransferTest : public kivo::testing::SampleBoardTest {
 protected:
  // A board whose packets are stored, not compressed, so that the message full of 0xFF bytes
  // reaches the line as it is.
  void MakeBoard() {
    const std::string sender = dir / "send.sh";
    const std::string receiver = dir / "receive.sh";
    WriteFile(sender, kSender);
    WriteFile(receiver, kReceiver);
    chmod(sender.c_str(), 0755);
    chmod(receiver.c_str(), 0755);
    BoardBuilder board;
    board.Board()
        .Set("name", "Telnet Test BBS")
        .Set("sysop", "Sam Sysop")
        .Set("address", "2:280/1");
    board.Door()
        .Set("bbsId", "TLNT")
        .Set("logLevel", "E")
        .Set("showTitleScreen", "off")
        .Set("packCommands[3]", "zip -0 -q -j -MM *F *")
        .Set("sendCommands[3]", sender + " *F")
        .Set("receiveCommands[3]", receiver);
    board.HudsonArea(1, "General chat");
    std::vector<std::string> text;
    for (int i = 0; i < 300; ++i) text.push_back(std::string(70, '\xff'));
    board.Message(1, "Sam Sysop", "Anna Berg", "All ones", text);
    board.Caller()
        .Set("name", "Anna Berg")
        .Set("security", "100")
        .Set("record", "0")
        .Add("select", "1 a");
    board.Remote(38400);
    WriteBoard(board);
  }

  std::unique_ptr<PtyRun> StartDoor(TelnetCaller& caller, const std::string& mode) {
    auto env2 = env;
    env2["KIVO_LINE"] = LineSetting(caller);
    auto run = std::make_unique<PtyRun>("kivo", std::vector<std::string>{mode}, node, env2);
    caller.CloseDoorEnd();
    return run;
  }

  // Up to the download's start; false when the door did not get there.
  bool UpToTheDownload(TelnetCaller& caller) {
    if (!caller.ReadUntil("Do you wish to receive this packet?")) return false;
    caller.Type("Y");
    if (!caller.ReadUntil("Logoff after download?")) return false;
    caller.Type("N\r\n");  // Enter sent as CR LF after the key: neither byte answers anything
    if (!caller.ReadUntil("Start receiving TLNT.QWK using Zmodem")) return false;
    caller.Mark();
    return true;
  }

  // Packs a reply packet with a member full of 0xFF bytes beside the replies; its path.
  std::string MakeReplyPacket() {
    const std::string from = dir / "caller";
    fs::create_directories(from);
    TestReply reply;
    reply.subject = "Through telnet";
    reply.text = "A reply sent through the telnet line.\n";
    WriteFile(from + "/TLNT.MSG", ReplyMessageFile("TLNT", {reply}));
    WriteFile(from + "/ONES.BIN", std::string(100000, '\xff'));
    EXPECT_EQ(Shell("cd " + from + " && zip -0 -q TLNT.REP TLNT.MSG ONES.BIN"), 0);
    return from + "/TLNT.REP";
  }

  std::string Log() const { return ReadFile(door + "/KIVO.LOG"); }
};

// Negotiations of every kind in the middle of the transfer: a window size, a NOP, an option the
// door refuses.
const std::string kMidTransfer = kNop + kNaws + "\xff\xfd\x63";

struct DownloadCase {
  const char* name;
  bool agreeBinary;
  std::string during;
};

// ctest lists a case by its name.
void PrintTo(const DownloadCase& c, std::ostream* os) {
  *os << c.name;
}

class TelnetDownloadTest : public TelnetTransferTest,
                           public ::testing::WithParamInterface<DownloadCase> {};

// The packet arrives equal byte for byte, its many 0xFF bytes included; then the caller sees
// the end of the download and the door's pause. A caller that refuses BINARY gets it under the
// network terminal's rules (CR NUL both ways), which ZMODEM passes.
TEST_P(TelnetDownloadTest, PacketArrivesWhole) {
  const DownloadCase& c = GetParam();
  MakeBoard();
  TelnetCaller caller(TelnetCaller::Options{c.agreeBinary});
  auto run = StartDoor(caller, "-D");
  ASSERT_TRUE(UpToTheDownload(caller)) << caller.text();
  const std::string received = dir / "received";
  fs::create_directories(received);
  EXPECT_EQ(caller.Run(received, {"rz", "-b", "-q"}, c.during, 20), 0);
  EXPECT_TRUE(Has(caller.negotiations(), "WILL 0"));
  EXPECT_TRUE(Has(caller.negotiations(), "DO 0"));
  ASSERT_TRUE(caller.ReadUntil("Download successful")) << caller.text();
  ASSERT_TRUE(caller.ReadUntil("Press space to continue")) << caller.text();
  caller.Type(" ");
  EXPECT_EQ(run->Wait(), 0);
  const std::string sent = ReadFile(dir / "sent.qwk");
  EXPECT_GT(CountFf(sent), 20000u);
  EXPECT_TRUE(ReadFile(received + "/TLNT.QWK") == sent) << "the packet differs";
  // Both directions back out of BINARY after the transfer.
  EXPECT_FALSE(caller.doorSendsBinary());
  EXPECT_FALSE(caller.callerSendsBinary());
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetDownloadTest,
                         ::testing::Values(DownloadCase{"Binary", true, ""},
                                           DownloadCase{"NegotiationsMidTransfer", true,
                                                        kMidTransfer},
                                           DownloadCase{"CallerRefusesBinary", false, ""}),
                         [](const ::testing::TestParamInfo<DownloadCase>& info) {
                           return std::string(info.param.name);
                         });

// The reply packet arrives equal byte for byte with a window size and other negotiations in
// its middle, and its reply is posted once.
TEST_F(TelnetTransferTest, UploadArrivesWholeAndIsPostedOnce) {
  MakeBoard();
  const std::string packet = MakeReplyPacket();
  // The caller's sz on a socket pair: on a terminal of the caller's own, sz's closing flush can
  // throw its last "OO" away before the caller's program reads it, and the door's rz then waits
  // 30 seconds for it (the caller's side; the door cannot tell).
  TelnetCaller::Options options;
  options.programOnPty = false;
  TelnetCaller caller(options);
  auto run = StartDoor(caller, "-U");
  ASSERT_TRUE(caller.ReadUntil("Start sending TLNT.REP using Zmodem")) << caller.text();
  caller.Mark();
  EXPECT_EQ(caller.Run(dir / "caller", {"sz", "-b", "-q", "TLNT.REP"}, kMidTransfer, 30000), 0);
  for (int pause = 0; pause < 2; ++pause) {
    ASSERT_TRUE(caller.ReadUntil("Press space to continue")) << caller.text() << Log();
    caller.Mark();
    caller.Type(" ");
  }
  EXPECT_EQ(run->Wait(), 0);
  EXPECT_TRUE(ReadFile(dir / "received.rep") == ReadFile(packet)) << "the packet differs";
  EXPECT_NE(Log().find("Posted 1 messages"), std::string::npos) << Log();
}

// The caller hangs up in the middle of a transfer: the transfer program is ended, the call ends
// as on carrier loss within seconds, the pointers stay and nothing is posted.
TEST_F(TelnetTransferTest, HangUpMidTransfer) {
  MakeBoard();
  {
    TelnetCaller caller;
    auto run = StartDoor(caller, "-D");
    ASSERT_TRUE(UpToTheDownload(caller)) << caller.text();
    const std::string received = dir / "received";
    fs::create_directories(received);
    caller.RunAndHangUp(received, {"rz", "-b", "-q"}, 4096);
    EXPECT_EQ(run->Wait(), kCarrierLost);
    EXPECT_EQ(Log().find("Download successful"), std::string::npos) << Log();
  }
  {
    MakeReplyPacket();
    TelnetCaller caller;
    auto run = StartDoor(caller, "-U");
    ASSERT_TRUE(caller.ReadUntil("Start sending TLNT.REP using Zmodem")) << caller.text();
    caller.RunAndHangUp(dir / "caller", {"sz", "-b", "-q", "TLNT.REP"}, 30000);
    EXPECT_EQ(run->Wait(), kCarrierLost);
    EXPECT_EQ(Log().find("Posted"), std::string::npos) << Log();
  }
}

}  // namespace
