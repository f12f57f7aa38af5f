/*
 * Wraps POSIX calls for opening, locking, searching and deleting files, and reports failures as
 * FileError values or plain false. OpenWithSharing guards a whole file with flock, while
 * RecordLock guards a byte range through SetRangeLock. Tree removal works from open directory
 * descriptors, listing a directory completely before deleting from it.
 */
#include "toolkit/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "toolkit/text_utils.h"

namespace kivo {
namespace {

// Matches greedily and remembers the last star. On a mismatch it goes back there and lets the star
// take one more character: for "*AB" and "AAB" the star first takes nothing, fails at the second
// A, then takes one A and matches.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || UpperCaseChar(pattern[p]) == UpperCaseChar(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct Entry {
  std::string name;
  bool directory;
};

// Reads the names of an open directory without consuming dfd.
bool ListEntries(int dfd, std::vector<Entry>& entries) {
  // closedir will close the copy, and dfd stays open for the caller. Both share one read position,
  // hence the rewinddir.
  int copy = dup(dfd);
  if (copy < 0) return false;
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    close(copy);
    return false;
  }
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    std::string name(e->d_name);
    if (name == "." || name == "..") continue;
    struct stat st;
    bool directory = false;
    // A link to a directory counts as a plain entry here, so RemoveContents unlinks the link
    // itself.
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) directory = S_ISDIR(st.st_mode);
    entries.push_back({std::move(name), directory});
  }
  closedir(d);
  return true;
}

