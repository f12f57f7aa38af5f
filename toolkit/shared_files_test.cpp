/*
 * Exercises the shared file layer against real files in a temporary directory. A recording clock
 * takes the place of the real one, so its list of waits shows how many attempts an open made, and
 * its callback lets a test release a lock in the middle of the retries. The competing lock is a
 * flock on a separate descriptor, which conflicts with another open of the same file even inside
 * one process. Checks that need another account, a file size limit or a real competitor fork a
 * child, which reports through its exit status because a gtest failure recorded there would not
 * reach the parent.
 */
#include "toolkit/shared_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "tests/testing/temp_dir.h"
#include "toolkit/crc32.h"
#include "toolkit/platform/files.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/platform/process.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The two states of the busy cell as ShowBusyIndicator draws them: character first, then
// attribute.
constexpr Cell kBusyCell{0xFE, 0x8B};
constexpr Cell kClearedCell{0, 0};

// A fake clock that records every wait and lets a test act during it.
class WatchingClock : public FakeClock {
 public:
  // The wait is recorded before the callback runs, so TotalWaited called inside onWait already
  // includes the current wait. The callback comes last, which places whatever it does just before
  // the next open attempt.
  void SleepMs(int ms) override {
    waits.push_back(ms);
    FakeClock::SleepMs(ms);
    if (onWait) onWait(ms);
  }
  int TotalWaited() const {
    int sum = 0;
    for (int w : waits) sum += w;
    return sum;
  }
  std::vector<int> waits;
  // Left empty by tests that only count waits; SleepMs skips it then.
  std::function<void(int)> onWait;
};

