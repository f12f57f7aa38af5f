// kivo's start-up failures, run headless (no terminal: standard input from /dev/null): what
// reaches QWKERROR.LOG in the start-up directory, the exit code the board sees (the low 8 bits),
// and the message, which without a local terminal also goes to standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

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

const char* const kDoorSys =
    "COM0:\r\n0\r\n8\r\n1\r\n0\r\nN\r\nN\r\nN\r\nN\r\nAnna Berg\r\nSpringfield\r\n";
const char* const kDorInfo =
    "Test BBS\r\nSam\r\nSysop\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nANNA\r\nBERG\r\nSpringfield\r\n1\r\n"
    "100\r\n60\r\n";

// A start-up directory with valid drop files, an empty door directory and an empty board.
struct Node {
  Node() {
    fs::create_directory(dir / "home");
    fs::create_directory(dir / "ra");
    fs::create_directory(dir / "node");
    WriteFile(node("DOOR.SYS"), kDoorSys);
    WriteFile(node("DORINFO1.DEF"), kDorInfo);
    WriteFile(node("EXITINFO.BBS"), std::string(2363, '\0'));
  }
  std::string node(const std::string& name) const { return dir / ("node/" + name); }
  kivo::testing::ProgramResult Kivo() {
    return RunProgram(ProgramPath("kivo"), {}, dir / "node", env);
  }
  // The lines of QWKERROR.LOG in the start-up directory, headers taken off.
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    std::string log = ReadFile(node("QWKERROR.LOG"));
    static const std::regex line(R"(> \d\d:\d\d:\d\d  (.*)\r\n)");
    for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i)
      texts.push_back((*i)[1]);
    return texts;
  }

  TempDir dir;
  std::map<std::string, std::optional<std::string>> env{{"KIVO_HOME", dir / "home"},
                                                        {"RA", dir / "ra"},
                                                        {"KIVO_LINE", std::nullopt},
                                                        {"KIVO_CONSOLE", std::nullopt}};
};

TEST(StartupFailure, EndsWithTheMessageTheLogLineAndTheCode) {
  struct Case {
    const char* name;
    std::function<void(Node&)> setUp;
    const char* message;
    int code;
    const char* cause;  // the second line, after the door directory's path
  } cases[] = {
      {"no DOOR.SYS", [](Node& t) { fs::remove(t.node("DOOR.SYS")); }, "Cannot open \"DOOR.SYS\".",
       1005, nullptr},
      // Without EXITINFO.BBS the call runs from DOOR.SYS (here as far as the configuration).
      {"no EXITINFO.BBS", [](Node& t) { fs::remove(t.node("EXITINFO.BBS")); },
       "Error opening configuration files!", 5001, "/KIVO.CFG: No such file or directory"},
      {"RA unset", [](Node& t) { t.env["RA"] = std::nullopt; },
       "Enviroment variable \"RA\" not set!", 5000, nullptr},
      {"RA empty", [](Node& t) { t.env["RA"] = ""; }, "Enviroment variable \"RA\" not set!", 5000,
       nullptr},
      {"no KIVO.CFG", [](Node&) {}, "Error opening configuration files!", 5001,
       "/KIVO.CFG: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node t;
    c.setUp(t);
    auto run = t.Kivo();
    EXPECT_EQ(run.status, c.code & 0xFF);
    std::vector<std::string> log{"<!> Fatal error loading startup files"};
    std::string err = std::string(c.message) + "\n";
    if (c.cause) {
      log.insert(log.begin(), t.dir / "home" + c.cause);
      err += log.front() + "\n";
    }
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(t.LogTexts(), log);
    EXPECT_FALSE(Exists(t.dir / "home/QWKERROR.LOG"));
    EXPECT_EQ(ReadFile(t.node("EXITINFO.BBS")).size(),
              c.name == std::string("no EXITINFO.BBS") ? 0u : 2363u);
  }
}

TEST(StartupFailure, DamagedDropFilesAreRunTimeFaults) {
  struct Case {
    const char* name;
    const char* file;
    std::string contents;
    int code;
  } cases[] = {
      {"number line without a number", "DOOR.SYS", "COM1:\r\nfast\r\n8\r\n1\r\n", 106},
      {"short EXITINFO.BBS", "EXITINFO.BBS", std::string(2000, '\0'), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node t;
    WriteFile(t.node(c.file), c.contents);
    auto run = t.Kivo();
    EXPECT_EQ(run.status, c.code);
    std::vector<std::string> lines = t.LogTexts();
    ASSERT_EQ(lines.size(), 3u) << ReadFile(t.node("QWKERROR.LOG"));
    EXPECT_EQ(lines[0], "<!> Runtime error detected");
    EXPECT_EQ(lines[1], "    VER: 1.6");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("    ERR: #" + std::to_string(c.code) +
                                                      " at [0-9A-F]{4}:[0-9A-F]{4}")))
        << lines[2];
    EXPECT_EQ(ReadFile(t.node(c.file)), c.contents);  // nothing written back
    EXPECT_EQ(run.err, "");
  }
}

