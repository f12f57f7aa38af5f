// The POSIX file primitives under the shared-file operations. All paths here are host paths
// (already through HostPath).
//
// Sharing: a deny-none open is open(2) plus flock(LOCK_SH | LOCK_NB); an exclusive open takes
// flock(LOCK_EX | LOCK_NB). A refused flock and EACCES/EPERM from open are "access denied", the
// one refusal that the open retries repeat. Byte-range locks are open-file-description record
// locks (F_OFD_SETLK), so closing another descriptor of the same file never drops them; they
// conflict with the classic fcntl record locks of other FidoNet tools on the same bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

enum class FileError {
  None,
  NotFound,      // no such file or directory (also a missing directory on the way)
  AccessDenied,  // refused by another holder's share mode or lock, or by permissions
  IsDirectory,
  Exists,
  NoSpace,
  Other,
};

// The one mapping of errno values onto FileError.
FileError FileErrorFromErrno(int err);

enum class Sharing {
  DenyNone,   // the door's mode: others may read and write too
  Exclusive,  // the maintenance programs' mode: nobody else may have the file open
};

// Opens a host path with open(2) flags (O_CLOEXEC is always added) and takes the flock of the
// sharing mode. Returns the descriptor, or -1 with error set.
int OpenWithSharing(const std::string& hostPath, int flags, Sharing sharing, FileError& error,
                    mode_t createMode = 0666);

// A non-blocking open-file-description record lock on [offset, offset + length) of fd, held
// until Release or destruction. The descriptor must stay open while the lock is held.
class RecordLock {
 public:
  RecordLock() = default;
  ~RecordLock() { Release(); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  RecordLock(RecordLock&& other) noexcept;
  RecordLock& operator=(RecordLock&& other) noexcept;

  // Takes a write lock; false (error set) when another holder has any lock on the range.
  bool Acquire(int fd, std::uint64_t offset, std::uint64_t length, FileError* error = nullptr);
  bool Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
};

// Lock or unlock a range on fd without an owning object (the handle interface); 0 or -1.
int SetRangeLock(int fd, std::uint64_t offset, std::uint64_t length, bool lock);

// Attributes: read-only means no write permission bits. Clearing adds owner write permission.
bool IsReadOnly(const std::string& hostPath);
bool SetReadOnly(const std::string& hostPath, bool readOnly);
bool ClearAttributes(const std::string& hostPath);

struct DirEntry {
  std::string name;
  bool directory = false;  // a real directory (a link to one is not)
  bool link = false;       // a symbolic link, never followed
  bool regular = false;    // a plain file
};

// True when name matches a DOS wildcard pattern ("*.JLR", "*.*", "MSG?.BBS")
// case-insensitively. "*.*" matches every name, also one without a dot.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The entries of hostDir (not "." and "..") matching pattern, sorted by name, without following
// any symbolic link. Empty when the directory cannot be read.
std::vector<DirEntry> SearchDirectory(const std::string& hostDir, std::string_view pattern);

// Deletes a directory tree: links are deleted, never followed, and nothing outside the tree is
// touched (every step goes through descriptors of the tree itself). A link given as the top is
// left alone. False when something could not be deleted.
bool RemoveHostTree(const std::string& hostDir);

}  // namespace kivo
