/*
 * Tests program lookup, argument handling and whole child runs, using real /bin/sh processes and
 * temporary files but a fake clock and an in-memory line. The text helpers are checked directly,
 * several of them with tables of cases. The RunExternal tests often set tk.execProgress, which is
 * called just before the start, to record the resolved command, move the clock or stop the run.
 * Each test gets its own Toolkit, so an interpreter remembered by one does not reach the next.
 */
#include "toolkit/external.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/child_console.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/platform/local_terminal.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Models a remote call at 2400 baud with 45 minutes left. The nonzero baud rate makes RunExternal
// flush the line; a test for a local call sets it to 0.
class ExternalTest : public ::testing::Test {
 protected:
  ExternalTest() {
    tk.line = &line;
    tk.call.baud = 2400;
    tk.call.port = 0;
    tk.call.node = 1;
    tk.call.minutesLeft = 45;
    tk.settings.lastMinute = 0;
    tk.console.freeMemoryKb = [] { return 400u; };
    // Leaves row 25 outside the window. The bottom row 24 is checked again after a run, to show
    // that the window was restored.
    tk.screen.SetWindow(1, 24);
  }
  std::string Screen() const {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += tk.screen.RowText(r) + "\n";
    return all;
  }

  // Must stay ahead of tk and line: members are built in this order, and both take a reference to
  // the clock.
  FakeClock clock{LocalTime{2026, 12, 20, 10, 0, 30, 0, 0}};
  Toolkit tk{clock};
  MemoryLine line{clock};
  TempDir dir;
};

TEST_F(ExternalTest, ResolvesProgramsByDirectoryOrPath) {
  mkdir((dir / "bin").c_str(), 0755);
  mkdir((dir / "work").c_str(), 0755);
  WriteFile(dir / "bin/pack.sh", "exit 0\n");
  WriteFile(dir / "bin/RUN.BAT", "exit 0\n");
  WriteFile(dir / "bin/tool", "");
  // Begins with two empty entries, which the lookup has to skip. The "/" of TempDir binds tighter
  // than "+", so the path is joined before the text around it.
  ScopedEnv path("PATH", "::" + dir / "bin" + ":/usr/bin:/bin");
  struct Case {
    std::string name;
    std::uint16_t result;
    // Stays 0 in the failing rows, because ResolveProgram sets a kind only for a file it found.
    int kind;
  } cases[] = {
      {"sh", 0, programkind::kProgram},
      {"pack", 0, programkind::kScript},  // found as pack.sh
      {"run", 0, programkind::kScript},   // RUN.BAT, any case
      {"tool", 0, programkind::kProgram},
      {"no-such-program", runresult::kNotFound, 0},
      {dir / "bin/pack.sh", 0, programkind::kScript},
      {dir / "nodir/sh", runresult::kDirectoryUnreadable, 0},  // not looked for on PATH
      {dir / "bin/sh", runresult::kNotFound, 0},
      {dir / "bin", runresult::kNotFound, 0},  // a directory is no program
      {dir / "bin/", runresult::kMalformedPath, 0},
      {"*.exe", runresult::kWildcardsInPath, 0},
  };
  for (const Case& c : cases) {
    ResolvedProgram r = ResolveProgram(c.name);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.kind, c.kind) << c.name;
  }
  // The empty entries of PATH (the current directory) are never searched.
  WriteFile(dir / "work/zip", "");
  testing::ScopedCwd cwd(dir / "work");
  // Compares the path rather than expecting kNotFound, since the system directories on PATH may
  // hold a zip of their own.
  EXPECT_NE(ResolveProgram("zip").hostPath, dir / "work/zip");
}

