/*
 * Reads, writes, measures and truncates files through a raw handle, repeating transfers and
 * truncations that a signal interrupts. Each transfer names its own offset, so the handle's file
 * position is neither used nor moved. A negative handle fails without a system call.
 */
#include "msgbase/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kivo {

// Stops early only at the end of the file, so a short count, even 0, is no error. A failure gives
// -1 even when part of the data has been read.
std::int64_t ReadAt(Handle handle, std::uint64_t offset, void* buffer, std::size_t count) {
  if (handle < 0) return -1;
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(handle, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

// After a partial write an error returns the bytes written so far, so callers must compare the
// result with count.
std::int64_t WriteAt(Handle handle, std::uint64_t offset, const void* buffer, std::size_t count) {
  if (handle < 0) return -1;
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(handle, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t HandleSize(Handle handle) {
  struct stat st {};
  if (handle < 0 || ::fstat(handle, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool TruncateHandle(Handle handle, std::uint64_t size) {
  if (handle < 0) return false;
  while (::ftruncate(handle, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace kivo
