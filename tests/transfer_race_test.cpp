// The end of a download as a slow or noisy line makes it: the sender's closing "OO" never
// reaches the caller's rz, which then repeats its end frame (a CR inside) while the door goes
// on to "Press space to continue". The real kivo and the real rz -b -q -y on the two sides of a
// pseudo-terminal; the door's sz runs through a relay that loses the "OO".
#include <gtest/gtest.h>
#include <sys/stat.h>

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
name = Race Test BBS
sysop = Sam Sysop
address = 2:280/1

[door]
bbsId = RACE
logLevel = E
showTitleScreen = off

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
baud = 2400
)";

// sz as configured, its output relayed to the caller; a trailing "O" is held back until more
// comes, so the "OO" that sz writes last is lost. The script ends with sz's own status.
constexpr const char* kLossySender = R"sh(dir=$(dirname "$0")
{ sz -b -q "$1"; echo $? > "$dir/sz.status"; } | perl -e '
  my $held = "";
  while (sysread(STDIN, my $chunk, 4096)) {
    $chunk = $held . $chunk;
    $held = $chunk =~ s/(O{1,2})\z// ? $1 : "";
    syswrite(STDOUT, $chunk) if length $chunk;
  }'
exit "$(cat "$dir/sz.status")"
)sh";

class TransferRaceTest : public kivo::testing::SampleBoardTest {};

TEST_F(TransferRaceTest, RepeatedEndFrameLeavesThePauseToTheCaller) {
  const std::string sender = dir / "lossy_sz.sh";
  WriteFile(sender, kLossySender);
  chmod(sender.c_str(), 0755);
  std::string board = kBoard;
  const std::string anchor = "showTitleScreen = off\n";
  board.insert(board.find(anchor) + anchor.size(), "sendCommands[3] = " + sender + " *F\n");
  WriteBoard(board);

  PtyRun run("kivo", {"-D"}, node, env, Match::kPlainWithoutBlanks);
  ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  run.Type("Y");
  ASSERT_TRUE(run.ReadUntil("Logoff after download?")) << run.shown();
  run.Type("N");
  ASSERT_TRUE(run.ReadUntil("Start receiving RACE.QWK using Zmodem, or press CTRL-X to abort"))
      << run.shown();
  const std::string received = dir / "received";
  fs::create_directories(received);
  EXPECT_EQ(run.RunOnLine(received, {"rz", "-b", "-q", "-y"}), 0);
  EXPECT_TRUE(Exists(received + "/RACE.QWK"));

  // rz has given up on the "OO" and repeated its end frame into what the door showed next. The
  // door still waits at its pause, for the caller's own key.
  EXPECT_TRUE(run.RunsFor(4000)) << "the pause was answered for the caller\n" << run.shown();
  run.TypeIfRunning(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  const std::string log = ReadFile(door + "/KIVO.LOG");
  EXPECT_NE(log.find("Download successful"), std::string::npos) << log;
}

}  // namespace
