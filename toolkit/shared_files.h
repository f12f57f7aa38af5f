// Shared file access for the door and its utilities: every file of the board is opened here,
// tolerating files that other nodes and programs hold open. Opens that are refused with
// "access denied" are retried (41 attempts over about 8.5 seconds, the busy cell at row 1
// column 80 of the local screen shown meanwhile); every other failure is reported at once.
//
// Paths are taken as the board gives them (DOS "C:\RA\USERS.BBS" or Unix) and translated by
// HostPath only where they reach the operating system. A read or write error on a file that
// opened is a fatal I/O fault (RaiseIoFault 100 / 101): it never returns to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/platform/files.h"

namespace kivo {

struct Toolkit;

// Open modes, one letter, upper or lower case:
//   R  open an existing file (a text file for reading only)
//   W  create or truncate
//   A  open for appending (text) or open and position at the end (record and block files)
//   X  create the file empty when it does not exist, then as A
//
// A record or block file is read and written in records of its record size; a text file in
// lines. Closing happens on destruction (errors ignored) or through CloseChecked.
class SharedFile {
 public:
  SharedFile() = default;
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  SharedFile(SharedFile&& other) noexcept;
  SharedFile& operator=(SharedFile&& other) noexcept;

  bool IsOpen() const { return fd_ >= 0; }
  bool IsText() const { return text_; }
  int fd() const { return fd_; }
  std::uint32_t recordSize() const { return recordSize_; }
  const std::string& hostPath() const { return hostPath_; }

  // Record and block access. Positions and counts are in records.
  // Reads up to count records; returns the number of whole records read (fewer at the end).
  std::size_t ReadBlocks(void* buffer, std::size_t count);
  // Writes count records; returns the number written (fewer when the disk is full).
  std::size_t WriteBlocks(const void* buffer, std::size_t count);
  // Exactly one record; a short read (past the end) is a read fault, a short write a write fault.
  void ReadRecord(void* buffer);
  void WriteRecord(const void* buffer);
  void SeekRecord(std::uint64_t index);
  std::uint64_t RecordPosition();
  std::uint64_t RecordCount();  // whole records in the file
  std::uint64_t SizeBytes();
  // Cuts the file at the current position.
  void Truncate();

  // Byte access, whatever the record size.
  std::size_t ReadBytes(void* buffer, std::size_t count);
  std::size_t WriteBytes(const void* buffer, std::size_t count);
  void SeekByte(std::uint64_t offset);
  std::uint64_t BytePosition();

  // Text access. ReadLine takes one line without its end (CR LF, LF or CR); false at the end of
  // the file (also at a Ctrl-Z). WriteLine writes the text and CR LF.
  bool ReadLine(std::string& line);
  bool AtEnd();
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);

  // Closes; true when no error. A closed object may be opened again.
  bool Close();

  // For the open routines.
  void Adopt(int fd, bool text, std::uint32_t recordSize, std::string hostPath);

 private:
  bool FillBuffer();

  int fd_ = -1;
  bool text_ = false;
  std::uint32_t recordSize_ = 1;
  std::string hostPath_;
  std::vector<char> readBuffer_;
  std::size_t readPos_ = 0;
  bool eof_ = false;
};

// Opens a record or block file for reading and writing (deny none unless told otherwise), with
// the retries. False at once for an empty path. A file that the permissions let us only read
// (a board file of another account) is opened with R for reading only.
bool OpenShared(Toolkit& tk, SharedFile& file, std::string_view path, char mode,
                std::uint32_t recordSize, Sharing sharing = Sharing::DenyNone);
// As OpenShared, for a file the caller will write: one that may not be written is refused as
// access denied, with the retries, and never opened for reading only.
bool OpenSharedForWriting(Toolkit& tk, SharedFile& file, std::string_view path, char mode,
                          std::uint32_t recordSize, Sharing sharing = Sharing::DenyNone);
// Opens a text file (R reading only, W/A/X writing), with the same retries.
bool OpenSharedText(Toolkit& tk, SharedFile& file, std::string_view path, char mode,
                    Sharing sharing = Sharing::DenyNone);
// As OpenShared / OpenSharedText, for files that a child program left in the work directory
// (unpacked from a caller's archive): a symbolic link is never followed and only a regular file
// opens; anything else fails at once as not found.
bool OpenUnpacked(Toolkit& tk, SharedFile& file, std::string_view path, char mode,
                  std::uint32_t recordSize);
