/*
 * Opens, reads, writes, copies, renames and deletes files that other processes may be using. The
 * SharedFile open functions end in OpenWithRetries, which turns a mode letter into open flags,
 * repeats refused opens and hands the descriptor to the SharedFile; the reason of a failure stays
 * in thread-local variables for LastOpenError. Text reads go through a read-ahead buffer that the
 * byte and position calls take into account. SharedFile raises a fault on an I/O error, while the
 * Handle functions return -1. Directory changes made here are reported to the name look-up through
 * NoteEntryMade and NoteEntryRemoved.
 */
#include "toolkit/shared_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "toolkit/crc32.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

// Attempts 1 to 5 follow each other without a pause; from the sixth on, attempt * 10 ms of sleep
// comes first. A file refused to the end therefore costs 60 + 70 + ... + 410 = 8460 ms.
constexpr int kMaxAttempts = 41;
constexpr int kBusyFromAttempt = 5;
constexpr int kWaitFromAttempt = 6;
constexpr int kWaitStepMs = 10;
constexpr std::size_t kTextBufferSize = 4096;
constexpr std::size_t kCopyBlock = 512;
constexpr std::size_t kCrcBlock = 2048;

// Kept per thread, so an open on one thread does not replace the reason another is about to
// report.
thread_local FileError lastOpenError = FileError::None;
thread_local int lastOpenErrno = 0;

// The open(2) flags of a mode; -1 for an unknown letter.
int FlagsFor(char mode, bool text) {
  switch (mode) {
    case 'R':
      // A record file is opened for both directions even with R, so records can be rewritten in
      // place; OpenWithRetries drops to O_RDONLY where the permissions demand it.
      return text ? O_RDONLY : O_RDWR;
    case 'W':
      return (text ? O_WRONLY : O_RDWR) | O_CREAT | O_TRUNC;
    case 'A':
      // Text appends through O_APPEND, at the end on each write. A record file is only positioned
      // at the end once, after the open, and can seek elsewhere later.
      return text ? (O_WRONLY | O_APPEND) : O_RDWR;
    default:
      return -1;
  }
}

// A record file that the permissions let us only read is opened for reading: the board's own
// files may belong to another account.
bool OnlyReadable(const std::string& host) {
  // The order matters: errno belongs to the first access call and must be read before the second
  // one can change it. A missing file gives ENOENT and so does not count as only readable.
  return access(host.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS) &&
         access(host.c_str(), R_OK) == 0;
}

// A regular file, then switched back to blocking I/O.
bool IsRegularFile(int fd, FileError& error) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // NotFound is not retried, so a FIFO or device ends the open at the first attempt.
    error = FileError::NotFound;
    return false;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return true;
}

// writing: the caller writes the file, so a record file opened with R is never taken for
// reading only.
bool OpenWithRetries(Toolkit& tk, SharedFile& file, std::string_view path, char mode, bool text,
                     std::uint32_t recordSize, Sharing sharing, bool noLinks = false,
                     bool writing = false) {
  if (file.IsOpen()) file.Close();
  // Set before the early return, so an empty path is reported as not found.
  lastOpenError = FileError::NotFound;
  if (path.empty()) return false;
  char m = UpperCaseChar(mode);
  // X is A that creates a missing file, in the same call, never truncating one that another
  // node made in the meantime.
  const bool create = m == 'X';
  if (create) m = 'A';
  int flags = FlagsFor(m, text);
  if (create && flags >= 0) flags |= O_CREAT;
  if (flags < 0) {
    lastOpenError = FileError::Other;
    return false;
  }
  // The record size is a divisor in ReadBlocks, WriteBlocks and the position calls, so it must not
  // be 0.
  if (recordSize == 0) recordSize = 1;

  std::string host = HostPath(path);
  int fd = -1;
  FileError error = FileError::None;
  int attempt = 0;
  while (true) {
    ++attempt;
    if (attempt == kBusyFromAttempt) ShowBusyIndicator(tk, true);
    if (attempt >= kWaitFromAttempt) tk.clock.SleepMs(attempt * kWaitStepMs);
    int f = flags;
    // Asked again on each attempt. With writing set, O_RDWR stays, and a caller without write
    // permission fails here instead of at its first write.
    if (!text && m == 'R' && !writing && OnlyReadable(host)) f = O_RDONLY;
    if (noLinks) f |= O_NOFOLLOW | O_NONBLOCK;  // a FIFO must not hang the open
    fd = OpenWithSharing(host, f, sharing, error);
    if (fd >= 0 && noLinks && !IsRegularFile(fd, error)) {
      ::close(fd);
      fd = -1;
    }
    // Only AccessDenied is worth waiting for, as another process may let go of the file; a missing
    // file or a directory ends the loop at once.
    if (fd >= 0 || error != FileError::AccessDenied || attempt >= kMaxAttempts) break;
  }
  // Saved before the busy indicator and the calls below can overwrite errno.
  lastOpenErrno = errno;
  if (attempt >= kBusyFromAttempt) ShowBusyIndicator(tk, false);
  lastOpenError = error;
  if (fd < 0) return false;
  // Also reported when W or X found the file already there, since the flags do not tell the two
  // cases apart.
  if (flags & O_CREAT) NoteEntryMade(host);
  if (!text && m == 'A' && lseek(fd, 0, SEEK_END) < 0) {
    lastOpenError = FileErrorFromErrno(errno);
    close(fd);
    return false;
  }
  // From here the SharedFile owns the descriptor and closes it.
  file.Adopt(fd, text, recordSize, std::move(host));
  return true;
}

