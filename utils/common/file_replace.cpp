#include "utils/common/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "toolkit/platform/files.h"
#include "toolkit/platform/host_path.h"

namespace kivo {
namespace {

std::string DirectoryOfHost(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

// Makes the directory entries written so far durable; errors are of no consequence for the
// order of the steps and are ignored.
void FlushDirectory(const std::string& hostPath) {
  int fd = ::open(DirectoryOfHost(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool RemoveIfThere(const std::string& hostPath) {
  return ::unlink(hostPath.c_str()) == 0 || errno == ENOENT;
}

// The backup as a copy of the data, where the file system has no second links: read through
// the descriptor this run holds (another open would be refused by its own exclusive lock).
bool CopyAsBackup(int sourceFd, const std::string& backup) {
  int out = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return false;
  char block[8192];
  off_t at = 0;
  bool ok = true;
  while (ok) {
    ssize_t n = ::pread(sourceFd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, block + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    at += n;
  }
  ok = ok && ::fsync(out) == 0;
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(backup.c_str());
  return ok;
}

}  // namespace

bool FlushToDisk(SharedFile& file) {
  return file.IsOpen() && ::fsync(file.fd()) == 0;
}

bool IsReadOnlyFile(const SharedFile& file) {
  return file.IsOpen() && IsReadOnly(file.hostPath());
}

ScratchFile::~ScratchFile() {
  if (!hostPath_.empty()) ::unlink(hostPath_.c_str());
}

ReplaceResult ReplaceFile(SharedFile& scratch, SharedFile& target, std::string_view backupPath) {
  const std::string& fresh = scratch.hostPath();
  const std::string& old = target.hostPath();
  struct stat st;
  if (::fstat(target.fd(), &st) == 0) {
    // The owner and group are kept where the system allows it (a board's files often belong
    // to a group of all nodes); the permission bits always.
    if (::fchown(scratch.fd(), st.st_uid, st.st_gid) != 0) {
      // Not allowed for this account: the new file keeps ours.
    }
    ::fchmod(scratch.fd(), st.st_mode & 07777);
  }
  if (!FlushToDisk(scratch)) return ReplaceResult::kNotFlushed;

  const std::string backup = HostPath(backupPath);
  if (!RemoveIfThere(backup)) return ReplaceResult::kNoBackup;
  if (::link(old.c_str(), backup.c_str()) != 0) {
    if (errno == EEXIST || !CopyAsBackup(target.fd(), backup)) return ReplaceResult::kNoBackup;
  }
  FlushDirectory(old);

  if (::rename(fresh.c_str(), old.c_str()) != 0) {
    ::unlink(backup.c_str());
    return ReplaceResult::kNotReplaced;
  }
  FlushDirectory(old);
  ::unlink(backup.c_str());
  FlushDirectory(old);
  return ReplaceResult::kReplaced;
}

}  // namespace kivo
