// Record files that the permissions let the door only read (board files of another account, a
// USERS.DAT of mode 0444): a reader gets them for reading, a writer is refused at the open.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/shared_files.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

// What an ordinary account sees; each failed step sets its bit.
int OpenAsOrdinaryUser(const std::string& path) {
  FakeClock clock{LocalTime{2026, 12, 20, 10, 0, 30, 0, 0}};
  Toolkit tk(clock);
  int failed = 0;
  SharedFile reader;
  char record[16];
  if (!OpenShared(tk, reader, path, 'R', sizeof record)) failed |= 1;
  if (reader.IsOpen() && reader.ReadBlocks(record, 1) != 1) failed |= 2;
  reader.Close();
  SharedFile writer;
  const std::int64_t start = clock.MonotonicMs();
  if (OpenSharedForWriting(tk, writer, path, 'R', sizeof record)) failed |= 4;
  if (LastOpenError() != FileError::AccessDenied) failed |= 8;
  // Refused as an access denial: the shared open's 41 attempts, about 8.5 seconds.
  if (clock.MonotonicMs() - start < 8000) failed |= 16;
  return failed;
}

TEST(ReadOnlyFiles, AWriterIsRefusedAtTheOpenAfterTheRetries) {
  testing::TempDir dir;
  const std::string path = dir / "USERS.DAT";
  testing::WriteFile(path, std::string(64, 'u'));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(OpenAsOrdinaryUser(path), 0);
    return;
  }
  // The superuser may write any file: the account of the test is dropped in a child.
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no account \"nobody\" to run as";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(100);
    ::_exit(OpenAsOrdinaryUser(path));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kivo