[[noreturn]] void FaultNotOpen() {
  RaiseIoFault(faultcode::kFileNotOpen);
}

// The door's own changes, for the case-insensitive look-up; each passes its success through.
bool Removed(const std::string& host, bool done) {
  // Noted only after success; otherwise the look-up would be told that an entry still on the disk
  // is gone.
  if (done) NoteEntryRemoved(host);
  return done;
}

bool Renamed(const std::string& from, const std::string& to, bool done) {
  if (done) {
    NoteEntryRemoved(from);
    NoteEntryMade(to);
  }
  return done;
}

}  // namespace

// Uses one cell in the last column. Switching off writes zeros there; what the cell held before is
// not restored.
void ShowBusyIndicator(Toolkit& tk, bool on) {
  if (on) {
    tk.screen.PutCell(1, LocalScreen::kColumns, 0xFE, 0x8B);
  } else {
    tk.screen.PutCell(1, LocalScreen::kColumns, 0, 0);
  }
}

// ---- SharedFile ---------------------------------------------------------------------------

SharedFile::~SharedFile() {
  // The result of this close is lost, so a writer that must know of a late error calls Close
  // itself first.
  if (fd_ >= 0) ::close(fd_);
}

// The assignment closes a non-negative fd_, so this relies on the members' initial values giving a
// new object a negative one.
SharedFile::SharedFile(SharedFile&& other) noexcept {
  *this = std::move(other);
}

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    text_ = other.text_;
    recordSize_ = other.recordSize_;
    hostPath_ = std::move(other.hostPath_);
    readBuffer_ = std::move(other.readBuffer_);
    readPos_ = other.readPos_;
    eof_ = other.eof_;
    // Without this both objects would close the same descriptor, the second time perhaps after its
    // number had been given to another file.
    other.fd_ = -1;
    other.readBuffer_.clear();
    other.readPos_ = 0;
  }
  return *this;
}

// Takes ownership of fd and closes a descriptor held before. The read-ahead is emptied because it
// came from the old file.
void SharedFile::Adopt(int fd, bool text, std::uint32_t recordSize, std::string hostPath) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  text_ = text;
  recordSize_ = recordSize == 0 ? 1 : recordSize;
  hostPath_ = std::move(hostPath);
  readBuffer_.clear();
  readPos_ = 0;
  eof_ = false;
}

// False also when nothing was open, so callers that combine results close only what they opened,
// or ignore the value.
bool SharedFile::Close() {
  if (fd_ < 0) return false;
  int rc = ::close(fd_);
  // Cleared even if close failed, so that neither a second Close nor the destructor uses the
  // number again.
  fd_ = -1;
  readBuffer_.clear();
  readPos_ = 0;
  eof_ = false;
  return rc == 0;
}