// Holds a file as another program's exclusive open would.
class ExclusiveHolder {
 public:
  // A flock belongs to the open file description, not to the process, so this descriptor competes
  // with the layer's opens in the same test. LOCK_NB makes a lock already taken by someone else
  // fail the test instead of hanging it.
  explicit ExclusiveHolder(const std::string& path) : fd_(open(path.c_str(), O_RDWR)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~ExclusiveHolder() { Release(); }
  // Closing the only descriptor drops the lock. The reset to -1 lets a callback call this
  // repeatedly and the destructor call it again without closing a descriptor number that has since
  // been reused.
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Counts the entries of /proc/self/fd, leaving out "." and "..". The descriptor opendir itself
// uses is included, so only the difference between two calls means anything.
int OpenDescriptorCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// The clock is declared before the toolkit because the toolkit is constructed from it, and members
// are destroyed in reverse order, so the clock also outlives it.
class SharedFiles : public ::testing::Test {
 protected:
  WatchingClock clock;
  Toolkit tk{clock};
  TempDir dir;
};

TEST_F(SharedFiles, HeldFileOpensOnALaterAttemptWithTheBusyCell) {
  std::string path = dir / "USERS.DAT";
  WriteFile(path, "record");
  ExclusiveHolder holder(path);
  std::vector<Cell> cellDuringWaits;
  // Samples the cell while the open is still being refused, then lets go once 3000 ms have been
  // recorded. The waits 60, 70, ... 240 add up to 2850 and the next one of 250 makes 3100, so the
  // release falls in the 20th wait and attempt 25 is the one that succeeds.
  clock.onWait = [&](int) {
    cellDuringWaits.push_back(tk.screen.GetCell(1, 80));
    if (clock.TotalWaited() >= 3000) holder.Release();
  };
  // The counter is taken as a baseline, so only changes made during the open are counted;
  // redrawing the cell at each retry would raise the difference above 2.
  std::uint64_t changes = tk.screen.changes();
  SharedFile file;
  ASSERT_TRUE(OpenShared(tk, file, path, 'r', 1));
  EXPECT_EQ(tk.screen.changes() - changes, 2u);  // shown once, cleared once
  // Waits of n x 10 ms before attempts 6, 7, ... until the holder let go.
  ASSERT_FALSE(clock.waits.empty());
  for (std::size_t i = 0; i < clock.waits.size(); ++i) {
    EXPECT_EQ(clock.waits[i], static_cast<int>(i + 6) * 10);
    EXPECT_EQ(cellDuringWaits[i], kBusyCell);
  }
  EXPECT_GE(clock.TotalWaited(), 3000);
  EXPECT_EQ(tk.screen.GetCell(1, 80), kClearedCell);
  // The record size is 1, so six records are the six bytes of the file.
  char buf[6];
  EXPECT_EQ(file.ReadBlocks(buf, 6), 6u);
  EXPECT_EQ(std::string(buf, 6), "record");
}

TEST_F(SharedFiles, FileHeldForAMinuteFailsAfter41Attempts) {
  std::string path = dir / "MSGINFO.BBS";
  WriteFile(path, "x");
  ExclusiveHolder holder(path);
  SharedFile file;
  EXPECT_FALSE(OpenSharedText(tk, file, path, 'R'));
  EXPECT_EQ(LastOpenError(), FileError::AccessDenied);
  ASSERT_EQ(clock.waits.size(), 36u);  // before attempts 6 to 41
  EXPECT_EQ(clock.waits.front(), 60);
  EXPECT_EQ(clock.waits.back(), 410);
  // 10 x (6 + 7 + ... + 41) = 10 x 846 = 8460 ms. Attempts 2 to 5 follow without a wait, which is
  // why 41 attempts give 36 waits.
  EXPECT_EQ(clock.TotalWaited(), 8460);
  EXPECT_EQ(tk.screen.GetCell(1, 80), kClearedCell);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(SharedFiles, OtherFailuresEndAtOnceWithoutTheBusyCell) {
  std::uint64_t changes = tk.screen.changes();
  SharedFile file;
  EXPECT_FALSE(OpenShared(tk, file, dir / "MISSING.DAT", 'R', 128));
  EXPECT_EQ(LastOpenError(), FileError::NotFound);
  // Mode A needs an existing file; creating a missing one is what X is for.
  EXPECT_FALSE(OpenSharedText(tk, file, dir / "MISSING.LOG", 'A'));
  EXPECT_FALSE(OpenShared(tk, file, "", 'R', 1));
  EXPECT_FALSE(OpenSharedText(tk, file, "", 'W'));
  // W would create the file, but not the folder it belongs in.
  EXPECT_FALSE(OpenShared(tk, file, dir / "nodir/NEW.DAT", 'W', 1));
  EXPECT_FALSE(OpenShared(tk, file, dir.path(), 'R', 1));  // a directory
  EXPECT_TRUE(clock.waits.empty());
  // An unchanged counter is stronger than looking at the cell afterwards: it also rules out that
  // the cell was shown and cleared again.
  EXPECT_EQ(tk.screen.changes(), changes);
}

TEST_F(SharedFiles, ModesOfRecordFiles) {
  std::string path = dir / "LASTREAD.BBS";
  SharedFile file;
  // X on a missing file: created empty and positioned at its end.
  ASSERT_TRUE(OpenShared(tk, file, path, 'X', 4));
  EXPECT_EQ(file.RecordCount(), 0u);
  file.WriteRecord("abcd");
  ASSERT_TRUE(CloseChecked(file));
  // X and A on an existing file append.
  ASSERT_TRUE(OpenShared(tk, file, path, 'x', 4));
  // One record of 4 bytes is already there, so appending starts at record 1.
  EXPECT_EQ(file.RecordPosition(), 1u);
  file.WriteRecord("efgh");
  ASSERT_TRUE(OpenShared(tk, file, path, 'A', 4));  // reopening closes the first
  file.WriteRecord("ijkl");
  EXPECT_EQ(file.RecordCount(), 3u);
  // Records are read and written in place.
  file.SeekRecord(1);
  char rec[4];
  file.ReadRecord(rec);
  EXPECT_EQ(std::string(rec, 4), "efgh");
  // ReadRecord left the position at record 2, so a seek is needed before the first record can be
  // overwritten. The file keeps its 12 bytes.
  file.SeekRecord(0);
  file.WriteRecord("ABCD");
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(path), "ABCDefghijkl");
  // W truncates.
  ASSERT_TRUE(OpenShared(tk, file, path, 'W', 4));
  EXPECT_EQ(file.SizeBytes(), 0u);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(FileSizeOf(tk, path), 0u);
}

// Runs body in a child process under an unprivileged account when the tests run as root (root
// may write anything); the child's exit status is the number of failed checks.
int RunUnprivileged(const std::function<int()>& body) {
  // Without root rights the permissions already bind this process, so no child is needed and the
  // body's count is returned directly.
  if (geteuid() != 0) return body();
  pid_t child = fork();
  if (child == 0) {
    // The group has to go first: once the user id is dropped, the process may no longer change its
    // group. 99 marks a failed switch, apart from the counts the body returns.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    // _exit skips exit handlers and stdio flushing, which belong to the parent's copy of the test
    // program. The status keeps only the low 8 bits, so the body must return a small number.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 98 stands for a child that a signal ended, so a crash is not taken for zero failures.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(SharedFiles, ReadOnlyBoardFileOpensForReading) {
  // The other account must be able to search the directory, whatever mode it was created with.
  chmod(dir.path().c_str(), 0755);
  std::string path = dir / "CONFIG.RA";
  WriteFile(path, "cfg");
  chmod(path.c_str(), 0444);
  // Problems are added up and returned instead of using EXPECT, since the body may run in a forked
  // child. The child's copy of the clock has to be checked in there too; the parent never sees its
  // waits.
  int failures = RunUnprivileged([&] {
    int bad = 0;
    SharedFile file;
    // Returns at once, because ReadRecord on a file that is not open raises a fault.
    if (!OpenShared(tk, file, path, 'R', 3)) return 50;
    char buf[3];
    file.ReadRecord(buf);
    bad += std::string(buf, 3) != "cfg";
    bad += !clock.waits.empty();
    bad += !FileExists(path);
    bad += FileSizeOf(tk, path) != 3;
    return bad;
  });
  EXPECT_EQ(failures, 0);
}

TEST_F(SharedFiles, UnpackedFilesOpenOnlyWhenRegular) {
  WriteFile(dir / "outside.txt", "secret");
  std::string work = dir / "work";
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  WriteFile(work + "/BBSID.MSG", "BBSID");
  ASSERT_EQ(symlink((dir / "outside.txt").c_str(), (work + "/LINK.MSG").c_str()), 0);
  ASSERT_EQ(mkfifo((work + "/FIFO.MSG").c_str(), 0644), 0);
  SharedFile file;
  // The name is asked for in lower case although the file was made in upper case: refusing links
  // must not cost the case-insensitive look-up.
  ASSERT_TRUE(OpenUnpacked(tk, file, work + "/bbsid.msg", 'R', 1));
  char buf[5];
  EXPECT_EQ(file.ReadBlocks(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "BBSID");
  EXPECT_FALSE(OpenUnpacked(tk, file, work + "/LINK.MSG", 'R', 1));
  EXPECT_FALSE(OpenUnpackedText(tk, file, work + "/LINK.MSG", 'R'));
  // Following the link with W would truncate the file outside the work directory; the content
  // check below would reveal that.
  EXPECT_FALSE(OpenUnpacked(tk, file, work + "/LINK.MSG", 'W', 1));
  // Nobody has the pipe open for writing, so an ordinary blocking open for reading would hang here
  // rather than fail.
  EXPECT_FALSE(OpenUnpackedText(tk, file, work + "/FIFO.MSG", 'R'));
  EXPECT_FALSE(OpenUnpacked(tk, file, work, 'R', 1));
  EXPECT_EQ(ReadFile(dir / "outside.txt"), "secret");
  EXPECT_TRUE(clock.waits.empty());
}

TEST_F(SharedFiles, ReadAndWriteErrorsAreFatalFaults) {
  std::string path = dir / "EXITINFO.BBS";
  WriteFile(path, "short");
  SharedFile file;
  // The file holds 5 bytes and a record is 10, so the first ReadRecord already comes up short and
  // gives fault 100.
  ASSERT_TRUE(OpenShared(tk, file, path, 'R', 10));
  char buf[10];
  try {
    file.ReadRecord(buf);
    ADD_FAILURE() << "no fault";
  } catch (const IoFault& f) {
    EXPECT_EQ(f.code, 100);
  }
  // R on a text file opens for reading only, even where the permissions allow writing, so the
  // write has to end in fault 101.
  ASSERT_TRUE(OpenSharedText(tk, file, path, 'R'));
  try {
    file.WriteLine("cannot");
    ADD_FAILURE() << "no fault";
  } catch (const IoFault& f) {
    EXPECT_EQ(f.code, 101);
  }
  // A file that was never opened faults on reading but merely returns false when closed.
  SharedFile closed;
  EXPECT_THROW(closed.ReadBlocks(buf, 1), IoFault);
  EXPECT_FALSE(CloseChecked(closed));
}

TEST_F(SharedFiles, TextLines) {
  std::string path = dir / "DOOR.SYS";
  // Mixes the three line ends, an empty line and a last line ended only by Ctrl-Z. The literal is
  // split after \x1A because a hex escape takes all hex digits that follow, and the "a" and "f" of
  // "after" would become part of it.
  WriteFile(path,
            "COM1:\r\nsecond\nthird\rfourth\r\n\r\nlast\x1A"
            "after");
  SharedFile file;
  ASSERT_TRUE(OpenSharedText(tk, file, path, 'R'));
  std::vector<std::string> lines;
  std::string line;
  while (file.ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"COM1:", "second", "third", "fourth", "", "last"}));
  EXPECT_TRUE(file.AtEnd());
  ASSERT_TRUE(file.Close());

  ASSERT_TRUE(OpenSharedText(tk, file, dir / "OUT.TXT", 'W'));
  file.WriteLine("one");
  file.WriteText("two");
  // An empty WriteLine adds just the CR LF, which completes the line begun by WriteText.
  file.WriteLine("");
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(dir / "OUT.TXT"), "one\r\ntwo\r\n");
}

TEST_F(SharedFiles, FileExists) {
  std::string path = dir / "HELD.DAT";
  WriteFile(path, "x");
  EXPECT_TRUE(FileExists(path));
  {
    // The lock makes the open fail with access denied, which counts as existing. The inner scope
    // frees it before the checks that follow.
    ExclusiveHolder holder(path);
    EXPECT_TRUE(FileExists(path));
  }
  EXPECT_TRUE(FileExists(dir.path()));  // a directory name
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(clock.waits.empty());
}

TEST_F(SharedFiles, AppendLineCreatesTheLogAndEndsLinesWithCrLf) {
  std::string path = dir / "KIVO.LOG";
  EXPECT_TRUE(AppendLine(tk, path, "first"));
  EXPECT_TRUE(AppendLine(tk, path, ""));
  EXPECT_TRUE(AppendLine(tk, path, "third"));
  EXPECT_EQ(ReadFile(path), "first\r\n\r\nthird\r\n");
  EXPECT_FALSE(AppendLine(tk, dir / "nodir/KIVO.LOG", "x"));
}

TEST_F(SharedFiles, CreateDeleteRename) {
  std::string path = dir / "READONLY.DAT";
  ASSERT_TRUE(CreateEmptyFile(tk, path));
  EXPECT_TRUE(Exists(path));
  // Sets up the attribute that DeleteFileChecked has to clear before erasing.
  ASSERT_TRUE(SetFileReadOnly(path, true));
  EXPECT_TRUE(DeleteFileChecked(tk, path));
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(DeleteFileChecked(tk, path));
  // A link is deleted, never what it points to.
  WriteFile(dir / "target", "t");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  EXPECT_TRUE(DeleteFileChecked(tk, dir / "link"));
  EXPECT_FALSE(Exists(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "target"), "t");

  EXPECT_FALSE(RenameFileChecked(dir / "missing", dir / "new"));
  WriteFile(dir / "USERS.$$$", "new");
  WriteFile(dir / "USERS.DAT", "old");
  // A plain POSIX rename would silently replace the target. Callers therefore swap files in two
  // steps, as below: the old file moves aside first, then the new one takes its name.
  EXPECT_FALSE(RenameFileChecked(dir / "USERS.$$$", dir / "USERS.DAT"));  // never replaces
  EXPECT_TRUE(RenameFileChecked(dir / "USERS.DAT", dir / "USERS.TMP"));
  EXPECT_TRUE(RenameFileChecked(dir / "USERS.$$$", dir / "USERS.DAT"));
  EXPECT_EQ(ReadFile(dir / "USERS.DAT"), "new");
  EXPECT_EQ(ReadFile(dir / "USERS.TMP"), "old");
}

TEST_F(SharedFiles, CopyFileBlocks) {
  WriteFile(dir / "EMPTY", "");
  // An empty source gives no blocks to write, yet the destination must still be created.
  EXPECT_TRUE(CopyFileBlocks(tk, dir / "EMPTY", dir / "EMPTY.CPY"));
  EXPECT_TRUE(Exists(dir / "EMPTY.CPY"));
  EXPECT_EQ(ReadFile(dir / "EMPTY.CPY"), "");
  std::string bytes;
  // 1300 bytes are two full blocks of 512 and a last one of 276, so the partial block is covered.
  // The cast wraps the counter, so all 256 byte values occur, including CR, LF and Ctrl-Z.
  for (int i = 0; i < 1300; ++i) bytes.push_back(static_cast<char>(i));
  WriteFile(dir / "SRC", bytes);
  // Longer than the source, so bytes left over from the old content would show in the comparison.
  WriteFile(dir / "DST", std::string(5000, 'z'));
  EXPECT_TRUE(CopyFileBlocks(tk, dir / "SRC", dir / "DST"));
  EXPECT_EQ(ReadFile(dir / "DST"), bytes);
  EXPECT_FALSE(CopyFileBlocks(tk, dir / "MISSING", dir / "DST2"));
  // A source that cannot be opened must not leave an empty destination behind.
  EXPECT_FALSE(Exists(dir / "DST2"));
}

TEST_F(SharedFiles, CopyThatRunsOutOfDiskReportsFailure) {
  std::string bytes(1300, 'q');
  WriteFile(dir / "SRC", bytes);
  // A child process whose files may not grow past 1000 bytes stands in for a full disk.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With the signal ignored, a write past the limit comes back short or with an error; by
    // default it would kill the child.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 1000: the first block of 512 fits, the second is cut after 488
    // bytes. Only the child is limited.
    struct rlimit limit {
      1000, 1000
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    FakeClock c;
    Toolkit t(c);
    // The status is 1 when the copy claims success, so 0 is the good result here.
    _exit(CopyFileBlocks(t, dir / "SRC", dir / "DST") ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a short copy was reported as good";
  EXPECT_LT(ReadFile(dir / "DST").size(), bytes.size());
}

TEST_F(SharedFiles, FileCrc32) {
  EXPECT_EQ(FileCrc32(tk, dir / "MISSING"), 0u);
  WriteFile(dir / "ABC", "abc");
  // The usual CRC-32 of "abc" is 0x352441C2; without the final inversion it is the complement,
  // 0xCADBBE3D.
  EXPECT_EQ(FileCrc32(tk, dir / "ABC"), 0xCADBBE3Du);
  std::string big;
  for (int i = 0; i < 5000; ++i) big.push_back(static_cast<char>(i * 7));
  WriteFile(dir / "SCREENS.PAC", big);
  // The checksum of a longer file must equal the one taken over the same bytes in memory in a
  // single call, however the file is read.
  EXPECT_EQ(FileCrc32(tk, dir / "SCREENS.PAC"), Crc32(big));
}

TEST_F(SharedFiles, DirectoriesAndTrees) {
  // The names below are relative, so the current directory has to be inside the temporary one.
  testing::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(MakeDirectory("$45296"));
  EXPECT_FALSE(MakeDirectory("$45296"));
  ASSERT_TRUE(ChangeDirectory("$45296"));
  WriteFile("MESSAGES.DAT", "m");
  ASSERT_TRUE(MakeDirectory("SUB"));
  WriteFile("SUB/x", "x");
  ASSERT_TRUE(ChangeDirectory(".."));
  EXPECT_FALSE(ChangeDirectory("nowhere"));
  WriteFile("outside.txt", "o");
  // A link target is resolved from the link's own folder, so "../outside.txt" means the file
  // beside the tree. Removing the tree must delete the link and leave that file.
  ASSERT_EQ(symlink("../outside.txt", "$45296/link"), 0);
  auto found = FindFiles("$45296\\*.DAT");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "MESSAGES.DAT");
  RemoveTree("$45296");
  EXPECT_FALSE(Exists("$45296"));
  EXPECT_EQ(ReadFile("outside.txt"), "o");
  RemoveTree("$45296");  // nothing there: no report
  // The current directory is noted after RemoveTree, and a relative MakeDirectory must land in it.
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  ASSERT_TRUE(MakeDirectory("probe"));
  EXPECT_TRUE(Exists(std::string(buf) + "/probe"));  // RemoveTree kept the current directory
}

TEST_F(SharedFiles, TheWorkDirectoryListingFollowsTheDoorsOwnChangesAndItsChildren) {
  testing::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(MakeOwnDirectory("$7", 0700));
  ASSERT_TRUE(ChangeDirectory("$7"));
  // When nothing matches, HostPath hands the name back as it was asked for.
  EXPECT_EQ(HostPath("MESSAGES.DAT"), "MESSAGES.DAT");  // nothing there yet
  // Made one after another, as the index files of a packet, each found at once in any spelling.
  SharedFile file;
  for (const char* name : {"001.NDX", "002.NDX", "003.NDX"}) {
    ASSERT_TRUE(OpenShared(tk, file, name, 'X', 1));
    file.Close();
    std::string other(name);
    // Positions 4 to 6 are the extension, so "001.NDX" is looked up as "001.ndx". The look-up
    // follows each creation directly, so a listing that missed the new file would return the
    // lower-case name.
    other.replace(4, 3, "ndx");
    EXPECT_EQ(HostPath(other), name);
  }
  ASSERT_TRUE(CreateEmptyFile(tk, "CONTROL.DAT"));
  ASSERT_TRUE(AppendLine(tk, "Door.Id", "x"));
  ASSERT_TRUE(CopyFileBlocks(tk, "CONTROL.DAT", "News.Txt"));
  ASSERT_TRUE(RenameFileChecked("001.NDX", "Renamed.NDX"));
  ASSERT_TRUE(DeleteFileChecked(tk, "002.NDX"));
  ASSERT_TRUE(MakeDirectory("Sub"));
  // Pairs of the name asked for and the result expected. The renamed 001.NDX and the deleted
  // 002.NDX must be gone from the listing, so their names come back as asked; in the last pair
  // only the folder exists and gets its real spelling.
  const std::pair<const char*, const char*> lookups[] = {
      {"control.dat", "CONTROL.DAT"}, {"DOOR.ID", "Door.Id"},
      {"NEWS.TXT", "News.Txt"},       {"001.ndx", "001.ndx"},
      {"RENAMED.NDX", "Renamed.NDX"}, {"002.ndx", "002.ndx"},
      {"003.ndx", "003.NDX"},         {"SUB\\X", "Sub/X"},
  };
  for (const auto& [asked, found] : lookups) EXPECT_EQ(HostPath(asked), found) << asked;

  // A child program (an archiver unpacking) adds a file within the tick of the door's last
  // change, so that the directory's time stays as it was.
  struct stat st {};
  ASSERT_EQ(stat(".", &st), 0);
  char when[64];
  // Nanoseconds are padded to nine digits because they stand after a decimal point: 5 ns must read
  // .000000005, not .5.
  std::snprintf(when, sizeof when, "@%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                st.st_mtim.tv_nsec);
  // The touch comes after the new file, putting back the time that creating it changed. The
  // directory's time then gives no hint of the file, and the look-up must find it all the same.
  const std::string command = std::string("echo c > Child.Txt && touch -m -d ") + when + " .";
  ASSERT_EQ(RunChildProcess("/bin/sh", {"sh", "-c", command}, {}, {}), 0);
  EXPECT_EQ(HostPath("CHILD.TXT"), "Child.Txt");

  // Made again at the same name, the work directory starts afresh.
  ASSERT_TRUE(ChangeDirectory(".."));
  // Names remembered from the removed directory must not answer for the new one, although its path
  // is the same.
  RemoveTree("$7");
  ASSERT_TRUE(MakeOwnDirectory("$7", 0700));
  EXPECT_EQ(HostPath("$7/control.dat"), "$7/control.dat");
  EXPECT_EQ(HostPath("$7/news.txt"), "$7/news.txt");
}

TEST_F(SharedFiles, CopiesThroughFoldersOthersMayWriteToNeverFollowALink) {
  namespace fs = std::filesystem;
  fs::create_directory(dir / "out");
  WriteFile(dir / "PACKET", "the packet");
  WriteFile(dir / "victim", "precious");
  // Into the folder: a link, a file or nothing at the name; the packet always lands as a file.
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "out/A.QWK").c_str()), 0);
  WriteFile(dir / "out/B.QWK", "an older packet, longer than the new one");
  for (const char* name : {"A.QWK", "B.QWK", "C.QWK"}) {
    EXPECT_TRUE(CopyFileIntoPlace(tk, dir / "PACKET", dir / ("out/" + std::string(name)))) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / ("out/" + std::string(name)))))
        << name;
    // B.QWK held a longer text before, so equality also shows that nothing of it remained.
    EXPECT_EQ(ReadFile(dir / ("out/" + std::string(name))), "the packet");
  }
  // Writing through the link at A.QWK would have changed this file.
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
  EXPECT_FALSE(CopyFileIntoPlace(tk, dir / "MISSING", dir / "out/D.QWK"));
  EXPECT_FALSE(CopyFileIntoPlace(tk, dir / "PACKET", dir / "nowhere/E.QWK"));
  // Exactly the three packets are there: neither the good copies nor the two failed ones left a
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3);

  // Out of the folder: only a regular file is read.
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "out/LINK.REP").c_str()), 0);
  // With no writer on the pipe, a blocking open would stall the test instead of being refused.
  ASSERT_EQ(mkfifo((dir / "out/PIPE.REP").c_str(), 0600), 0);
  fs::create_directory(dir / "out/DIR.REP");
  for (const char* name : {"LINK.REP", "PIPE.REP", "DIR.REP", "MISSING.REP"}) {
    EXPECT_FALSE(CopyRegularFile(tk, dir / ("out/" + std::string(name)), dir / "IN.REP")) << name;
    // The refusal has to come before the destination is created.
    EXPECT_FALSE(Exists(dir / "IN.REP")) << name;
  }
  EXPECT_TRUE(CopyRegularFile(tk, dir / "out/B.QWK", dir / "IN.REP"));
  EXPECT_EQ(ReadFile(dir / "IN.REP"), "the packet");
}