TEST_F(ExternalTest, RedirectionsAreTakenOutOfTheArguments) {
  struct Case {
    std::string args;
    bool ok;
    std::string kept;
    std::string in, out, err;
    // In the first row the blank before "<" and the one between the two redirections both stay, so
    // "-q x" ends in two blanks. Failing rows leave the expected texts empty, and they are not
    // compared.
    bool append;
  } cases[] = {
      {"-q x <  in.txt >out.txt", true, "-q x  ", "in.txt", "out.txt", "", false},
      {"a >> log.txt b", true, "a  b", "", "log.txt", "", true},
      {"a >&err.txt", true, "a ", "", "", "err.txt", false},
      {"a > /tmp/o;b", true, "a ;b", "", "/tmp/o", "", false},
      {"a >", false, "", "", "", "", false},
      {"a > b > c", false, "", "", "", "", false},
      {"a < ;x", false, "", "", "", "", false},
      {"plain", true, "plain", "", "", "", false},
  };
  for (const Case& c : cases) {
    // A copy, because the call rewrites its argument while the messages still need the original
    // text.
    std::string args = c.args;
    Redirections r;
    ASSERT_EQ(TakeRedirections(args, r), c.ok) << c.args;
    if (!c.ok) continue;
    EXPECT_EQ(args, c.kept) << c.args;
    EXPECT_EQ(r.input, c.in);
    EXPECT_EQ(r.output, c.out);
    EXPECT_EQ(r.error, c.err);
    EXPECT_EQ(r.appendOutput, c.append);
  }
}

TEST_F(ExternalTest, LineMacros) {
  tk.call.graphics = GraphicsMode::Ansi;
  // Without separators, "*b*p*n*g" runs together as 2400, 1, 1 and ANS, giving "240011ANS". The
  // unknown "*X", the pair "**" and the single star at the end must come through unchanged.
  std::string text = "dsz port *P speed *B node *N *G; *b*p*n*g *X ** end*";
  ExpandLineMacros(tk.call, text);
  EXPECT_EQ(text, "dsz port 1 speed 2400 node 1 ANS; 240011ANS *X ** end*");
  tk.call.graphics = GraphicsMode::Ascii;
  text = "SCREEN.*G";
  ExpandLineMacros(tk.call, text);
  EXPECT_EQ(text, "SCREEN.ASC");
}

TEST_F(ExternalTest, FailureReports) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ExternalFailureReport("zip", "-q X.QWK", 0x0200),
            (V{"", " \xFE Called (zip -q X.QWK)", " \xFE System Error \xCD\xCD\x10 2-0", ""}));
  EXPECT_EQ(
      ExternalFailureReport("zip", "", 0x0308),
      (V{"", " \xFE Called (zip )", " \xFE Dos Error \xCD\xCD\x10 3-8, Not enough memory", ""}));
  // Index 2 is the error line, after the empty line and the "Called" line.
  EXPECT_EQ(ExternalFailureReport("a", "b", 0x0305)[2],
            " \xFE Dos Error \xCD\xCD\x10 3-5, Access denied");
  // Low byte 31 has no text of its own, so the whole result, 3 * 256 + 31 = 799, stands in its
  // place.
  EXPECT_EQ(ExternalFailureReport("a", "b", 0x031F)[2], " \xFE Dos Error \xCD\xCD\x10 3-31, 799");
  EXPECT_EQ(ExternalFailureReport("a", "b", 0x0109)[2], " \xFE System Error \xCD\xCD\x10 1-9");
  EXPECT_TRUE(ExternalFailureReport("a", "b", 0).empty());
  // 255 is the highest value that still counts as the child's exit code.
  EXPECT_TRUE(ExternalFailureReport("a", "b", 255).empty());
}

TEST_F(ExternalTest, MissingProgramReturns0200AndTheDoorGoesOn) {
  tk.screen.Write("caller's screen");
  std::int64_t start = clock.MonotonicMs();
  EXPECT_EQ(RunExternal(tk, "no-such-archiver -a X.QWK"), 0x0200);
  // The pause moves the fake clock, so the test does not really wait. The bound is kept looser
  // than the 5 seconds asked for.
  EXPECT_GE(clock.MonotonicMs() - start, 4000);  // the report stood for its pause
  EXPECT_EQ(tk.screen.RowText(1).substr(0, 15), "caller's screen");
  // The text has 15 characters, so the cursor stood in column 16 before the report was written.
  EXPECT_EQ(tk.screen.cursorColumn(), 16);
  EXPECT_EQ(tk.screen.windowBottom(), 24);
  // The line is re-armed after a failed start too, not only after a child that ran.
  EXPECT_EQ(line.flowControl, flowcontrol::kXonXoff);
  // The program exists but its output directory does not, so the failure comes back as a DOS
  // error, 3-2.
  EXPECT_EQ(RunExternal(tk, "/bin/true > " + dir / "none/out"), 0x0302);
  // A redirection without a name is refused before a child is started.
  EXPECT_EQ(RunExternal(tk, "/bin/true >"), 0x0600);
}

