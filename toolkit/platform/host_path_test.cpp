#include "toolkit/platform/host_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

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

}  // namespace
}  // namespace kivo