// Repeats short reads until count is reached or the file ends, so a result below count means end
// of file. Errors other than an interrupted call raise a fault.
std::size_t SharedFile::ReadBytes(void* buffer, std::size_t count) {
  if (fd_ < 0) FaultNotOpen();
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  // Bytes a text read took ahead come first.
  while (done < count && readPos_ < readBuffer_.size()) p[done++] = readBuffer_[readPos_++];
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIoFault(faultcode::kReadError);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Returns less than count when the disk is full or a size limit is reached. WriteRecord and
// WriteText turn that into a fault; CopyFileBlocks compares the counts instead.
std::size_t SharedFile::WriteBytes(const void* buffer, std::size_t count) {
  if (fd_ < 0) FaultNotOpen();
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;  // disk full: short write
      RaiseIoFault(faultcode::kWriteError);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t SharedFile::ReadBlocks(void* buffer, std::size_t count) {
  // Counts whole records only: with a record size of 17, 40 bytes read give 2. The 6 bytes left
  // over are in the buffer too, and the position has moved past them.
  return ReadBytes(buffer, count * recordSize_) / recordSize_;
}

std::size_t SharedFile::WriteBlocks(const void* buffer, std::size_t count) {
  return WriteBytes(buffer, count * recordSize_) / recordSize_;
}

void SharedFile::ReadRecord(void* buffer) {
  // The end of the file is a fault here, unlike in ReadBlocks, where it just lowers the count.
  if (ReadBytes(buffer, recordSize_) != recordSize_) RaiseIoFault(faultcode::kReadError);
}

void SharedFile::WriteRecord(const void* buffer) {
  if (WriteBytes(buffer, recordSize_) != recordSize_) RaiseIoFault(faultcode::kWriteError);
}

void SharedFile::SeekByte(std::uint64_t offset) {
  if (fd_ < 0) FaultNotOpen();
  // The bytes read ahead belong to the old position, and eof_ would stop FillBuffer from reading
  // at the new one.
  readBuffer_.clear();
  readPos_ = 0;
  eof_ = false;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) RaiseIoFault(faultcode::kReadError);
}

std::uint64_t SharedFile::BytePosition() {
  if (fd_ < 0) FaultNotOpen();
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) RaiseIoFault(faultcode::kReadError);
  // The descriptor is ahead of the caller by the unread part of the buffer: after a first read of
  // 4096 bytes with 10 consumed, 4096 - (4096 - 10) = 10.
  return static_cast<std::uint64_t>(pos) - (readBuffer_.size() - readPos_);
}

void SharedFile::SeekRecord(std::uint64_t index) {
  // Records count from 0, so record 3 of 128 bytes starts at byte 384.
  SeekByte(index * recordSize_);
}

std::uint64_t SharedFile::RecordPosition() {
  return BytePosition() / recordSize_;
}