TEST_F(ExternalTest, WhatWasWrittenIsPaintedBeforeTheChildStarts) {
  // The local terminal paints into a file; the fake archiver copies what it shows when it starts.
  const std::string painted = dir / "painted";
  int fd = open(painted.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    LocalTerminal terminal(tk.screen, fd, nullptr, false);
    tk.terminal = &terminal;
    tk.call.baud = 0;  // a local call: no line to drain, which would paint on the way
    tk.screen.Write("Area  Conference Name");
    terminal.Paint();
    // Written right after a paint: the painter holds it back for a moment.
    tk.screen.Write("Compressing your mail packet...");
    WriteFile(dir / "arc.sh", "cp '" + painted + "' '" + dir / "seen" + "'\n");
    EXPECT_EQ(RunExternal(tk, "/bin/sh " + dir / "arc.sh"), 0);
    // Cleared before the terminal goes out of scope, or tk would keep a dangling pointer.
    tk.terminal = nullptr;
  }
  close(fd);
  std::string seen = ReadFile(dir / "seen");
  // With the blanks gone, the search does not depend on how the gaps between words were painted.
  std::erase(seen, ' ');
  EXPECT_NE(seen.find("Compressing"), std::string::npos) << seen;
  EXPECT_NE(seen.find("packet..."), std::string::npos) << seen;
}

TEST_F(ExternalTest, MinutesChargedForTheChild) {
  struct Case {
    LocalTime start;
    LocalTime end;
    std::uint16_t before;
    std::uint16_t after;
  } cases[] = {
      {{2026, 12, 20, 10, 0, 30}, {2026, 12, 20, 10, 3, 0}, 45, 43},  // 2 min 30 s
      {{2026, 12, 20, 23, 59, 0}, {2026, 12, 21, 0, 3, 0}, 45, 41},   // across midnight
      {{2026, 12, 20, 10, 0, 0}, {2026, 12, 20, 10, 10, 0}, 1, 0},    // never below 0
      {{2026, 12, 20, 10, 0, 0}, {2026, 12, 20, 10, 0, 59}, 45, 45},
  };
  for (const Case& c : cases) {
    clock.Set(c.start);
    tk.settings.lastMinute = static_cast<std::uint16_t>(c.start.minute);
    tk.call.minutesLeft = c.before;
    std::string shown;
    // Called after RunExternal has read its start time, so the jump to c.end counts as time spent
    // in the child. The real child adds nothing to the fake clock.
    tk.execProgress = [&](Toolkit&, int kind, int, const std::string& program,
                          const std::string& arguments) {
      shown = std::to_string(kind) + " " + program + " " + arguments;
      clock.Set(c.end);
      return 0;
    };
    EXPECT_EQ(RunExternal(tk, "/bin/sh -c \"exit 0\""), 0);
    EXPECT_EQ(tk.call.minutesLeft, c.after);
    // A shell named in the command line is an ordinary program, kind 1; only an empty name gives
    // kind 3. The shown arguments keep their quotes.
    EXPECT_EQ(shown, "1 /bin/sh -c \"exit 0\"");
  }
}

