/*
 * Checks the start of the door in three stages: the small functions that derive process-wide
 * values, the log report of a run-time fault, and a complete StartDoor run over files the test
 * writes itself. The clock is a fake, while environment variables and the current directory are
 * set through scoped objects. Code that may end the door runs inside RunDoor, which returns a code
 * to compare, or in a death-test child process.
 */
#include "door/startup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "door/door_context.h"
#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

TEST(Startup, ProcessWideValues) {
  FakeClock clock({2026, 12, 20, 12, 34, 56});
  // 12 * 3600 + 34 * 60 + 56 = 45296. Five seconds past midnight must give "$5", without padding.
  EXPECT_EQ(WorkDirName(clock), "$45296");
  clock.Set({2026, 12, 20, 0, 0, 5});
  EXPECT_EQ(WorkDirName(clock), "$5");

  // Either "-" or "/" may lead, since the mode is taken from the second character. Arguments too
  // short to have one, "-" and "", give 0 like a missing argument.
  struct Case {
    std::vector<const char*> argv;
    char mode;
  } cases[] = {{{"kivo"}, 0},         {{"kivo", "-d"}, 'D'}, {{"kivo", "/U"}, 'U'},
               {{"kivo", "-M"}, 'M'}, {{"kivo", "-"}, 0},    {{"kivo", ""}, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(DoorModeFrom(static_cast<int>(c.argv.size()), c.argv.data()), c.mode);

  {
    ScopedEnv home("KIVO_HOME", "/srv/Kivo");
    EXPECT_EQ(FindHomeDir(), "/srv/Kivo/");
  }
  {
    // Relative to the start directory: the call runs in its work directory later on.
    TempDir start;
    ScopedCwd cwd(start.path());
    ScopedEnv home("KIVO_HOME", "../DOOR");
    // The ".." stays in the result: the name is joined to the current directory, not resolved.
    EXPECT_EQ(FindHomeDir(), std::filesystem::current_path().string() + "/../DOOR/");
  }
  ScopedEnv none("KIVO_HOME", std::nullopt);
  std::string dir = FindHomeDir();
  EXPECT_EQ(dir.back(), '/');
  // The test program finds itself in the fallback directory, so this relies on the binary being
  // called door_tests.
  EXPECT_TRUE(std::filesystem::exists(dir + "door_tests"));
}

TEST(RuntimeFault, ReportLines) {
  EXPECT_EQ(FaultLine(201, 0x0A3F01C2), "    ERR: #201 at 0A3F:01C2");
  // Bits above the low 32 are dropped: 0x7f120A3F01C2 leaves 0x0A3F01C2, split into 0A3F and 01C2.
  // Code 7 is padded to three digits.
  EXPECT_EQ(FaultLine(7, std::uintptr_t{0x7f120A3F01C2}), "    ERR: #007 at 0A3F:01C2");

  TempDir dir;
  FakeClock clock({2026, 12, 20, 9, 7, 2});
  Toolkit tk(clock);
  tk.log.path = dir / "QWKERROR.LOG";
  // A standard exception leaving the body is reported as fault 207, and RunDoor returns that same
  // code.
  int code = RunDoor(
      tk, [] { throw std::runtime_error("unexpected"); },
      [&](int fault, std::uintptr_t address) { RuntimeFaultReport(tk, fault, address); });
  EXPECT_EQ(code, 207);
  EXPECT_EQ(ReadFile(tk.log.path),
            "> 09:07:02  <!> Runtime error detected\r\n"
            "> 09:07:02      VER: 1.6\r\n"
            "> 09:07:02      ERR: #207 at 0000:0000\r\n");
}

TEST(RuntimeFaultDeathTest, FatalSignalIsReportedAndEndsWithItsCode) {
  TempDir dir;
  std::string log = dir / "QWKERROR.LOG";
  // The block runs in a child process, so the log path is made beforehand and the parent then
  // reads what the child's handler wrote.
  EXPECT_EXIT(
      {
        FakeClock clock({2026, 12, 20, 9, 7, 2});
        Toolkit tk(clock);
        tk.log.path = log;
        InstallFatalSignalHandlers(tk);
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(216), "");
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("<!> Runtime error detected\r\n"), std::string::npos);
  EXPECT_NE(text.find("    VER: 1.6\r\n"), std::string::npos);
  // The address varies between runs, so the match stops before it.
  EXPECT_NE(text.find("    ERR: #216 at "), std::string::npos);
  EXPECT_EQ(FaultCodeOfSignal(SIGFPE), 200);
}

// The start-up steps up to the loaded configuration, with every file in place.
TEST(StartDoor, StepsOneToEleven) {
  TempDir dir;
  std::filesystem::create_directory(dir / "home");
  std::filesystem::create_directory(dir / "ra");
  std::filesystem::create_directory(dir / "node");
  std::string cfg(3417, '\0');
  // Stored low byte first: 2002 is 0x07D2, giving D2 at 2586 and 07 at 2587.
  cfg[2586] = static_cast<char>(2002 & 0xFF);
  cfg[2587] = static_cast<char>(2002 >> 8);
  cfg[2655] = 25;  // idleSliceLimit
  cfg[2590] = 0;   // multitaskerSupport off
  // A string is a length byte followed by its characters: 8 here, then KIVO.LOG from 1162.
  cfg[1161] = 8;   // logFile
  cfg.replace(1162, 8, "KIVO.LOG");
  cfg[90] = 4;  // bbsId
  cfg.replace(91, 4, "KIVO");
  WriteFile(dir / "home/KIVO.CFG", cfg);
  std::string col;
  // The line with index 1 differs from the rest, so the inputBackground check below proves which
  // line was taken.
  for (int i = 0; i < 31; ++i) col += std::to_string(i == 1 ? 3 : 7) + "\r\n";
  WriteFile(dir / "home/KIVO.COL", col);
  WriteFile(dir / "ra/CONFIG.RA", std::string(3150, '\0'));
  // The fourth line is node 2, which must survive the reading of the zero-filled EXITINFO.BBS
  // afterwards.
  std::string doorSys = "COM0:\r\n0\r\n8\r\n2\r\n0\r\nN\r\nN\r\nN\r\nN\r\nJohn Doe\r\n";
  WriteFile(dir / "node/DOOR.SYS", doorSys);
  WriteFile(dir / "node/DORINFO1.DEF",
            "Board\r\nSam\r\n\r\nCOM0\r\n0 BAUD\r\n0\r\nJOHN\r\nDOE\r\n");
  WriteFile(dir / "node/EXITINFO.BBS", std::string(2363, '\0'));
  ScopedEnv home("KIVO_HOME", dir / "home");
  ScopedEnv ra("RA", dir / "ra");
  ScopedCwd cwd(dir / "node");

  FakeClock clock({2026, 12, 20, 1, 0, 0});
  Toolkit tk(clock);
  DoorContext door(tk);
  const char* argv[] = {"kivo", "/d"};
  mode_t boardMask = ::umask(002);  // a board that lets the group write
  ASSERT_EQ(RunDoor(tk, [&] { StartDoor(door, 2, argv); }), 0);
  // A umask can be read only by setting one, so this call both returns what StartDoor left and
  // restores the mask saved above. Starting from 002, 007 is expected.
  EXPECT_EQ(::umask(boardMask), 007);  // others lose every right, the group keeps its own
  EXPECT_EQ(door.workDir, "$3600");
  EXPECT_EQ(door.homeDir, dir / "home/");
  EXPECT_EQ(door.doorMode, 'D');
  EXPECT_EQ(tk.settings.doorName, "KIVO 1.6");
  EXPECT_TRUE(tk.settings.dropFileRead);
  EXPECT_EQ(tk.call.dropFileKind, DropFileKind::ExitInfo);
  EXPECT_EQ(tk.call.node, 2);  // from DOOR.SYS, read first
  EXPECT_EQ(tk.settings.keyWaitSpinLimit, 25);
  EXPECT_EQ(tk.settings.inputBackground, 3);
  EXPECT_EQ(tk.settings.multitasker, 0);
  EXPECT_EQ(tk.log.path, dir / "home/KIVO.LOG");
  EXPECT_TRUE(static_cast<bool>(tk.settings.exitHook));

  // From here a failure leaves its line in the log.
  tk.settings.exitHook(1005);
  EXPECT_NE(ReadFile(dir / "home/KIVO.LOG").find("<!> Fatal error loading startup files"),
            std::string::npos);
}

}  // namespace
}  // namespace kivo
