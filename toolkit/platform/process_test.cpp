/*
 * Checks argument splitting, wildcard expansion and child runs against real files and programs.
 * The file tests work in a TempDir, and the child runs mostly use /bin/sh to produce a chosen exit
 * status, signal or output, which is then compared with the run result and the files left behind.
 */
#include "toolkit/platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tests/testing/temp_dir.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::ScopedCwd;
using testing::TempDir;
using testing::WriteFile;

TEST(SplitArguments, BlanksSeparateAndQuotesGroup) {
  std::vector<Argument> args = SplitArguments("  -q\t\"two words\" x\"y z\"w \"\" last ");
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0].text, "-q");
  EXPECT_FALSE(args[0].quoted);
  EXPECT_EQ(args[1].text, "two words");
  EXPECT_TRUE(args[1].quoted);
  EXPECT_EQ(args[2].text, "xy zw");
  EXPECT_EQ(args[3].text, "");
  EXPECT_TRUE(args[3].quoted);
  EXPECT_EQ(args[4].text, "last");
  EXPECT_TRUE(SplitArguments("   ").empty());
}

TEST(ExpandWildcards, MatchesTheCurrentDirectoryLikeAShell) {
  TempDir dir;
  WriteFile(dir / "MESSAGES.DAT", "x");
  WriteFile(dir / "CONTROL.DAT", "x");
  WriteFile(dir / "DOOR.ID", "x");
  // The patterns are relative, so they need this directory as the current one. MESSAGES.DAT was
  // created before CONTROL.DAT, so the expected order shows the sorting.
  ScopedCwd cwd(dir.path());
  std::vector<std::string> out = ExpandWildcards(
      {{"-j", false}, {"*.DAT", false}, {"*.ZIP", false}, {"*.DAT", true}, {"DOOR.??", false}});
  EXPECT_EQ(out, (std::vector<std::string>{"-j", "CONTROL.DAT", "MESSAGES.DAT", "*.ZIP", "*.DAT",
                                           "DOOR.ID"}));
}

TEST(RunChildProcess, ExitStatusSignalAndRefusedStarts) {
  TempDir dir;
  WriteFile(dir / "plain.txt", "not a program");
  // Signal 9 gives 0x0100 + 9 = 0x0109. The missing file and the missing directory both give
  // ENOENT, hence 0x0302; the text file and the directory cannot be executed, hence 0x0305.
  struct Case {
    std::string program;
    std::vector<std::string> argv;
    std::uint16_t result;
  } cases[] = {
      {"/bin/sh", {"sh", "-c", "exit 0"}, 0},     {"/bin/sh", {"sh", "-c", "exit 3"}, 3},
      {"/bin/sh", {"sh", "-c", "exit 255"}, 255}, {"/bin/sh", {"sh", "-c", "kill -9 $$"}, 0x0109},
      {dir / "missing", {"missing"}, 0x0302},     {dir / "plain.txt", {"plain.txt"}, 0x0305},
      {dir / "nodir/prog", {"prog"}, 0x0302},     {dir.path(), {"dir"}, 0x0305},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunChildProcess(c.program, c.argv, {}, {}), c.result) << c.program;
  }
}

TEST(RunChildProcess, FileSizeLimitStopsAWriter) {
  // A child writing past the limit is ended by SIGXFSZ and leaves no more than the limit.
  TempDir dir;
  const std::string big = dir / "big";
  // exec replaces the shell with head, so the signal ends the direct child. A shell left waiting
  // would turn it into an ordinary exit status.
  const std::string write = "exec head -c 100000 /dev/zero > " + big;
  EXPECT_EQ(RunChildProcess("/bin/sh", {"sh", "-c", write}, {}, {}, ChildLimits{4096}),
            0x0100 + SIGXFSZ);
  EXPECT_EQ(std::filesystem::file_size(big), 4096u);
  EXPECT_EQ(RunChildProcess("/bin/sh", {"sh", "-c", write}, {}, {}), 0);
  EXPECT_EQ(std::filesystem::file_size(big), 100000u);
}

TEST(RunChildProcess, RedirectionsAndStreams) {
  TempDir dir;
  WriteFile(dir / "in.txt", "hello\n");
  Redirections r;
  r.input = dir / "in.txt";
  r.output = dir / "out.txt";
  EXPECT_EQ(RunChildProcess("/bin/cat", {"cat"}, r, {}), 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "hello\n");

  // Input and output stay set from the first run; the input is opened afresh, so the same line is
  // appended a second time.
  r.appendOutput = true;
  r.error = dir / "err.txt";
  EXPECT_EQ(RunChildProcess("/bin/sh", {"sh", "-c", "cat; echo oops >&2"}, r, {}), 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "hello\nhello\n");
  EXPECT_EQ(ReadFile(dir / "err.txt"), "oops\n");

  // Without redirections and without streams the child reads and writes /dev/null.
  EXPECT_EQ(RunChildProcess("/bin/sh", {"sh", "-c", "read x && exit 1; echo gone"}, {}, {}), 0);

  // Descriptors of the door other than the three streams do not reach the child.
  int extra = open("/dev/null", O_RDONLY);
  // A lower number would be one of the child's own streams, and the probe would then find it open.
  ASSERT_GE(extra, 3);
  std::string probe = "test -e /proc/self/fd/" + std::to_string(extra);
  EXPECT_EQ(RunChildProcess("/bin/sh", {"sh", "-c", probe}, {}, {}), 1);
  close(extra);

  // A target in a missing directory refuses the start with "path not found" or "file not found".
  Redirections bad;
  bad.output = dir / "none/out.txt";
  // The open fails with ENOENT, so the result is 0x0300 + 2 and no child is started.
  EXPECT_EQ(RunChildProcess("/bin/true", {"true"}, bad, {}), 0x0302);
}

}  // namespace
}  // namespace kivo