// Start-up failures of the door's and the board's files name the host path and the cause, on
// the screen (here standard error) and in QWKERROR.LOG; the Parts' own texts and codes stay.
TEST(StartupFailure, FileFailuresNameTheFileAndTheCause) {
  auto goodConfig = [](Node& t, const std::vector<std::string>& settings) {
    std::vector<std::string> args{"new", t.dir / "home/KIVO.CFG"};
    args.insert(args.end(), settings.begin(), settings.end());
    ASSERT_EQ(RunProgram(ProgramPath("kivocfg"), args, t.dir.path()).status, 0);
    WriteFile(t.dir / "ra/CONFIG.RA", std::string(3150, '\0'));
  };
  const std::string fault[] = {"<!> Runtime error detected", "    VER: 1.6",
                               "    ERR: #100 at 0000:0000"};
  struct Case {
    const char* name;
    std::function<void(Node&)> setUp;
    int code;
    std::string cause;  // after the directory (home/ or ra/ of the test)
    std::vector<std::string> shownBefore, loggedAfter;
  } cases[] = {
      {"cut KIVO.CFG",
       [](Node& t) {
         WriteFile(t.dir / "home/KIVO.CFG", std::string(3000, '\0'));
         WriteFile(t.dir / "ra/CONFIG.RA", std::string(3150, '\0'));
       },
       100,
       "home/KIVO.CFG is 3000 bytes, a configuration has 3417; run kivoconvert or write a new "
       "one with kivocfg new",
       {},
       {fault[0], fault[1], fault[2], "<!> Fatal error loading startup files"}},
      {"cut CONFIG.RA",
       [&](Node& t) {
         goodConfig(t, {});
         WriteFile(t.dir / "ra/CONFIG.RA", std::string(100, '\0'));
       },
       100,
       "ra/CONFIG.RA is 100 bytes, the board's configuration has 3150",
       {},
       {fault[0], fault[1], fault[2], "<!> Fatal error loading startup files"}},
      {"no CONFIG.RA",
       [&](Node& t) {
         goodConfig(t, {});
         fs::remove(t.dir / "ra/CONFIG.RA");
       },
       5001,
       "ra/CONFIG.RA: No such file or directory",
       {"Error opening configuration files!"},
       {"<!> Fatal error loading startup files"}},
      {"KIVO.CFG a folder",
       [](Node& t) { fs::create_directory(t.dir / "home/KIVO.CFG"); },
       5001,
       "home/KIVO.CFG: Is a directory",
       {"Error opening configuration files!"},
       {"<!> Fatal error loading startup files"}},
      // The configured log cannot take the fatal line; QWKERROR.LOG says why, once.
      {"log in a missing folder",
       [&](Node& t) { goodConfig(t, {"logFile=NOLOGS/KIVO.LOG"}); },
       5001,
       "home/NOLOGS/KIVO.LOG: No such file or directory; this call is not logged",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node t;
    c.setUp(t);
    const std::string before = ReadFile(t.dir / "home/KIVO.CFG");
    auto run = t.Kivo();
    EXPECT_EQ(run.status, c.code & 0xFF);
    std::string cause = t.dir / c.cause;
    if (c.name == std::string("log in a missing folder")) cause = "The log file " + cause;
    std::vector<std::string> log{cause};
    log.insert(log.end(), c.loggedAfter.begin(), c.loggedAfter.end());
    EXPECT_EQ(t.LogTexts(), log);
    // The local screen's lines, wrapped at its 80 columns.
    std::string shown;
    for (const std::string& line : c.shownBefore) shown += line;
    shown += cause;
    std::string err = run.err;
    std::erase(err, '\n');
    EXPECT_EQ(err.substr(0, shown.size()), shown);
    EXPECT_EQ(ReadFile(t.dir / "home/KIVO.CFG"), before);
  }
}

}  // namespace