std::uint64_t SharedFile::SizeBytes() {
  if (fd_ < 0) FaultNotOpen();
  struct stat st;
  if (::fstat(fd_, &st) != 0) RaiseIoFault(faultcode::kReadError);
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t SharedFile::RecordCount() {
  // An incomplete record at the end is not counted.
  return SizeBytes() / recordSize_;
}

void SharedFile::Truncate() {
  // Cuts at the caller's position, not the descriptor's, which may be further on after a text
  // read. BytePosition also raises the fault for a file that is not open.
  std::uint64_t pos = BytePosition();
  if (::ftruncate(fd_, static_cast<off_t>(pos)) != 0) RaiseIoFault(faultcode::kWriteError);
}

// True means there is an unread byte at readPos_. The buffer is refilled only once used up, and
// after the end was seen eof_ prevents further reads until SeekByte, Adopt or Close resets it.
bool SharedFile::FillBuffer() {
  if (readPos_ < readBuffer_.size()) return true;
  if (eof_) return false;
  readBuffer_.resize(kTextBufferSize);
  readPos_ = 0;
  ssize_t n;
  do {
    n = ::read(fd_, readBuffer_.data(), readBuffer_.size());
  } while (n < 0 && errno == EINTR);
  // Must come before the resize, where a negative n would turn into a huge size.
  if (n < 0) RaiseIoFault(faultcode::kReadError);
  readBuffer_.resize(static_cast<std::size_t>(n));
  if (n == 0) eof_ = true;
  return n > 0;
}

bool SharedFile::AtEnd() {
  if (fd_ < 0) FaultNotOpen();
  if (!FillBuffer()) return true;
  // Only looks at the byte: a 0x1A ends the text even if more data follows, and stays in the
  // buffer so that the next call gives the same answer.
  return readBuffer_[readPos_] == 0x1A;
}

// The result, not an empty line, tells the end: "a", CR LF, CR LF, "b" gives "a", "", "b" and then
// false. A last line without a terminator is still returned.
bool SharedFile::ReadLine(std::string& line) {
  line.clear();
  if (AtEnd()) return false;
  while (FillBuffer()) {
    char c = readBuffer_[readPos_];
    if (c == 0x1A) return true;  // the end of a DOS text file; stays unread
    ++readPos_;
    if (c == '\n') return true;
    if (c == '\r') {
      // The LF may lie in the next block when the CR was the last byte of this one, hence the
      // refill. A CR alone also ends the line.
      if (FillBuffer() && readBuffer_[readPos_] == '\n') ++readPos_;
      return true;
    }
    line.push_back(c);
  }
  return true;
}

void SharedFile::WriteText(std::string_view text) {
  if (WriteBytes(text.data(), text.size()) != text.size()) RaiseIoFault(faultcode::kWriteError);
}

void SharedFile::WriteLine(std::string_view text) {
  // Text and line end are joined first and passed on as one write, so another process appending to
  // the same file does not normally get between them.
  std::string out;
  out.reserve(text.size() + 2);
  out.append(text);
  out.append("\r\n");
  WriteText(out);
}

// ---- Opening and the file operations ------------------------------------------------------

bool OpenShared(Toolkit& tk, SharedFile& file, std::string_view path, char mode,
                std::uint32_t recordSize, Sharing sharing) {
  return OpenWithRetries(tk, file, path, mode, false, recordSize, sharing);
}

bool OpenSharedForWriting(Toolkit& tk, SharedFile& file, std::string_view path, char mode,
                          std::uint32_t recordSize, Sharing sharing) {
  // The last argument sets writing, which rules out the fallback to reading only.
  return OpenWithRetries(tk, file, path, mode, false, recordSize, sharing, false, true);
}

bool OpenSharedText(Toolkit& tk, SharedFile& file, std::string_view path, char mode,
                    Sharing sharing) {
  return OpenWithRetries(tk, file, path, mode, true, 1, sharing);
}

bool OpenUnpacked(Toolkit& tk, SharedFile& file, std::string_view path, char mode,
                  std::uint32_t recordSize) {
  // The last argument sets noLinks: a symbolic link as the final part of the path, or anything but
  // a regular file, is refused.
  return OpenWithRetries(tk, file, path, mode, false, recordSize, Sharing::DenyNone, true);
}

bool OpenUnpackedText(Toolkit& tk, SharedFile& file, std::string_view path, char mode) {
  return OpenWithRetries(tk, file, path, mode, true, 1, Sharing::DenyNone, true);
}

FileError LastOpenError() {
  return lastOpenError;
}

std::string LastOpenErrorText() {
  // errno is the system's own word when it says the same as the recorded reason.
  if (lastOpenErrno != 0 && FileErrorFromErrno(lastOpenErrno) == lastOpenError &&
      lastOpenErrno != EWOULDBLOCK && lastOpenErrno != EINTR)
    return std::strerror(lastOpenErrno);
  // EWOULDBLOCK and EINTR come here too, because their system texts would say little about the
  // file.
  switch (lastOpenError) {
    case FileError::None:
      return "no error";
    case FileError::NotFound:
      return std::strerror(ENOENT);
    case FileError::AccessDenied:
      return "in use by another process";
    case FileError::IsDirectory:
      return std::strerror(EISDIR);
    case FileError::Exists:
      return std::strerror(EEXIST);
    case FileError::NoSpace:
      return std::strerror(ENOSPC);
    case FileError::Other:
      break;
  }
  return "cannot be opened";
}

std::string OpenFailureText(std::string_view path) {
  return HostPath(path) + ": " + LastOpenErrorText();
}

bool CloseChecked(SharedFile& file) {
  return file.Close();
}

// Tests by a single open without retries, and leaves LastOpenError as it was. A file that refuses
// the open and a directory both count as existing.
bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  FileError error;
  std::string host = HostPath(path);
  int flags = OnlyReadable(host) ? O_RDONLY : O_RDWR;
  int fd = OpenWithSharing(host, flags, Sharing::DenyNone, error);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return error == FileError::AccessDenied || error == FileError::IsDirectory;
}

