/*
 * Runs the file layer against real files: errno translation, sharing modes, record locks, the
 * read-only attribute, wildcards, directory search and tree removal. Tests that touch the disk
 * each build their own TempDir, so none depends on what another left behind. The lock tests open
 * one file several times within the process, and one also forks, because the outcome depends on
 * who holds which descriptor.
 */
#include "toolkit/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/testing/temp_dir.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(Files, ErrnoMapping) {
  EXPECT_EQ(FileErrorFromErrno(0), FileError::None);
  EXPECT_EQ(FileErrorFromErrno(ENOENT), FileError::NotFound);
  EXPECT_EQ(FileErrorFromErrno(EACCES), FileError::AccessDenied);
  EXPECT_EQ(FileErrorFromErrno(EPERM), FileError::AccessDenied);
  // A lock attempt that may not wait reports EWOULDBLOCK when another holder is in the way, so a
  // sharing conflict reads the same as a permission failure.
  EXPECT_EQ(FileErrorFromErrno(EWOULDBLOCK), FileError::AccessDenied);
  EXPECT_EQ(FileErrorFromErrno(EISDIR), FileError::IsDirectory);
  EXPECT_EQ(FileErrorFromErrno(ENOSPC), FileError::NoSpace);
  EXPECT_EQ(FileErrorFromErrno(EIO), FileError::Other);
}

TEST(Files, DenyNoneAndExclusiveOpens) {
  TempDir dir;
  std::string path = dir / "USERS.DAT";
  WriteFile(path, "data");
  FileError error;
  int a = OpenWithSharing(path, O_RDWR, Sharing::DenyNone, error);
  // Both opens must still be held when the Exclusive one is tried below: they are what it collides
  // with.
  int b = OpenWithSharing(path, O_RDWR, Sharing::DenyNone, error);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(OpenWithSharing(path, O_RDWR, Sharing::Exclusive, error), -1);
  EXPECT_EQ(error, FileError::AccessDenied);
  close(a);
  close(b);
  int x = OpenWithSharing(path, O_RDWR, Sharing::Exclusive, error);
  ASSERT_GE(x, 0);
  EXPECT_EQ(OpenWithSharing(path, O_RDWR, Sharing::DenyNone, error), -1);
  EXPECT_EQ(error, FileError::AccessDenied);
  // A refused truncating open leaves the holder's file as it was.
  EXPECT_EQ(OpenWithSharing(path, O_RDWR | O_CREAT | O_TRUNC, Sharing::DenyNone, error), -1);
  // Plain open() with O_TRUNC empties the file before a lock can be tried on the descriptor, so
  // the content shows that truncation waited for the lock.
  EXPECT_EQ(ReadFile(path), "data");
  close(x);
  EXPECT_EQ(OpenWithSharing(dir / "missing", O_RDWR, Sharing::DenyNone, error), -1);
  EXPECT_EQ(error, FileError::NotFound);
  // The system itself lets a directory be opened read-only, so this refusal has to come from a
  // check in OpenWithSharing.
  EXPECT_EQ(OpenWithSharing(dir.path(), O_RDONLY, Sharing::DenyNone, error), -1);
  EXPECT_EQ(error, FileError::IsDirectory);
}