// Empties the directory but leaves dfd open and the directory in place, both for the caller to
// deal with. A failure is remembered while the remaining entries are still tried.
bool RemoveContents(int dfd, int depth) {
  struct stat self;
  // The owner needs read permission to list the directory, and write and search permission to
  // delete from it.
  if (fstat(dfd, &self) == 0 && (self.st_mode & S_IRWXU) != S_IRWXU) {
    fchmod(dfd, self.st_mode | S_IRWXU);
  }
  std::vector<Entry> entries;
  if (!ListEntries(dfd, entries)) return false;
  bool ok = true;
  for (const Entry& e : entries) {
    if (e.directory) {
      int child = openat(dfd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // Each level holds a descriptor open, so the descent is bounded; a deeper directory is kept
      // and reported as a failure.
      if (child < 0 || depth > 512) {
        if (child >= 0) close(child);
        ok = false;
        continue;
      }
      // The call stands left of && so that it runs even after an earlier failure.
      ok = RemoveContents(child, depth + 1) && ok;
      close(child);
      if (unlinkat(dfd, e.name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dfd, e.name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  return ok;
}

}  // namespace

FileError FileErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return FileError::None;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileError::NotFound;
    case EACCES:
    case EPERM:
    // The same value as EAGAIN on Linux, so a refused flock and a refused range lock both end up
    // here.
    case EWOULDBLOCK:
    case ETXTBSY:
      return FileError::AccessDenied;
    case EISDIR:
      return FileError::IsDirectory;
    case EEXIST:
      return FileError::Exists;
    case ENOSPC:
    case EDQUOT:
      return FileError::NoSpace;
    default:
      return FileError::Other;
  }
}

int OpenWithSharing(const std::string& hostPath, int flags, Sharing sharing, FileError& error,
                    mode_t createMode) {
  // Truncation waits until the share lock is ours, so that a refused open changes nothing.
  bool truncate = (flags & O_TRUNC) != 0;
  flags &= ~O_TRUNC;
  int fd = open(hostPath.c_str(), flags | O_CLOEXEC, createMode);
  if (fd < 0) {
    error = FileErrorFromErrno(errno);
    return -1;
  }
  struct stat st;
  // open succeeds on a directory when asked only to read, so that case has to be caught here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    error = FileError::IsDirectory;
    return -1;
  }
  int op = (sharing == Sharing::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (flock(fd, op) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    close(fd);
    error =
        (err == EWOULDBLOCK || err == EINTR) ? FileError::AccessDenied : FileErrorFromErrno(err);
    // A file system without flock support still opens, unshared.
    if (err != ENOLCK && err != EOPNOTSUPP) return -1;
    fd = open(hostPath.c_str(), flags | O_CLOEXEC, createMode);
    if (fd < 0) {
      error = FileErrorFromErrno(errno);
      return -1;
    }
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    error = FileErrorFromErrno(errno);
    close(fd);
    return -1;
  }
  error = FileError::None;
  return fd;
}

RecordLock::RecordLock(RecordLock&& other) noexcept
    : fd_(other.fd_), offset_(other.offset_), length_(other.length_) {
  // fd_ alone marks a held lock, so resetting it keeps the other object's destructor from
  // unlocking the range.
  other.fd_ = -1;
}

RecordLock& RecordLock::operator=(RecordLock&& other) noexcept {
  if (this != &other) {
    // The old range must be unlocked before its fields are overwritten, or nothing would remember
    // it.
    Release();
    fd_ = other.fd_;
    offset_ = other.offset_;
    length_ = other.length_;
    other.fd_ = -1;
  }
  return *this;
}

int SetRangeLock(int fd, std::uint64_t offset, std::uint64_t length, bool lock) {
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  // To fcntl a length of 0 means up to the end of the file, however far it grows.
  fl.l_len = static_cast<off_t>(length);
  // F_OFD_SETLK rejects the request unless l_pid is 0.
  fl.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : -1;
}

bool RecordLock::Acquire(int fd, std::uint64_t offset, std::uint64_t length, FileError* error) {
  // Any earlier lock is given up first, so after a failed Acquire the object holds nothing.
  Release();
  if (SetRangeLock(fd, offset, length, true) != 0) {
    if (error) *error = FileErrorFromErrno(errno);
    return false;
  }
  if (error) *error = FileError::None;
  fd_ = fd;
  offset_ = offset;
  length_ = length;
  return true;
}

bool RecordLock::Release() {
  if (fd_ < 0) return true;
  bool ok = SetRangeLock(fd_, offset_, length_, false) == 0;
  // Forgotten even when unlocking fails, so a second Release does nothing and returns true. The
  // descriptor itself is not closed.
  fd_ = -1;
  return ok;
}

bool IsReadOnly(const std::string& hostPath) {
  struct stat st;
  // A file that cannot be examined counts as not read-only.
  if (stat(hostPath.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool SetReadOnly(const std::string& hostPath, bool readOnly) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return false;  // never through a link
  mode_t mode = st.st_mode & 07777;
  // Setting and then clearing does not restore the old mode: 0664 becomes 0444, then 0644, as only
  // the owner's write bit returns.
  mode = readOnly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return chmod(hostPath.c_str(), mode) == 0;
}

bool ClearAttributes(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // a link has no attributes of its own
  if (st.st_mode & S_IWUSR) return true;
  return chmod(hostPath.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // Both sides are split at their last dot and matched part by part. A name without a dot has an
  // empty extension, so "README.*" matches "README".
  std::size_t pdot = pattern.rfind('.');
  if (pdot == std::string_view::npos) return GlobMatch(pattern, name);
  std::size_t ndot = name.rfind('.');
  std::string_view nameBase = ndot == std::string_view::npos ? name : name.substr(0, ndot);
  std::string_view nameExt =
      ndot == std::string_view::npos ? std::string_view{} : name.substr(ndot + 1);
  return GlobMatch(pattern.substr(0, pdot), nameBase) &&
         GlobMatch(pattern.substr(pdot + 1), nameExt);
}

std::vector<DirEntry> SearchDirectory(const std::string& hostDir, std::string_view pattern) {
  std::vector<DirEntry> out;
  int dfd = open(hostDir.empty() ? "." : hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return out;
  // On success the stream owns dfd and closedir closes it; only after a failure is it closed by
  // hand.
  DIR* d = fdopendir(dfd);
  if (d == nullptr) {
    close(dfd);
    return out;
  }
  while (dirent* e = readdir(d)) {
    std::string name(e->d_name);
    if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
    DirEntry entry;
    entry.name = name;
    struct stat st;
    // If this fails, the entry is still listed, with all three flags false.
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.directory = S_ISDIR(st.st_mode);
      entry.link = S_ISLNK(st.st_mode);
      entry.regular = S_ISREG(st.st_mode);
    }
    out.push_back(std::move(entry));
  }
  closedir(d);
  // readdir gives no fixed order. The comparison is by byte, so "B" comes before "a".
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

bool RemoveHostTree(const std::string& hostDir) {
  // A trailing "/" would make open follow a link; the name given is the one removed.
  std::string dir = hostDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return false;
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return false;
  bool ok = RemoveContents(dfd, 0);
  close(dfd);
  // rmdir stands first so that it is tried whatever RemoveContents returned; it fails while
  // anything is left inside.
  return rmdir(dir.c_str()) == 0 && ok;
}

}  // namespace kivo