// 0 stands for an empty file as well as for one that could not be opened. Sizes beyond 32 bits are
// capped: 5 GiB is returned as 4294967295.
std::uint32_t FileSizeOf(Toolkit& tk, std::string_view path) {
  SharedFile file;
  if (!OpenShared(tk, file, path, 'R', 1)) return 0;
  std::uint64_t size = file.SizeBytes();
  file.Close();
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// An existing file is emptied, as W truncates.
bool CreateEmptyFile(Toolkit& tk, std::string_view path) {
  SharedFile file;
  if (!OpenShared(tk, file, path, 'W', 1)) return false;
  return file.Close();
}

bool DeleteFileChecked(Toolkit& tk, std::string_view path) {
  if (path.empty()) return false;
  std::string host = HostPath(path);
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return Removed(host, ::unlink(host.c_str()) == 0);  // the link goes, never what it points to
  }
  // Opened first as a test: a file that is still refused after the retries is not deleted.
  SharedFile file;
  if (!OpenSharedText(tk, file, path, 'R')) return false;
  file.Close();
  ClearAttributes(host);
  return Removed(host, ::unlink(host.c_str()) == 0);
}

bool RenameFileChecked(std::string_view oldPath, std::string_view newPath) {
  if (!FileExists(oldPath) || newPath.empty()) return false;
  std::string from = HostPath(oldPath);
  std::string to = HostPath(newPath);
  // As on the board's system, a rename never replaces an existing file.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Renamed(from, to, true);
  }
  // These two codes mean that the kernel or the file system does not know the flag. Others, such
  // as EEXIST for a name already taken, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  // lstat looks at the name itself, so a link that leads nowhere also counts as taken.
  if (::lstat(to.c_str(), &st) == 0) return false;
  return Renamed(from, to, ::rename(from.c_str(), to.c_str()) == 0);
}

bool CopyFileBlocks(Toolkit& tk, std::string_view source, std::string_view destination) {
  if (!FileExists(source)) return false;
  SharedFile in;
  SharedFile out;
  bool inOpen = OpenShared(tk, in, source, 'R', 1);
  // W empties the destination, so it is opened only once the source is.
  bool outOpen = inOpen && OpenShared(tk, out, destination, 'W', 1);
  if (!inOpen || !outOpen) {
    in.Close();
    out.Close();
    return false;
  }
  char block[kCopyBlock];
  bool complete = true;
  while (true) {
    std::size_t got = in.ReadBlocks(block, sizeof block);
    if (got == 0) break;
    if (out.WriteBlocks(block, got) != got) {
      complete = false;  // a full disk: the copy is short
      break;
    }
  }
  // Each close has its own statement, so a failure of one does not skip the other through &&.
  bool inClosed = in.Close();
  bool outClosed = out.Close();
  return complete && inClosed && outClosed;
}