bool OpenUnpackedText(Toolkit& tk, SharedFile& file, std::string_view path, char mode);
// The reason the last open of this thread failed (None after a success).
FileError LastOpenError();
// That reason as the system words it ("No such file or directory", "Permission denied"; a file
// another process holds: "in use by another process"), for messages that name a file.
std::string LastOpenErrorText();
// The file's host path and that reason: "/srv/bbs/KIVO.CFG: Permission denied".
std::string OpenFailureText(std::string_view path);

bool CloseChecked(SharedFile& file);

// True when the file opens, or when its open is refused with access denied (a file another
// holder locks, or a directory). No retries.
bool FileExists(std::string_view path);
// Size in bytes; 0 when it cannot be opened.
std::uint32_t FileSizeOf(Toolkit& tk, std::string_view path);
// Creates or truncates, then closes.
bool CreateEmptyFile(Toolkit& tk, std::string_view path);
// Waits until the file can be opened, closes it, clears its attributes and erases it.
bool DeleteFileChecked(Toolkit& tk, std::string_view path);
// Renames only when the old file exists.
bool RenameFileChecked(std::string_view oldPath, std::string_view newPath);
// Copies in 512-byte blocks; false also when a short write (a full disk) ended the copy early.
bool CopyFileBlocks(Toolkit& tk, std::string_view source, std::string_view destination);
// A copy into a folder others may write to: the destination is made as a new file under a
// temporary name in its folder and renamed into place, so a link or file at its name is
// replaced, never written through. False when anything failed; no temporary file stays.
bool CopyFileIntoPlace(Toolkit& tk, std::string_view source, std::string_view destination);
// A copy from a folder others may write to: the source is read only when it is a regular file
// (a link, directory, pipe or device under its name is refused).
bool CopyRegularFile(Toolkit& tk, std::string_view source, std::string_view destination);
// Appends the line and CR LF, creating the file when missing; one open-write-close per line.
bool AppendLine(Toolkit& tk, std::string_view path, std::string_view line);
// Deletes a whole directory tree; never follows a link, never leaves the tree; errors ignored.
// A link or a file under the name is deleted itself.
void RemoveTree(std::string_view directory);
// The mode is cut by the umask.
bool MakeDirectory(std::string_view path, unsigned mode = 0777);
// The same for a directory that is the door's own (the work directory): nobody else writes in
// it but the child programs the door runs, so the case-insensitive look-up keeps its listing from
// the changes made through this layer instead of reading it again.
bool MakeOwnDirectory(std::string_view path, unsigned mode);
bool ChangeDirectory(std::string_view path);
// CRC-32 (no final inversion) of the whole file; 0 when it cannot be opened.
std::uint32_t FileCrc32(Toolkit& tk, std::string_view path);
// The names in a directory that match a DOS wildcard pattern ("C:\RA\MSGBASE\*.JLR"),
// case-insensitively, sorted; links are never followed (entries tell what each name is).
std::vector<DirEntry> FindFiles(std::string_view pathPattern);
// Read-only attribute of a file (no write permission bits).
bool SetFileReadOnly(std::string_view path, bool readOnly);

// Raw handles for the message bases: -1 is the failure value of every call.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// Opens for reading and writing, deny none; no retries.
Handle OpenHandle(std::string_view name);
int CloseHandle(Handle handle);
std::int32_t ReadHandle(Handle handle, void* buffer, std::uint32_t count);
std::int32_t WriteHandle(Handle handle, const void* buffer, std::uint32_t count);
// method 0 from the start, 1 from the current position, 2 from the end; the new position or -1.
std::int64_t SeekHandle(Handle handle, std::int64_t position, int method);
// Locks or unlocks the whole file: offset 0, length 0xFFFFFFFF; 0 or -1. Never blocks.
int LockHandle(Handle handle, bool lock);
inline constexpr std::uint64_t kWholeFileLockLength = 0xFFFFFFFFu;
// Opens every non-empty name (an empty one leaves its handle as it was); all or nothing: on a
// failure every handle is closed and false returned.
bool OpenHandleSet(std::span<const std::string> names, std::span<Handle> handles);
// Closes every handle other than -1 and sets it to -1; true when every close succeeded.
bool CloseHandleSet(std::span<Handle> handles);

// The busy cell shown while an open keeps being refused: on = char 0xFE attribute 0x8B,
// off = char 0 attribute 0.
void ShowBusyIndicator(Toolkit& tk, bool on);

}  // namespace kivo
