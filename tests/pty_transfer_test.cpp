// Transfers on the line most Linux boards give a door: its standard input and output on a
// pseudo-terminal. The caller's rz and sz run at the far end, as a caller's terminal program
// runs them (PtyRun::RunRelayed), so whatever goes wrong is the door's side. Each download must
// end with the caller seeing "Download successful" and the pause, each upload with the posted
// reply and the pause, round after round: the transfer program's last bytes are never thrown
// away by its own flush of the line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/testing/board_builder.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Exists;
using kivo::testing::Match;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::ReplyMessageFile;
using kivo::testing::TestReply;
using kivo::testing::WriteFile;

constexpr int kRounds = 4;

int Shell(const std::string& command) {
  return std::system(command.c_str());
}

kivo::testing::BoardBuilder PtyBoard() {
  kivo::testing::BoardBuilder b;
  b.Board().Set("name", "Pty Test BBS").Set("sysop", "Sam Sysop").Set("address", "2:280/1");
  b.Door().Set("bbsId", "PTYT").Set("logLevel", "E").Set("showTitleScreen", "off");
  b.HudsonArea(1, "General chat");
  b.Message(1, "Sam Sysop", "Anna Berg", "Welcome", {"Welcome to the board."});
  b.Caller().Set("name", "Anna Berg").Set("security", "100").Set("record", "0");
  b.Caller().Add("select", "1 a");
  b.Remote(2400);
  return b;
}

class PtyTransferTest : public kivo::testing::SampleBoardTest {
 protected:
  void FreshBoard() {
    fs::remove_all(dir / "board");
    WriteBoard(PtyBoard());
  }
  std::string Log() const { return ReadFile(door + "/KIVO.LOG"); }
};

TEST_F(PtyTransferTest, EveryDownloadReachesItsEnd) {
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FreshBoard();
    PtyRun run("kivo", {"-D"}, node, env, Match::kPlainWithoutBlanks);
    ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
    run.Type("Y");
    ASSERT_TRUE(run.ReadUntil("Logoff after download?")) << run.shown();
    run.Type("N");
    ASSERT_TRUE(run.ReadUntil("Start receiving PTYT.QWK using Zmodem, or press CTRL-X to abort"))
        << run.shown();
    const std::string received = dir / "received";
    fs::remove_all(received);
    fs::create_directories(received);
    run.Mark();
    ASSERT_EQ(run.RunRelayed(received, {"rz", "-b", "-q"}), 0);
    ASSERT_TRUE(run.ReadUntil("Download successful")) << run.shown();
    ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
    run.Type(" ");
    ASSERT_EQ(run.Wait(), 0) << run.shown();
    EXPECT_TRUE(Exists(received + "/PTYT.QWK"));
    EXPECT_EQ(Shell("unzip -tqq " + received + "/PTYT.QWK"), 0);
  }
}

TEST_F(PtyTransferTest, EveryUploadReachesItsEnd) {
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FreshBoard();
    const std::string caller = dir / "caller";
    fs::remove_all(caller);
    fs::create_directories(caller);
    TestReply reply;
    reply.subject = "Round " + std::to_string(round);
    reply.text = "A reply sent from the far end.\n";
    WriteFile(caller + "/PTYT.MSG", ReplyMessageFile("PTYT", {reply}));
    ASSERT_EQ(Shell("cd " + caller + " && zip -q PTYT.REP PTYT.MSG"), 0);

    PtyRun run("kivo", {"-U"}, node, env, Match::kPlainWithoutBlanks);
    ASSERT_TRUE(run.ReadUntil("Start sending PTYT.REP using Zmodem, or press CTRL-X to abort"))
        << run.shown();
    run.Mark();
    ASSERT_EQ(run.RunRelayed(caller, {"sz", "-b", "-q", "PTYT.REP"}), 0);
    ASSERT_TRUE(run.ReadUntil("File transfer completed")) << run.shown();
    // Two pauses: after the transfer and after the upload table.
    for (int pause = 0; pause < 2; ++pause) {
      ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
      run.Mark();
      run.Type(" ");
    }
    ASSERT_EQ(run.Wait(), 0) << run.shown();
    EXPECT_NE(Log().find("Posted 1 messages"), std::string::npos) << Log();
  }
}

}  // namespace