namespace {

// Copies the rest of in to out; false on a read or write error (a full disk among them).
bool CopyDescriptor(int in, int out) {
  // Reports errors by its result instead of raising a fault, so CopyFileIntoPlace gets the chance
  // to delete its temporary file.
  char block[32768];
  for (;;) {
    ssize_t got = ::read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    // A write may take only part: after 20000 of 32768 bytes the next one continues with the
    // remaining 12768.
    for (ssize_t done = 0; done < got;) {
      ssize_t n = ::write(out, block + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += n;
    }
  }
}

}  // namespace

bool CopyFileIntoPlace(Toolkit& tk, std::string_view source, std::string_view destination) {
  if (!FileExists(source) || destination.empty()) return false;
  std::string to = HostPath(destination);
  std::size_t slash = to.find_last_of('/');
  // The temporary file goes into the destination's folder, since a rename cannot cross file
  // systems. "/data/a.txt" gives "/data/" and "a.txt", and process 4711 would first try
  // "/data/.a.txt.4711-0".
  std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? to : to.substr(slash + 1);
  SharedFile in;
  if (!OpenShared(tk, in, source, 'R', 1)) return false;
  // A new file under a name nobody else can have taken: O_EXCL never opens what is there.
  std::string temp;
  int out = -1;
  for (int n = 0; n < 100 && out < 0; ++n) {
    temp = folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(n);
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another number; a missing folder, for instance, would
    // fail all 100 times.
    if (out < 0 && errno != EEXIST) break;
  }
  if (out >= 0) NoteEntryMade(temp);
  if (out < 0) {
    in.Close();
    return false;
  }
  // On the disk before it takes the name: a power cut after the rename must not leave a short
  // or empty file under it.
  bool copied = CopyDescriptor(in.fd(), out) && ::fsync(out) == 0;
  // close stands first in the condition, so it runs even when the copy failed; the same holds for
  // in.Close below.
  copied = ::close(out) == 0 && copied;
  copied = in.Close() && copied;
  // The rename replaces a link at the name itself, never what it points to.
  if (copied && Renamed(temp, to, ::rename(temp.c_str(), to.c_str()) == 0)) return true;
  // Reached when the copy, a close or the rename failed; the destination still has its old
  // content.
  Removed(temp, ::unlink(temp.c_str()) == 0);
  return false;
}

bool CopyRegularFile(Toolkit& tk, std::string_view source, std::string_view destination) {
  if (source.empty()) return false;
  std::string from = HostPath(source);
  // Not through a link, and a pipe or device planted at the name never blocks the call.
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  SharedFile out;
  // The type is checked on the open descriptor, so it holds for the very file being read. The
  // destination is opened, and thereby emptied, only after that check.
  bool copied = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) &&
                OpenShared(tk, out, destination, 'W', 1) && CopyDescriptor(in, out.fd());
  ::close(in);
  if (out.IsOpen()) copied = out.Close() && copied;
  return copied;
}

bool AppendLine(Toolkit& tk, std::string_view path, std::string_view line) {
  SharedFile file;
  // X creates a missing file and otherwise appends.
  if (!OpenSharedText(tk, file, path, 'X')) return false;
  file.WriteLine(line);
  return file.Close();
}

// Trailing slashes are cut before the lstat, which would follow a link given as "name/". A lone
// "/" keeps its slash.
void RemoveTree(std::string_view directory) {
  if (directory.empty()) return;
  std::string host = HostPath(directory);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    Removed(host, ::unlink(host.c_str()) == 0);  // a link goes, what it points to stays
    return;
  }
  ForgetDirectory(host);
  RemoveHostTree(host);
  // Checked again because the removal may have stopped halfway; a directory still there must stay
  // known to the look-up.
  if (::lstat(host.c_str(), &st) != 0) NoteEntryRemoved(host);
}

bool MakeDirectory(std::string_view path, unsigned mode) {
  if (path.empty()) return false;
  std::string host = HostPath(path);
  // Fails if the name exists or the parent is missing. The process's umask can take bits from
  // mode.
  if (::mkdir(host.c_str(), static_cast<mode_t>(mode)) != 0) return false;
  NoteEntryMade(host);
  return true;
}

bool MakeOwnDirectory(std::string_view path, unsigned mode) {
  if (!MakeDirectory(path, mode)) return false;
  // Reached only for a directory this call created; one that existed before is not marked.
  MarkOwnDirectory(HostPath(path));
  return true;
}

bool ChangeDirectory(std::string_view path) {
  if (path.empty()) return false;
  // The working directory belongs to the whole process, so relative paths change for other threads
  // too.
  return ::chdir(HostPath(path).c_str()) == 0;
}

// Returns the value as Crc32Update leaves it, with no final step: an empty file gives kCrc32Start.
// A file that cannot be opened gives 0.
std::uint32_t FileCrc32(Toolkit& tk, std::string_view path) {
  SharedFile file;
  if (!OpenShared(tk, file, path, 'R', 1)) return 0;
  std::uint32_t crc = kCrc32Start;
  char block[kCrcBlock];
  while (std::size_t got = file.ReadBytes(block, sizeof block)) crc = Crc32Update(crc, block, got);
  file.Close();
  return crc;
}

