// The door as the boards on Linux start it: the tests' own board listens on a loopback port,
// takes the caller's connection, writes DOOR32.SYS in the form of each board (no DOOR.SYS, no
// EXITINFO.BBS) and starts the real kivo with the socket or on a relayed pseudo-terminal. The
// caller downloads the packet and uploads a reply packet with the real rz and sz on the
// connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/board_builder.h"
#include "tests/testing/door32_board.h"
#include "tests/testing/door_files.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Door32Board;
using kivo::testing::Door32Form;
using kivo::testing::Exists;
using kivo::testing::Match;
using kivo::testing::ReadFile;
using kivo::testing::TcpCaller;

class Door32Test : public kivo::testing::SampleBoardTest,
                   public ::testing::WithParamInterface<Door32Form> {
 public:
  // A board with one Hudson area of two new messages for the caller; the board's drop files
  // are taken away, DOOR32.SYS comes when the caller is answered.
  void SetUp() override {
    kivo::testing::BoardBuilder b;
    b.Board().Set("name", "Door32 Test BBS").Set("sysop", "Sam Sysop");
    b.Door().Set("bbsId", "DOOR32").Set("logLevel", "E").Set("showTitleScreen", "off");
    b.HudsonArea(1, "General chat");
    b.Message(1, "Sam Sysop", "All", "Welcome", {"Welcome to the board."});
    b.Message(1, "Mary Reader", "Anna Berg", "For you", {"A private word."});
    b.Caller().Set("name", "Anna Berg").Set("security", "100").Set("record", "0");
    b.Caller().Add("select", "1 a").Set("last-read", "1 0");
    b.Remote();
    WriteBoard(b);
    for (const char* f : {"DOOR.SYS", "EXITINFO.BBS", "DORINFO1.DEF"}) fs::remove(node + "/" + f);
    fs::create_directories(dir / "received");
  }

  // How the board names the drop file: Synchronet's %f, ENiGMA's {dropFilePath}, Mystic's
  // folder (%P), Maximus NG's path after the mode, Envy by starting the door in the node's
  // folder, and a socket door of Synchronet through KIVO_DROPFILE. All but Envy start the door
  // in its own directory.
  std::vector<std::string> Arguments(const Door32Form& form, const std::string& mode) {
    const std::string writer = form.writer;
    const std::string file = node + "/" + form.fileName;
    if (writer == "SynchronetStdio") return {mode, "--dropfile", file};
    if (writer == "Enigma") return {mode, "--dropfile=" + file};
    if (writer == "Mystic") return {mode, "--dropfile", node};
    if (writer == "MaximusNg") return {"--dropfile", file, mode};
    if (writer == "SynchronetSocket") env["KIVO_DROPFILE"] = node;
    return {mode};
  }
  std::string StartDir(const Door32Form& form) {
    return std::string(form.writer) == "Envy" ? node : door;
  }

  // The caller connects and the board starts the door for them in the mode: true when it runs.
  // door32 is what the board wrote.
  bool Call(const std::string& mode) {
    const Door32Form& form = GetParam();
    if (!caller.Connect(board.port())) return false;
    if (!board.Answer(form, {}, node, "kivo", Arguments(form, mode), StartDir(form), env))
      return false;
    door32 = ReadFile(node + "/" + form.fileName);
    return true;
  }

  // Answers the door's questions: each text is waited for, then its keys typed.
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& steps) {
    for (const auto& [text, keys] : steps) {
      ASSERT_TRUE(caller.ReadUntil(text)) << text << "\n" << caller.shown();
      caller.Mark();
      caller.Type(keys);
    }
  }
  // The pause after a transfer: a pseudo-terminal may have lost its text (the transfer
  // program's last bytes and the screen after them), so the log says when the door is there.
  void PastThePause(const std::string& logged) {
    for (int i = 0; i < 30 && ReadFile(door + "/KIVO.LOG").find(logged) == std::string::npos; ++i)
      caller.ReadUntil("Press space to continue", 1);
    EXPECT_NE(ReadFile(door + "/KIVO.LOG").find(logged), std::string::npos) << caller.shown();
    caller.Type(" ");
  }
  // The node's folder holds nothing but DOOR32.SYS, as the board wrote it: the work
  // directory is gone and no drop file was written or made.
  void ExpectNodeAsTheBoardLeftIt() {
    const Door32Form& form = GetParam();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(node)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{form.fileName});
    EXPECT_EQ(ReadFile(node + "/" + form.fileName), door32);
  }
  // A "$" work directory in the node's folder (the door moved there).
  bool WorkDirectoryInTheNode() {
    for (const auto& e : fs::directory_iterator(node))
      if (e.is_directory() && e.path().filename().string()[0] == '$') return true;
    return false;
  }

  Door32Board board;
  TcpCaller caller{Match::kPlainWithoutBlanks};
  std::string door32;
};