TEST_F(SharedFiles, RemoveTreeDeletesALinkOrFileUnderTheNameItself) {
  testing::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(MakeDirectory("target"));
  WriteFile("target/MAIL", "kept");
  ASSERT_EQ(symlink("target", "$1"), 0);
  RemoveTree("$1");
  // The second call finds nothing under the name; if it reached the link's target, the content
  // check below would fail.
  RemoveTree("$1");
  // Asks about the name itself, so the answer does not depend on whether the link's target exists.
  EXPECT_FALSE(std::filesystem::is_symlink("$1"));
  EXPECT_EQ(ReadFile("target/MAIL"), "kept");
  WriteFile("$2", "a file");
  RemoveTree("$2");
  EXPECT_FALSE(Exists("$2"));
  ASSERT_TRUE(MakeDirectory("$3", 0700));
  // The mask drops file type information and leaves the permission bits, which must be those of
  // 0700 exactly.
  EXPECT_EQ(std::filesystem::status("$3").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(SharedFiles, Handles) {
  std::string path = dir / "MSGHDR.BBS";
  WriteFile(path, "0123456789");
  EXPECT_EQ(OpenHandle(dir / "missing"), kNoHandle);
  EXPECT_EQ(OpenHandle(""), kNoHandle);
  Handle h = OpenHandle(path);
  ASSERT_NE(h, kNoHandle);
  EXPECT_EQ(SeekHandle(h, 4, 0), 4);
  char buf[4];
  EXPECT_EQ(ReadHandle(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "4567");
  // Reading 4 bytes from position 4 left the handle at 8; two back is 6.
  EXPECT_EQ(SeekHandle(h, -2, 1), 6);
  EXPECT_EQ(SeekHandle(h, 0, 2), 10);
  EXPECT_EQ(WriteHandle(h, "AB", 2), 2);
  // The write ended at the new end of the file. Reading there gives 0, which callers must tell
  // apart from the failure value -1.
  EXPECT_EQ(ReadHandle(h, buf, 4), 0);
  EXPECT_EQ(SeekHandle(h, 0, 7), -1);
  // The whole-file lock keeps out a second holder until it is unlocked.
  Handle other = OpenHandle(path);
  ASSERT_NE(other, kNoHandle);
  EXPECT_EQ(LockHandle(h, true), 0);
  // Two handles of one process conflict, so the lock belongs to the handle's own open of the file.
  // The refusal is immediate.
  EXPECT_EQ(LockHandle(other, true), -1);
  EXPECT_EQ(LockHandle(h, false), 0);
  EXPECT_EQ(LockHandle(other, true), 0);
  EXPECT_EQ(LockHandle(other, false), 0);
  EXPECT_EQ(CloseHandle(other), 0);
  EXPECT_EQ(CloseHandle(h), 0);
  EXPECT_EQ(CloseHandle(kNoHandle), -1);
  EXPECT_EQ(ReadHandle(kNoHandle, buf, 1), -1);
  EXPECT_EQ(ReadFile(path), "0123456789AB");
}

TEST_F(SharedFiles, HandleSetIsAllOrNothing) {
  WriteFile(dir / "A.JHR", "a");
  WriteFile(dir / "A.JDT", "b");
  int before = OpenDescriptorCount();
  std::vector<std::string> names = {dir / "A.JHR", dir / "A.JDT", dir / "A.JDX"};
  std::vector<Handle> handles(3, kNoHandle);
  // The third file is missing, so the two handles opened before it must be closed again. The
  // descriptor count proves that they were, not just set to -1.
  EXPECT_FALSE(OpenHandleSet(names, handles));
  EXPECT_EQ(handles, std::vector<Handle>(3, kNoHandle));
  EXPECT_EQ(OpenDescriptorCount(), before);
  WriteFile(dir / "A.JDX", "c");
  ASSERT_TRUE(OpenHandleSet(names, handles));
  for (Handle h : handles) EXPECT_NE(h, kNoHandle);
  EXPECT_TRUE(CloseHandleSet(handles));
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// A real second program holds the file exclusively for about three seconds; the door's open
// waits it out on the real clock.
TEST(SharedFilesProcess, OpenWaitsOutAnotherProgramsExclusiveHold) {
  TempDir dir;
  std::string path = dir / "USERS.DAT";
  WriteFile(path, "user");
  // The pipe tells the parent when the lock is held; without it the parent could open the file
  // first and the child would fail to lock it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(3);
    (void)!write(ready[1], "k", 1);
    usleep(3000 * 1000);
    // Ending the process closes its descriptor, and that releases the lock.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before reporting makes the read return 0
  // and the test fail; otherwise the read would wait forever.
  close(ready[1]);
  char k;
  ASSERT_EQ(read(ready[0], &k, 1), 1);
  close(ready[0]);

  RealClock clock;
  Toolkit tk(clock);
  std::int64_t start = clock.MonotonicMs();
  SharedFile file;
  bool opened = OpenShared(tk, file, path, 'R', 1);
  std::int64_t waited = clock.MonotonicMs() - start;
  int status = 0;
  // The child is collected before the checks, so it is reaped whatever they find.
  waitpid(child, &status, 0);
  EXPECT_TRUE(opened);
  // Less than the full 3000 ms, since part of the child's sleep may pass before the start time is
  // taken. The hold is well below the 8460 ms of waits, so the open has attempts left when it
  // ends.
  EXPECT_GE(waited, 2500);
  EXPECT_EQ(tk.screen.GetCell(1, 80), kClearedCell);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kivo
