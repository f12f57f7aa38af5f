// Where kivo finds its drop files, run headless: --dropfile and KIVO_DROPFILE, a folder other
// than the start directory (the door moves there), and a damaged DOOR32.SYS.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/testing/board_builder.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/run_program.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Exists;
using kivo::testing::ProgramPath;
using kivo::testing::ReadFile;
using kivo::testing::RunProgram;
using kivo::testing::TempDir;
using kivo::testing::WriteFile;

const char* const kDoor32 = "2\n-1\n38400\nSome BBS\n1\nAnna Berg\nanna\n50\n60\n1\n1\n";

// A start directory, a node folder elsewhere with a DOOR32.SYS, an empty door directory and an
// empty board: a start that gets past the drop files stops at the missing configuration.
struct Board {
  Board() {
    for (const char* d : {"start", "node", "home", "ra"}) fs::create_directory(dir / d);
    WriteFile(dir / "node/door32.sys", kDoor32);
  }
  kivo::testing::ProgramResult Kivo(const std::vector<std::string>& args) {
    return RunProgram(ProgramPath("kivo"), args, dir / "start", env);
  }
  TempDir dir;
  std::map<std::string, std::optional<std::string>> env{{"KIVO_HOME", dir / "home"},
                                                        {"RA", dir / "ra"},
                                                        {"KIVO_DROPFILE", std::nullopt},
                                                        {"KIVO_LINE", std::nullopt},
                                                        {"KIVO_CONSOLE", std::nullopt}};
};

constexpr int kNoConfiguration = 5001 & 0xFF;

TEST(DropFileStart, NamedByOptionOrEnvironmentAndTheDoorMovesIntoItsFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> dropFileVariable;
    std::string message;
    int code;
  } cases[] = {
      {"the folder",
       {"-D", "--dropfile", "../node"},
       std::nullopt,
       "Error opening configuration files!",
       kNoConfiguration},
      {"the file, any case",
       {"--dropfile=../node/DOOR32.SYS"},
       std::nullopt,
       "Error opening configuration files!",
       kNoConfiguration},
      {"the variable", {"-D"}, "../node", "Error opening configuration files!", kNoConfiguration},
      {"the option wins",
       {"--dropfile", "../node"},
       "../nowhere",
       "Error opening configuration files!",
       kNoConfiguration},
      {"no path", {"-D", "--dropfile"}, std::nullopt, "Missing drop file.", 1004 & 0xFF},
      {"a folder without drop files",
       {"--dropfile", "../ra"},
       std::nullopt,
       "Cannot open \"",
       1005 & 0xFF},
      {"nothing named, nothing here",
       {"-D"},
       std::nullopt,
       "Cannot open \"DOOR.SYS\".",
       1005 & 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.env["KIVO_DROPFILE"] = c.dropFileVariable;
    auto run = b.Kivo(c.args);
    EXPECT_EQ(run.status, c.code);
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << run.err;
    // Past the drop files the start-up runs in the node's folder: the failure's log is there.
    const bool moved = c.code == kNoConfiguration;
    EXPECT_EQ(Exists(b.dir / "node/QWKERROR.LOG"), moved);
    EXPECT_EQ(Exists(b.dir / "start/QWKERROR.LOG"), !moved);
    EXPECT_EQ(ReadFile(b.dir / "node/door32.sys"), kDoor32);
    EXPECT_EQ(fs::directory_iterator(b.dir / "ra"), fs::directory_iterator());
  }
}

TEST(DropFileStart, RelativeRaIsTakenFromTheStartDirectory) {
  Board b;
  b.env["RA"] = "../ra";
  // With RA found, the start stops at KIVO.CFG; without it the message would be about RA.
  auto run = b.Kivo({"--dropfile", "../node"});
  EXPECT_EQ(run.status, kNoConfiguration);
  // The message, and under it which file and why.
  EXPECT_EQ(run.err, "Error opening configuration files!\n" + (b.dir / "home/KIVO.CFG") +
                         ": No such file or directory\n");
}

TEST(DropFileStart, DamagedDoor32SysEndsWith1007AndChangesNothing) {
  Board b;
  const std::string damaged = "2\n-1\n38400\nSome BBS\n1\n";
  WriteFile(b.dir / "node/door32.sys", damaged);
  auto run = b.Kivo({"-D", "--dropfile", b.dir / "node"});
  EXPECT_EQ(run.status, 1007 & 0xFF);
  EXPECT_NE(run.err.find("Damaged drop file \""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("DOOR32.SYS\": line 6 is missing."), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(b.dir / "node/door32.sys"), damaged);
  EXPECT_NE(ReadFile(b.dir / "start/QWKERROR.LOG").find("<!> Fatal error loading startup files"),
            std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(b.dir / "node"), fs::directory_iterator()), 1);
}

// A board that writes DOOR.SYS alone, in a node folder deep below the door's: the call runs from
// DOOR.SYS and writes it back in place at the end (with the minutes left), however long its
// path; nothing else is made there.
class DoorSysAloneTest : public kivo::testing::SampleBoardTest {};

TEST_F(DoorSysAloneTest, CallRunsFromDoorSysAndWritesItBackInPlace) {
  kivo::testing::BoardBuilder b;
  b.Door().Set("bbsId", "DSALONE").Set("showTitleScreen", "off");
  b.Door().Set("localDownloadDir", "C:\\LOCAL\\");
  b.HudsonArea(1, "General chat");
  b.Message(1, "Sam Sysop", "Anna Berg", "Hello", {"Just for you."});
  b.Caller().Set("name", "Anna Berg").Set("security", "100").Set("record", "0");
  b.Caller().Add("select", "1 a").Set("last-read", "1 0");
  b.Local();
  WriteBoard(b);
  fs::create_directories(dir / "board/LOCAL");
  const std::string deep = dir / (std::string(60, 'n') + "/" + std::string(60, 'o') + "/node1");
  fs::create_directories(deep);
  // Line 18 (seconds left) is never read, and written back as the minutes left times 60.
  std::vector<std::string> old = kivo::testing::CrLfLines(ReadFile(node + "/DOOR.SYS"));
  ASSERT_EQ(old.size(), 52u);
  old[17] = "1";
  std::string board;
  for (const std::string& line : old) board += line + "\r\n";
  WriteFile(deep + "/DOOR.SYS", board);
  fs::remove(node + "/DOOR.SYS");

  kivo::testing::PtyRun run("kivo", {"-D", "--dropfile", deep + "/DOOR.SYS"}, door, env,
                            kivo::testing::Match::kPlainWithoutBlanks);
  ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  run.Type("Y");
  ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();

  EXPECT_TRUE(Exists(dir / "board/LOCAL/DSALONE.QWK"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(deep)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"DOOR.SYS"});
  const std::vector<std::string> lines = kivo::testing::CrLfLines(ReadFile(deep + "/DOOR.SYS"));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[9], "Anna Berg");
  EXPECT_EQ(lines[17], std::to_string(std::stoi(lines[18]) * 60));  // seconds of the minutes left
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 17),
            std::vector<std::string>(old.begin(), old.begin() + 17));
}

}  // namespace