TEST_P(Door32Test, CallerDownloadsThePacketWithRz) {
  ASSERT_TRUE(Call("-D"));
  Dialogue({{"Do you wish to receive this packet?", "Y"}, {"Logoff after download?", "N"}});
  ASSERT_TRUE(caller.ReadUntil("Start receiving DOOR32.QWK using Zmodem")) << caller.shown();
  EXPECT_TRUE(WorkDirectoryInTheNode());
  EXPECT_EQ(caller.RunOnLine(dir / "received", {"rz", "-b", "-q"}), 0);
  PastThePause("Download successful");
  EXPECT_EQ(board.Wait(), 0) << caller.shown() << board.doorOutput();

  ASSERT_TRUE(Exists(dir / "received/DOOR32.QWK"));
  kivo::testing::Unzip(dir / "received/DOOR32.QWK", dir / "unpacked");
  const auto messages =
      kivo::testing::SplitQwkMessages(ReadFile(dir / "unpacked/MESSAGES.DAT"), 128, nullptr);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].Field(71, 25), "For you");
  EXPECT_EQ(kivo::testing::HudsonLastRead(ra + "/MSGBASE", 1), 2);
  EXPECT_EQ(kivo::testing::SavedCaller(door).name, "Anna Berg");
  ExpectNodeAsTheBoardLeftIt();
}

TEST_P(Door32Test, CallerHangingUpAtAPromptEndsTheCallAsACarrierLoss) {
  ASSERT_TRUE(Call("-D"));
  ASSERT_TRUE(caller.ReadUntil("Do you wish to receive this packet?")) << caller.shown();
  caller.HangUp();
  EXPECT_EQ(board.Wait(), 1001 & 0xFF) << board.doorOutput();
  EXPECT_EQ(kivo::testing::HudsonLastRead(ra + "/MSGBASE", 1), 0);
  EXPECT_EQ(kivo::testing::SavedCaller(door).name, "Anna Berg");
  ExpectNodeAsTheBoardLeftIt();
}

TEST_P(Door32Test, CallerUploadsARepliesPacketWithSz) {
  kivo::testing::TestReply reply;
  reply.from = "Anna Berg";
  reply.subject = "Sent through DOOR32";
  reply.text = "Posted from the socket board.";
  kivo::testing::WriteFile(dir / "received/DOOR32.MSG",
                           kivo::testing::ReplyMessageFile("DOOR32", {reply}));
  const std::string zip = "cd '" + dir / "received" + "' && zip -q DOOR32.REP DOOR32.MSG";
  ASSERT_EQ(std::system(zip.c_str()), 0);

  ASSERT_TRUE(Call("-U"));
  ASSERT_TRUE(caller.ReadUntil("Start sending DOOR32.REP using Zmodem")) << caller.shown();
  EXPECT_EQ(caller.RunOnLine(dir / "received", {"timeout", "30", "sz", "-b", "-q", "DOOR32.REP"}),
            0);
  // On a pseudo-terminal sz's closing flush can throw its "OO" away; the caller's side sends
  // them again (keys the door's pause does not take).
  if (GetParam().start == Door32Form::Start::kPty) caller.Type("OO");
  PastThePause("Upload successful");
  // Then the table of the posted replies, and its pause.
  caller.Mark();
  while (caller.ReadUntil("Press space to continue", 10)) {
    caller.Mark();
    caller.Type(" ");
  }
  EXPECT_EQ(board.Wait(), 0) << caller.shown() << board.doorOutput();

  const auto posted = kivo::testing::ReadHudson(ra + "/MSGBASE").Find(1, "Sent through DOOR32");
  ASSERT_EQ(posted.size(), 1u) << ReadFile(door + "/KIVO.LOG");
  ExpectNodeAsTheBoardLeftIt();
}

INSTANTIATE_TEST_SUITE_P(Boards, Door32Test, ::testing::ValuesIn(kivo::testing::Door32Forms()),
                         [](const ::testing::TestParamInfo<Door32Form>& info) {
                           return std::string(info.param.writer);
                         });

}  // namespace
