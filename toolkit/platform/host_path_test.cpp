#include "toolkit/platform/host_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"

namespace kivo {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

TEST(HostPath, BackslashesAndDrives) {
  TempDir dir;
  ScopedEnv c("KIVO_DRIVE_C", dir.path().c_str());
  ScopedEnv q("KIVO_DRIVE_Q", std::nullopt);
  EXPECT_EQ(HostPath("no\\such\\file"), "no/such/file");
  EXPECT_EQ(HostPath("C:\\RA\\CONFIG.RA"), dir.path() + "/RA/CONFIG.RA");
  EXPECT_EQ(HostPath("c:\\RA\\"), dir.path() + "/RA/");
  EXPECT_EQ(HostPath("C:RA"), dir.path() + "/RA");
  EXPECT_EQ(HostPath("Q:\\NOWHERE\\X"), "/NOWHERE/X");  // unmapped drive dropped
  EXPECT_EQ(HostPath("/srv/none/X"), "/srv/none/X");
  EXPECT_EQ(HostPath(""), "");
}

TEST(HostPath, ComponentsAreFoundInAnyCase) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "msgbase").c_str(), 0755), 0);
  WriteFile(dir / "msgbase/msghdr.bbs", "x");
  WriteFile(dir / "msgbase/Both", "1");
  WriteFile(dir / "msgbase/BOTH", "2");
  ScopedEnv c("KIVO_DRIVE_C", (dir.path() + "/").c_str());
  EXPECT_EQ(HostPath("C:\\MSGBASE\\MSGHDR.BBS"), dir.path() + "/msgbase/msghdr.bbs");
  EXPECT_EQ(HostPath(dir.path() + "/MsgBase/MsgHdr.Bbs"), dir.path() + "/msgbase/msghdr.bbs");
  // A new file keeps its name exactly; the directory on the way is still found.
  EXPECT_EQ(HostPath("C:\\MSGBASE\\NEW.DAT"), dir.path() + "/msgbase/NEW.DAT");
  EXPECT_EQ(HostPath("C:\\NEWDIR\\msghdr.bbs"), dir.path() + "/NEWDIR/msghdr.bbs");
  // The exact spelling wins over another one.
  EXPECT_EQ(HostPath("C:\\msgbase\\BOTH"), dir.path() + "/msgbase/BOTH");
  EXPECT_EQ(HostPath("C:\\msgbase\\Both"), dir.path() + "/msgbase/Both");
  // Relative paths are looked up from the current directory.
  testing::ScopedCwd cwd(dir.path());
  EXPECT_EQ(HostPath("MSGBASE\\MSGHDR.BBS"), "msgbase/msghdr.bbs");
  EXPECT_EQ(HostPath(".\\MSGBASE\\..\\MSGBASE\\MSGHDR.BBS"), "./msgbase/../msgbase/msghdr.bbs");
}

// Sets a directory's modification time, as a file system whose clock ticks coarsely leaves it.
void SetDirectoryTime(const std::string& dir, const timespec& when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// Another program at work in dir: a shell command in a child process.
void OtherProgram(const std::string& dir, const std::string& command) {
  ASSERT_EQ(std::system(("cd '" + dir + "' && " + command).c_str()), 0) << command;
}

TEST(HostPath, ListingsFollowWhatOtherProgramsDo) {
  TempDir dir;
  WriteFile(dir / "Old.Txt", "o");
  WriteFile(dir / "Stays.txt", "s");
  // Changed long ago: the listing read now is kept for the look-ups that follow.
  SetDirectoryTime(dir.path(), {1'000'000'000, 123});
  EXPECT_EQ(HostPath(dir / "NEW.TXT"), dir / "NEW.TXT");
  EXPECT_EQ(HostPath(dir / "OLD.TXT"), dir / "Old.Txt");

  OtherProgram(dir.path(), "echo n > new.txt && mv Old.Txt Moved.txt");
  EXPECT_EQ(HostPath(dir / "NEW.TXT"), dir / "new.txt");
  EXPECT_EQ(HostPath(dir / "OLD.TXT"), dir / "OLD.TXT");  // renamed: not found any more
  EXPECT_EQ(HostPath(dir / "MOVED.TXT"), dir / "Moved.txt");

  SetDirectoryTime(dir.path(), {1'000'000'100, 0});  // a file system of whole seconds
  EXPECT_EQ(HostPath(dir / "STAYS.TXT"), dir / "Stays.txt");
  OtherProgram(dir.path(), "rm new.txt");
  EXPECT_EQ(HostPath(dir / "NEW.TXT"), dir / "NEW.TXT");
  // The same through a relative path, and in a directory on the way.
  testing::ScopedCwd cwd(dir.path());
  ASSERT_EQ(mkdir("sub", 0755), 0);
  SetDirectoryTime(dir.path(), {1'000'000'200, 5});
  EXPECT_EQ(HostPath("SUB\\LATER.TXT"), "sub/LATER.TXT");
  OtherProgram(dir.path(), "echo l > sub/Later.TXT && mkdir Sub2 && echo x > Sub2/x");
  EXPECT_EQ(HostPath("SUB\\LATER.TXT"), "sub/Later.TXT");
  EXPECT_EQ(HostPath("SUB2\\X"), "Sub2/x");
}

TEST(HostPath, AListingReadRightAfterAChangeServesOneLookUpOnly) {
  TempDir dir;
  WriteFile(dir / "first.txt", "1");
  // Read as the directory changes (its time a little ahead, so that a slow machine cannot let
  // the tick pass before the look-up)...
  timespec changed{};
  clock_gettime(CLOCK_REALTIME, &changed);
  changed.tv_sec += 1;
  SetDirectoryTime(dir.path(), changed);
  EXPECT_EQ(HostPath(dir / "LATE.TXT"), dir / "LATE.TXT");
  // ... and changed again within the same tick of the file system's clock: its time stays.
  OtherProgram(dir.path(), "echo l > late.txt");
  SetDirectoryTime(dir.path(), changed);
  EXPECT_EQ(HostPath(dir / "LATE.TXT"), dir / "late.txt");
}

}  // namespace
}  // namespace kivo
