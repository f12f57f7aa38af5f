/*
 * Checks ReplaceFile and ScratchFile against real files in a temporary directory. The replacement
 * tests lay out DATA.DAT and whatever stands in the way, call Open(), run ReplaceFile and look at
 * what is left on disk. Each forces a different result: success, no backup, or a failed rename.
 * The last test opens nothing and watches only what the destructor deletes.
 */
#include "utils/common/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

class FileReplaceTest : public ::testing::Test {
 protected:
  // Opens DATA.DAT (holding "old") exclusively and creates DATA.$$$ with "new" in it.
  void Open() {
    ASSERT_TRUE(OpenShared(tk, target, dir / "DATA.DAT", 'R', 1, Sharing::Exclusive));
    ASSERT_TRUE(OpenShared(tk, scratch, dir / "DATA.$$$", 'W', 1, Sharing::Exclusive));
    ASSERT_EQ(scratch.WriteBytes("new", 3), 3u);
  }
  mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits, so the result compares directly with 0640.
    return st.st_mode & 07777;
  }

  FakeClock clock;
  Toolkit tk{clock};
  testing::TempDir dir;
  SharedFile target, scratch;
};

TEST_F(FileReplaceTest, PutsTheNewFileInPlaceWithTheOldPermissionsAndNoBackupLeft) {
  WriteFile(dir / "DATA.DAT", "old");
  ::chmod((dir / "DATA.DAT").c_str(), 0640);
  // link() refuses an existing name, so the replacement succeeds only if this leftover is deleted
  // first.
  WriteFile(dir / "DATA.TMP", "a backup of an earlier run");
  Open();
  EXPECT_EQ(ReplaceFile(scratch, target, dir / "DATA.TMP"), ReplaceResult::kReplaced);
  EXPECT_EQ(ReadFile(dir / "DATA.DAT"), "new");
  EXPECT_EQ(Mode(dir / "DATA.DAT"), 0640u);
  EXPECT_FALSE(Exists(dir / "DATA.TMP"));
  EXPECT_FALSE(Exists(dir / "DATA.$$$"));
}

TEST_F(FileReplaceTest, ABackupThatCannotBeMadeChangesNothing) {
  WriteFile(dir / "DATA.DAT", "old");
  // unlink() fails on a directory with an error other than ENOENT, so ReplaceFile stops before it
  // makes a link or renames.
  std::filesystem::create_directories(dir / "DATA.TMP/inside");
  Open();
  EXPECT_EQ(ReplaceFile(scratch, target, dir / "DATA.TMP"), ReplaceResult::kNoBackup);
  EXPECT_EQ(ReadFile(dir / "DATA.DAT"), "old");
  EXPECT_EQ(ReadFile(dir / "DATA.$$$"), "new");
}

TEST_F(FileReplaceTest, AFailedRenameLeavesTheOldFileAndNoBackup) {
  WriteFile(dir / "DATA.DAT", "old");
  Open();
  ::unlink((dir / "DATA.$$$").c_str());  // the scratch file is gone: the rename must fail
  // Flushing still works through the open descriptor and the backup link is already made, so this
  // also covers its removal after the failed rename.
  EXPECT_EQ(ReplaceFile(scratch, target, dir / "DATA.TMP"), ReplaceResult::kNotReplaced);
  EXPECT_EQ(ReadFile(dir / "DATA.DAT"), "old");
  EXPECT_FALSE(Exists(dir / "DATA.TMP"));
}

TEST_F(FileReplaceTest, AScratchFileIsDeletedUnlessKept) {
  WriteFile(dir / "A.$$$", "a");
  WriteFile(dir / "B.$$$", "b");
  {
    ScratchFile a(dir / "A.$$$");
    ScratchFile b(dir / "B.$$$");
    // Empties the stored path, which the destructor takes as nothing to delete.
    b.Keep();
  }
  EXPECT_FALSE(Exists(dir / "A.$$$"));
  EXPECT_TRUE(Exists(dir / "B.$$$"));
}

}  // namespace
}  // namespace kivo