std::vector<DirEntry> FindFiles(std::string_view pathPattern) {
  // Either slash separates, and it stays with the folder: "SUB\*.TXT" gives "SUB\" and "*.TXT". A
  // path ending in a slash gets the pattern "*.*".
  std::size_t last = pathPattern.find_last_of("\\/");
  std::string_view dir =
      last == std::string_view::npos ? std::string_view{} : pathPattern.substr(0, last + 1);
  std::string_view pattern =
      last == std::string_view::npos ? pathPattern : pathPattern.substr(last + 1);
  if (pattern.empty()) pattern = "*.*";
  std::string host = dir.empty() ? std::string(".") : HostPath(dir);
  if (dir.size() == 2 && dir[1] == ':') host = HostPath(std::string(dir) + "\\");
  return SearchDirectory(host, pattern);
}

bool SetFileReadOnly(std::string_view path, bool readOnly) {
  if (path.empty()) return false;
  return SetReadOnly(HostPath(path), readOnly);
}

// ---- Handles ------------------------------------------------------------------------------

Handle OpenHandle(std::string_view name) {
  if (name.empty()) return kNoHandle;
  FileError error;
  // The message base files are opened again and again, nearly always as spelled: the search
  // comes only when that open finds nothing.
  const std::string spelled = HostPathAsSpelled(name);
  int fd = OpenWithSharing(spelled, O_RDWR, Sharing::DenyNone, error);
  if (fd < 0 && error == FileError::NotFound) {
    const std::string host = HostPath(name);
    // The second open is worth making only if the look-up found a different spelling.
    if (host != spelled) fd = OpenWithSharing(host, O_RDWR, Sharing::DenyNone, error);
  }
  return fd >= 0 ? fd : kNoHandle;
}

int CloseHandle(Handle handle) {
  if (handle < 0) return -1;
  return ::close(handle) == 0 ? 0 : -1;
}

std::int32_t ReadHandle(Handle handle, void* buffer, std::uint32_t count) {
  // The count comes back as a signed 32-bit number with -1 for errors, so larger requests are
  // refused.
  if (handle < 0 || count > 0x7FFFFFFFu) return -1;
  auto* p = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(handle, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t WriteHandle(Handle handle, const void* buffer, std::uint32_t count) {
  if (handle < 0 || count > 0x7FFFFFFFu) return -1;
  const auto* p = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A disk that fills up midway returns the bytes written so far; if nothing was written, the
      // result is -1, where WriteBytes would return 0.
      if (done > 0 && (errno == ENOSPC || errno == EDQUOT)) break;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return static_cast<std::int32_t>(done);
}

std::int64_t SeekHandle(Handle handle, std::int64_t position, int method) {
  if (handle < 0) return -1;
  // Methods 0, 1 and 2 count from the start, the current position and the end.
  int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  off_t pos = ::lseek(handle, static_cast<off_t>(position), whence);
  // Positions that do not fit in 32 unsigned bits are reported as a failure.
  if (pos < 0 || pos > 0xFFFFFFFFLL) return -1;
  return pos;
}

int LockHandle(Handle handle, bool lock) {
  if (handle < 0) return -1;
  return SetRangeLock(handle, 0, kWholeFileLockLength, lock);
}

// Opens the set as a whole or not at all. An empty name leaves its handle as the caller set it, so
// a kNoHandle there makes the set fail.
bool OpenHandleSet(std::span<const std::string> names, std::span<Handle> handles) {
  std::size_t count = std::min(names.size(), handles.size());
  bool all = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (!names[i].empty()) handles[i] = OpenHandle(names[i]);
    if (handles[i] == kNoHandle) all = false;
  }
  if (all) return true;
  // Closes the handles the caller had preset as well, and leaves each of them at kNoHandle.
  CloseHandleSet(handles.first(count));
  return false;
}

bool CloseHandleSet(std::span<Handle> handles) {
  bool ok = true;
  for (Handle& h : handles) {
    if (h == kNoHandle) continue;
    if (CloseHandle(h) != 0) ok = false;
    // Reset even after a failed close, so a second call does not close a number that may since
    // belong to another file.
    h = kNoHandle;
  }
  return ok;
}

}  // namespace kivo