TEST(Files, RecordLocksConflictAcrossOpensAndSurviveOtherCloses) {
  TempDir dir;
  std::string path = dir / "BASE.JHR";
  WriteFile(path, std::string(100, 'x'));
  // Two open() calls give two open file descriptions in one process. Classic fcntl locks belong to
  // the process and would not conflict here, so the refusal below shows that the lock belongs to
  // the description.
  int a = open(path.c_str(), O_RDWR);
  int b = open(path.c_str(), O_RDWR);
  {
    RecordLock lock;
    ASSERT_TRUE(lock.Acquire(a, 0, 1));
    RecordLock other;
    FileError error;
    EXPECT_FALSE(other.Acquire(b, 0, 1, &error));
    EXPECT_EQ(error, FileError::AccessDenied);
    EXPECT_TRUE(other.Acquire(b, 1, 10));  // another byte is free
    // Closing a third descriptor of the file does not drop the lock.
    close(open(path.c_str(), O_RDONLY));
    // A classic fcntl lock of another process (as other FidoNet tools take) is refused.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child opens the file anew: a descriptor inherited through fork would share the
      // parent's description, and with it the lock.
      int fd = open(path.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = 1;
      // The result travels as the exit code, 0 for a granted lock and 7 for a failed call; _exit
      // leaves without unwinding the copied test.
      _exit(fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
  }
  // Released by the destructors.
  RecordLock again;
  // Descriptor a is still open, so byte 0 is free for b only because the RecordLock itself let go.
  EXPECT_TRUE(again.Acquire(b, 0, 1));
  EXPECT_TRUE(again.Release());
  close(a);
  close(b);
}

TEST(Files, ReadOnlyAttribute) {
  TempDir dir;
  std::string path = dir / "FILE";
  WriteFile(path, "x");
  EXPECT_FALSE(IsReadOnly(path));
  EXPECT_TRUE(SetReadOnly(path, true));
  EXPECT_TRUE(IsReadOnly(path));
  EXPECT_TRUE(ClearAttributes(path));
  EXPECT_FALSE(IsReadOnly(path));
}

TEST(Files, WildcardsMatchLikeDos) {
  // "*.*" takes README and "FOO.*" takes foo, so a name without a dot counts as having an empty
  // extension. "*.JLR" still refuses a bare jlr, and "?" takes one character: msgh.bbs but not
  // msghd.bbs.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.JLR", "area1.jlr", true},
      {"*.JLR", "area1.jhr", false},
      {"*.JLR", "jlr", false},
      {"MSG?.BBS", "msgh.bbs", true},
      {"MSG?.BBS", "msghd.bbs", false},
      {"FOO.*", "foo", true},
      {"*", "x.y", true},
      {"A*B", "aXXb", true},
      {"A*B", "aXXc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(Files, SearchAndRemoveTreeNeverFollowLinks) {
  TempDir dir;
  std::string outside = dir / "outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  WriteFile(outside + "/keep.txt", "keep");
  std::string tree = dir / "$45296";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
  WriteFile(tree + "/MESSAGES.DAT", "m");
  WriteFile(tree + "/sub/deep.txt", "d");
  WriteFile(tree + "/readonly.txt", "r");
  chmod((tree + "/readonly.txt").c_str(), 0444);
  ASSERT_EQ(mkdir((tree + "/locked").c_str(), 0755), 0);
  WriteFile(tree + "/locked/inner", "i");
  // Unlinking needs write permission on the directory, not on the file, so locked/inner is harder
  // to remove than readonly.txt. The mode is set last because inner could not be created
  // afterwards.
  chmod((tree + "/locked").c_str(), 0555);
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (tree + "/filelink").c_str()), 0);
  ASSERT_EQ(symlink("../outside", (tree + "/sub/uplink").c_str()), 0);

  auto entries = SearchDirectory(tree, "*.*");
  // MESSAGES.DAT, sub, readonly.txt, locked, dirlink and filelink; "." and ".." and the contents
  // of sub are not counted.
  ASSERT_EQ(entries.size(), 6u);
  for (const auto& e : entries) {
    if (e.name == "dirlink" || e.name == "filelink") {
      EXPECT_TRUE(e.link) << e.name;
      // A link to a directory must not pass for a directory, or a walk that descends into
      // directories would leave the tree through it.
      EXPECT_FALSE(e.directory) << e.name;
    }
    if (e.name == "sub") {
      EXPECT_TRUE(e.directory);
    }
    if (e.name == "MESSAGES.DAT") {
      EXPECT_TRUE(e.regular);
    }
  }
  EXPECT_EQ(SearchDirectory(tree, "*.dat").size(), 1u);

  // A link given as the top is left alone.
  std::string topLink = dir / "toplink";
  ASSERT_EQ(symlink(outside.c_str(), topLink.c_str()), 0);
  // With a trailing slash even lstat resolves the link to its target, so the slash must not hide
  // that the top is a link.
  EXPECT_FALSE(RemoveHostTree(topLink + "/"));
  EXPECT_TRUE(Exists(topLink));

  EXPECT_TRUE(RemoveHostTree(tree));
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
  EXPECT_TRUE(Exists(outside));
}

}  // namespace
}  // namespace kivo