TEST_F(ExternalTest, ShellAndScriptsRunThroughTheInterpreter) {
  // Must be set before the first run, which looks up the interpreter and keeps it.
  ScopedEnv comspec("COMSPEC", "/bin/sh -e");
  std::vector<std::string> seen;
  tk.execProgress = [&](Toolkit& t, int kind, int method, const std::string& program,
                        const std::string& arguments) {
    seen.push_back(std::to_string(kind) + "|" + program + "|" + arguments);
    // Passes the call on, so the normal progress line still appears while the values are recorded.
    return ExecProgress(t, kind, method, program, arguments);
  };
  WriteFile(dir / "in.txt", "from the file\n");
  WriteFile(dir / "job.sh", "echo \"args:$1 $2\"; cat\nexit 3\n");
  testing::ScopedCwd cwd(dir.path());
  // The pattern matches only in.txt: argv is complete before the run opens out.txt. The 3 is the
  // script's own exit code, passed through unchanged.
  EXPECT_EQ(RunExternal(tk, dir / "job.sh first *.txt <in.txt >out.txt"), 3);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "args:first in.txt\nfrom the file\n");
  ASSERT_EQ(seen.size(), 1u);
  // The shown text keeps the pattern unexpanded and ends in the two blanks left by the removed
  // redirections.
  EXPECT_EQ(seen[0], "2|/bin/sh|-e " + dir / "job.sh" + " first *.txt  ");

  // The shell itself: its progress lines, shown on the cleared local screen.
  ExecProgress(tk, programkind::kShell, 0, "/bin/sh", "-e ");
  EXPECT_NE(Screen().find(" \xFE DOS Shell"), std::string::npos);
  EXPECT_NE(Screen().find(" \xFE Executing /bin/sh -e "), std::string::npos);
  tk.execProgress = [&](Toolkit&, int kind, int, const std::string& program,
                        const std::string& arguments) {
    seen.push_back(std::to_string(kind) + "|" + program + "|" + arguments);
    return 77;  // the report can stop the start
  };
  // An empty command line selects the interpreter. The hook's 77 is returned as it is and, being
  // below 256, brings no failure report.
  EXPECT_EQ(RunExternal(tk, ""), 77);
  EXPECT_EQ(seen.back(), "3|/bin/sh|-e ");
}

TEST_F(ExternalTest, TransferProgramTalksToTheCallerOverThePseudoTerminal) {
  // The test plays the caller on the master side; the child gets the slave side as its line, named
  // by descriptor in KIVO_LINE.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ScopedEnv lineSpec("KIVO_LINE", "fd:" + std::to_string(slave));
  ScopedEnv noConsole("KIVO_CONSOLE", std::nullopt);

  // Its messages on the standard error go to the sysop's console (none here), never to the caller.
  WriteFile(dir / "xfer", "read x; echo got:$x; echo not-for-the-caller 1>&2\n");
  // Sent before the child exists: the terminal holds the line until the script's read takes it.
  ASSERT_EQ(write(master, "hello\n", 6), 6);
  EXPECT_EQ(RunExternal(tk, "/bin/sh " + dir / "xfer", ChildSide::CallerLine), 0);
  std::string seen;
  char buffer[256];
  pollfd p{master, POLLIN, 0};
  // The test itself keeps the slave open, so no hangup marks the end; 200 ms of silence does.
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  // Searched for rather than compared, since a terminal may echo the input and change line ends.
  // The echo alone would lack "got:".
  EXPECT_NE(seen.find("got:hello"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("not-for-the-caller"), std::string::npos) << seen;
  close(slave);
  close(master);
}

TEST(BuildCommandLine, ReplacesTheFirstStarF) {
  EXPECT_EQ(BuildCommandLine("zip -q -j -MM *F *", "KIVO.QWK"), "zip -q -j -MM KIVO.QWK *");
  EXPECT_EQ(BuildCommandLine("sz -b -q *f", "KIVO.QWK"), "sz -b -q KIVO.QWK");
  EXPECT_EQ(BuildCommandLine("a *F b *F", "P"), "a P b *F");
  EXPECT_EQ(BuildCommandLine("sb -q", "KIVO.QWK"), "sb -q KIVO.QWK");
  EXPECT_EQ(BuildCommandLine("*F", "X"), "X");
  // A star without an F after it is no placeholder, so the name is appended.
  EXPECT_EQ(BuildCommandLine("ends with *", "X"), "ends with * X");
  EXPECT_EQ(BuildCommandLine("rz -b -q", "KIVO.REP", false), "rz -b -q");
  // The flag only stops the appending; a placeholder in the template is still filled in.
  EXPECT_EQ(BuildCommandLine("rx -b -q *F", "KIVO.REP", false), "rx -b -q KIVO.REP");
}

TEST(ResultCodeText, HighAndLowByte) {
  // A plain exit code of 2 fills the low byte, while the not-found result 0x0200 fills the high
  // one.
  EXPECT_EQ(ResultCodeText(2), "Code - 00-02");
  EXPECT_EQ(ResultCodeText(0x0200), "Code - 02-00");
  EXPECT_EQ(ResultCodeText(0x0109), "Code - 01-09");
}

}  // namespace
}  // namespace kivo
