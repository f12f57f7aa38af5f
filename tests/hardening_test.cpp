// The real kivo among links, files and leftovers that a careless sysop or a hostile local user
// put where the door works: the work directory's name, the local download and upload folders,
// and a board that starts the door with umask 000.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "tests/testing/kivo_run.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Exists;
using kivo::testing::Match;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::WriteFile;

constexpr const char* kBoard = R"(
[board]
name = Hardening Test BBS
sysop = Sam Sysop
address = 2:280/1

[door]
bbsId = HARD
logLevel = E
showTitleScreen = off
localDownloadDir = C:\LOCAL\
localUploadDir = C:\UPLOAD\

[area 1]
name = General chat
base = hudson
read-security = 10

[message]
area = 1
from = Sam Sysop
to = Anna Berg
subject = Welcome
| Welcome to the board.

[caller]
name = Anna Berg
security = 100
record = 0
select = 1 a
local = yes
)";

int SecondsSinceMidnight() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

bool WritableByOthers(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::others_write) != fs::perms::none;
}

class HardeningTest : public kivo::testing::SampleBoardTest {
 public:
  void SetUp() override {
    WriteBoard(kBoard);
    fs::create_directories(dir / "board/LOCAL");
    fs::create_directories(dir / "board/UPLOAD");
    fs::create_directories(dir / "victim");
    WriteFile(dir / "victim/MAIL", "someone else's mail");
  }
  std::string Log() const { return ReadFile(door + "/KIVO.LOG"); }
  void ExpectVictimUntouched() {
    EXPECT_EQ(ReadFile(dir / "victim/MAIL"), "someone else's mail");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "victim"), fs::directory_iterator()), 1);
  }
};

// Links at every work directory name the call can choose, a link at the local download target,
// a killed call's leftover of this node and one of another node, and umask 000: the call goes
// on, the packet lands as a new file, nothing is written through a link, nothing the door makes
// is writable by others.
TEST_F(HardeningTest, LocalDownloadAmongPlantedLinksUnderUmaskZero) {
  const int now = SecondsSinceMidnight();
  for (int s = now; s < now + 20 && s < 86400; ++s)
    fs::create_directory_symlink(dir / "victim", node + "/$" + std::to_string(s));
  fs::create_symlink(dir / "victim/MAIL", dir / "board/LOCAL/HARD.QWK");
  fs::create_directory(node + "/$7");
  WriteFile(node + "/$7/.kivo-node", "kivo node 1\n");
  WriteFile(node + "/$7/MESSAGES.DAT", "a killed call's mail");
  fs::create_directory(node + "/$8");
  WriteFile(node + "/$8/.kivo-node", "kivo node 2\n");

  mode_t saved = ::umask(0);
  PtyRun run("kivo", {"-D"}, node, env, Match::kPlainWithoutBlanks);
  ::umask(saved);
  ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  run.Type("Y");
  ASSERT_TRUE(run.ReadUntil("Download successful")) << run.shown();
  ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();

  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "board/LOCAL/HARD.QWK")));
  EXPECT_GT(fs::file_size(dir / "board/LOCAL/HARD.QWK"), 0u);
  ExpectVictimUntouched();
  EXPECT_FALSE(Exists(node + "/$7"));
  EXPECT_TRUE(Exists(node + "/$8/.kivo-node"));
  for (const std::string& made :
       {dir / "board/LOCAL/HARD.QWK", door + "/USERS.DAT", door + "/KIVO.LOG"})
    EXPECT_FALSE(WritableByOthers(made)) << made;
  EXPECT_EQ(Log().find("Could not create workspace"), std::string::npos) << Log();
}

// A link as the local reply packet is refused: nothing is read through it.
TEST_F(HardeningTest, ALinkAsTheLocalReplyPacketIsRefused) {
  fs::create_symlink(dir / "victim/MAIL", dir / "board/UPLOAD/HARD.REP");
  PtyRun run("kivo", {"-U"}, node, env, Match::kPlainWithoutBlanks);
  for (int i = 0; i < 5 && run.ReadUntil("Press space to continue"); ++i) {
    run.Mark();
    run.TypeIfRunning(" ");
  }
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  EXPECT_EQ(run.shown().find("File transfer completed"), std::string::npos) << run.shown();
  EXPECT_NE(Log().find("Upload unsuccessful"), std::string::npos) << Log();
  ExpectVictimUntouched();
  EXPECT_TRUE(fs::is_symlink(dir / "board/UPLOAD/HARD.REP"));
}

// A caller's own packet name that is not a packet identifier is ignored for the call: the
// packet is named by the board's bbsId, nothing lands outside the local download folder, the
// log names what was ignored.
TEST_F(HardeningTest, AnInvalidLocalNameIsIgnoredForTheCall) {
  const bool strayBefore = Exists("/tmp/AB.QWK") || Exists("/tmp/Q");
  for (const std::string bad : {"../../X", "/tmp/AB", ">/tmp/Q"}) {
    SCOPED_TRACE(bad);
    std::string board = kBoard;
    board += "local-name = " + bad + "\n";
    fs::remove_all(dir / "board");
    WriteBoard(board);
    fs::create_directories(dir / "board/LOCAL");
    LocalDownload();
    EXPECT_GT(fs::file_size(dir / "board/LOCAL/HARD.QWK"), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "board/LOCAL"), fs::directory_iterator()),
              1);
    EXPECT_NE(Log().find("Invalid local name \"" + bad + "\" ignored"), std::string::npos) << Log();
    ExpectVictimUntouched();
    EXPECT_FALSE(Exists(dir / "X.QWK"));
    if (!strayBefore) {
      EXPECT_FALSE(Exists("/tmp/AB.QWK") || Exists("/tmp/Q"));
    }
  }
}

// A bbsId that is not a packet identifier (written into KIVO.CFG by hand) ends the start-up
// with a message naming the field, before any file is made.
TEST_F(HardeningTest, AnInvalidBbsIdEndsTheStartUp) {
  std::string config = ReadFile(door + "/KIVO.CFG");
  const std::string bad = "../../X";
  config[90] = static_cast<char>(bad.size());
  config.replace(91, bad.size(), bad);
  WriteFile(door + "/KIVO.CFG", config);
  PtyRun run("kivo", {"-D"}, node, env, Match::kPlainWithoutBlanks);
  EXPECT_TRUE(run.ReadUntil("Invalid bbsId in KIVO.CFG")) << run.shown();
  EXPECT_EQ(run.Wait(), 5001 & 0xFF) << run.shown();
  EXPECT_FALSE(Exists(dir / "X.QWK"));
  EXPECT_FALSE(Exists(dir / "board/LOCAL/HARD.QWK"));
}

}  // namespace
