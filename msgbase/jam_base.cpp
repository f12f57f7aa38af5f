/*
 * Reads and writes a JAM message base through four handles: headers, text, index and last-read
 * records. The File primitives wrap the system calls and record errors; the record methods above
 * them move data between the files and the public members baseHeader, index, header and lastRead,
 * and leave their outcome in status_. A message is found through its index record, which gives the
 * offset of its header, and the header gives the place of its text. Record writes need an open,
 * locked base. Packing bypasses the index and walks the header file in sequence through a separate
 * buffer.
 */
#include "msgbase/jam_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "msgbase/file_io.h"
#include "toolkit/bytes.h"
#include "toolkit/crc32.h"
#include "toolkit/platform/clock.h"
#include "toolkit/platform/files.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

// The lower-case names that the Linux mail tools open: a base the door creates gets them, and
// they are tried first (a base in capitals is still found, by the case-insensitive look-up).
constexpr const char* kExtensions[4] = {".jhr", ".jdt", ".jdx", ".jlr"};
constexpr std::size_t kScanBufferSize = 64 * 1024;
// Last-read records handled per read, which bounds the stack buffers in FindJamLastRead and
// ReadJamLastReads.
constexpr std::size_t kLastReadRun = 100;

}  // namespace

// Lower-cases each character before it enters the checksum, so "Bob" and "BOB" give the same
// value. The running value is returned as it stands, without a final inversion here; an empty name
// gives kCrc32Start.
std::uint32_t JamNameCrc(std::string_view name) {
  std::uint32_t crc = kCrc32Start;
  for (char c : name) {
    const char lower = LowerCaseChar(c);
    crc = Crc32Update(crc, &lower, 1);
  }
  return crc;
}

// The subfield buffer stays the caller's and must outlive this object. Without a buffer the
// capacity becomes 0, which makes the subfield methods find nothing and the readers load no
// subfields. A name longer than kJamBaseNameMax is cut.
JamBase::JamBase(std::string_view baseName, std::uint8_t* subfieldBuffer, std::size_t capacity)
    : baseName_(baseName.substr(0, kJamBaseNameMax)),
      subfields_(subfieldBuffer),
      capacity_(subfieldBuffer ? capacity : 0) {}

JamBase::~JamBase() {
  // Derived kinds close in their own destructors; here only the plain primitives remain.
  if (locked_ && handles_[kJhr] != kNoHandle) SetRangeLock(handles_[kJhr], 0, 1, false);
  for (Handle& h : handles_) {
    if (h != kNoHandle) CloseHandle(h);
    h = kNoHandle;
  }
}

// --- Primitives ---------------------------------------------------------------------------------

Handle JamBase::FileCreate(const std::string& name, bool mustBeNew) {
  FileError error;
  // With mustBeNew an existing file makes the call fail and stays untouched; otherwise its old
  // content is dropped.
  int flags = O_RDWR | O_CREAT | (mustBeNew ? O_EXCL : O_TRUNC);
  const std::string host = HostPath(name);
  int fd = OpenWithSharing(host, flags, Sharing::DenyNone, error);
  if (fd < 0) {
    SetError(errno);
    return kNoHandle;
  }
  NoteEntryMade(host);
  return fd;
}

Handle JamBase::FileOpen(const std::string& name) {
  // Cleared first so that a failed look-up that sets no errno is reported as ENOENT and not as
  // some earlier error.
  errno = 0;
  Handle h = OpenHandle(name);
  if (h == kNoHandle) SetError(errno ? errno : ENOENT);
  return h;
}

int JamBase::FileClose(Handle handle) {
  int r = CloseHandle(handle);
  if (r != 0) SetError(errno);
  return r;
}

int JamBase::FileDelete(const std::string& name) {
  const std::string host = HostPath(name);
  int r = ::unlink(host.c_str());
  if (r != 0) {
    SetError(errno);
  } else {
    NoteEntryRemoved(host);
  }
  return r;
}

int JamBase::FileLock(bool lock) {
  // The base lock is a range lock on the first byte of the header file. Programs that share the
  // base must lock this same byte to exclude each other.
  int r = SetRangeLock(handles_[kJhr], 0, 1, lock);
  if (r != 0) SetError(errno);
  return r;
}

std::int64_t JamBase::FileSeek(Handle handle, int origin, std::int64_t offset) {
  std::int64_t r = SeekHandle(handle, offset, origin);
  if (r < 0) SetError(errno);
  return r;
}

std::int32_t JamBase::FileRead(Handle handle, void* buffer, std::uint32_t count) {
  std::int32_t r = ReadHandle(handle, buffer, count);
  if (r < 0) SetError(errno);
  return r;
}

std::int32_t JamBase::FileWrite(Handle handle, const void* buffer, std::uint32_t count) {
  std::int32_t r = WriteHandle(handle, buffer, count);
  if (r < 0) SetError(errno);
  // A short write is no system error, so it is recorded here as a full disk; the caller still gets
  // the smaller count back.
  if (r >= 0 && static_cast<std::uint32_t>(r) < count) SetError(ENOSPC);
  return r;
}

bool JamBase::FileTruncate(Handle handle, std::uint64_t size) {
  bool ok = TruncateHandle(handle, size);
  if (!ok) SetError(errno);
  return ok;
}

// The lock is released while the header handle is still open, since FileLock needs it. Handles
// that were not opened are passed over, and all four end as kNoHandle, so a second call does
// nothing more.
void JamBase::CloseHandles() {
  if (locked_ && handles_[kJhr] != kNoHandle) FileLock(false);
  locked_ = false;
  for (Handle& h : handles_) {
    if (h != kNoHandle) FileClose(h);
    h = kNoHandle;
  }
  open_ = false;
}

// --- Helpers ------------------------------------------------------------------------------------

std::string JamBase::FileName(File file) const {
  return baseName_ + kExtensions[file];
}

bool JamBase::SeekTo(Handle handle, std::uint64_t offset) {
  // An offset beyond the signed range would turn negative in the cast below.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return FileSeek(handle, 0, static_cast<std::int64_t>(offset)) ==
         static_cast<std::int64_t>(offset);
}

// A read that ends early counts as failure here, but only a system error goes through SetError;
// callers set kShortRead themselves where they need it.
bool JamBase::ReadExact(Handle handle, void* buffer, std::size_t count) {
  return FileRead(handle, buffer, static_cast<std::uint32_t>(count)) ==
         static_cast<std::int32_t>(count);
}

bool JamBase::WriteExact(Handle handle, const void* buffer, std::size_t count) {
  return FileWrite(handle, buffer, static_cast<std::uint32_t>(count)) ==
         static_cast<std::int32_t>(count);
}

std::int64_t JamBase::FileSize(File file) {
  Handle h = handles_[file];
  if (h == kNoHandle) return -1;
  struct stat st;
  if (::fstat(h, &st) != 0) {
    SetError(errno);
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

// --- Opening and closing ------------------------------------------------------------------------

bool JamBase::OpenJamBase() {
  if (open_) {
    status_ = JamStatus::kAlreadyOpen;
    return true;
  }
  handles_[kJhr] = FileOpen(FileName(kJhr));
  if (handles_[kJhr] == kNoHandle) return false;
  std::uint8_t bytes[kJamBaseHeaderSize];
  if (!ReadExact(handles_[kJhr], bytes, sizeof bytes)) {
    FileClose(handles_[kJhr]);
    handles_[kJhr] = kNoHandle;
    return false;
  }
  DecodeJamBaseHeader(bytes, baseHeader);
  // Message n is at index record n - baseNumber. Taking 0 as 1 makes message 1 the first record
  // and keeps 0 from being a valid message number.
  if (baseHeader.baseNumber == 0) baseHeader.baseNumber = 1;
  for (File f : {kJdt, kJdx, kJlr}) {
    handles_[f] = FileOpen(FileName(f));
    if (handles_[f] == kNoHandle) {
      for (Handle& h : handles_) {
        if (h != kNoHandle) FileClose(h);
        h = kNoHandle;
      }
      return false;
    }
  }
  open_ = true;
  status_ = JamStatus::kSuccess;
  return true;
}

bool JamBase::CreateJamBase() {
  if (open_) {
    status_ = JamStatus::kAlreadyOpen;
    return true;
  }
  // An existing header file is never truncated: it may be a base that merely failed to open
  // (a missing .JLR, a file held by a maintenance program).
  handles_[kJhr] = FileCreate(FileName(kJhr), true);
  if (handles_[kJhr] == kNoHandle) return false;
  JamBaseHeader fresh;
  fresh.signature = kJamSignature;
  fresh.passwordCrc = kJamNoChecksum;
  fresh.baseNumber = 1;
  std::uint8_t bytes[kJamBaseHeaderSize] = {};
  EncodeJamBaseHeader(fresh, bytes);
  // Lists only the files this call has made, so undo closes and deletes those and leaves alone a
  // file whose creation failed. The header file comes first because its exclusive creation decides
  // whether the call may go on.
  std::vector<File> created = {kJhr};
  auto undo = [&]() {
    for (File f : created) {
      FileClose(handles_[f]);
      handles_[f] = kNoHandle;
      FileDelete(FileName(f));
    }
    return false;
  };
  if (!WriteExact(handles_[kJhr], bytes, sizeof bytes)) return undo();
  for (File f : {kJdt, kJdx, kJlr}) {
    handles_[f] = FileCreate(FileName(f), false);
    if (handles_[f] == kNoHandle) return undo();
    created.push_back(f);
  }
  baseHeader = fresh;
  open_ = true;
  status_ = JamStatus::kSuccess;
  return true;
}

bool JamBase::CloseJamBase() {
  if (!open_) {
    status_ = JamStatus::kNotOpen;
    return true;
  }
  CloseHandles();
  // Drops the scan buffer too: NextHeader takes an empty buffer as a sign that no scan was
  // started, so after reopening StartHeaderScan must run again.
  scan_.clear();
  scan_.shrink_to_fit();
  status_ = JamStatus::kSuccess;
  return true;
}

// --- Base header and lock -----------------------------------------------------------------------

bool JamBase::ReadJamBaseHeader() {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!SeekTo(handles_[kJhr], 0)) return Fail(JamStatus::kSeekFailed);
  std::uint8_t bytes[kJamBaseHeaderSize];
  if (!ReadExact(handles_[kJhr], bytes, sizeof bytes)) return Fail(JamStatus::kShortRead);
  DecodeJamBaseHeader(bytes, baseHeader);
  if (baseHeader.baseNumber == 0) baseHeader.baseNumber = 1;
  status_ = JamStatus::kSuccess;
  return true;
}

bool JamBase::WriteJamBaseHeader() {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!locked_) return Fail(JamStatus::kNotLocked);
  if (!SeekTo(handles_[kJhr], 0)) return Fail(JamStatus::kSeekFailed);
  // Raised before encoding so that other programs can tell from the stored counter that the base
  // has changed. If the write fails, the value in memory is put back.
  baseHeader.modCounter += 1;
  if (baseHeader.baseNumber == 0) baseHeader.baseNumber = 1;
  std::uint8_t bytes[kJamBaseHeaderSize];
  EncodeJamBaseHeader(baseHeader, bytes);
  if (!WriteExact(handles_[kJhr], bytes, sizeof bytes)) {
    baseHeader.modCounter -= 1;
    return Fail(JamStatus::kShortWrite);
  }
  status_ = JamStatus::kSuccess;
  return true;
}

// Locking twice is allowed: a lock already held is kept and only the header is read again. When
// that read fails the method returns false with the lock still held, so the caller has to release
// it.
bool JamBase::LockJamBase(bool readHeader) {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!locked_) {
    if (FileLock(true) != 0) return Fail(JamStatus::kLockRefused);
    locked_ = true;
  }
  if (readHeader && !ReadJamBaseHeader()) return false;
  status_ = JamStatus::kSuccess;
  return true;
}

bool JamBase::UnlockJamBase(bool writeHeader) {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!locked_) return Fail(JamStatus::kNotLocked);
  // The header goes out while the lock is held, as WriteJamBaseHeader demands. If it cannot be
  // written the lock is kept, and the caller may try again or unlock with writeHeader false.
  if (writeHeader && !WriteJamBaseHeader()) return false;
  FileLock(false);
  locked_ = false;
  status_ = JamStatus::kSuccess;
  return true;
}

bool OpenJamBaseMakingLastRead(Toolkit& tk, JamBase& base) {
  const std::string lastReadFile = base.baseName() + kExtensions[JamBase::kJlr];
  // OpenJamBase refuses a base that lacks any of its four files, so a missing last-read file is
  // made empty first. An empty one is valid: it holds no user yet.
  if (!FileExists(lastReadFile)) CreateEmptyFile(tk, lastReadFile);
  return base.OpenJamBase();
}

bool LockJamBaseRetrying(JamBase& base, Clock& clock, bool readHeader, int retries) {
  for (int attempt = 0;; ++attempt) {
    if (base.LockJamBase(readHeader)) return true;
    // Only a refused lock is worth waiting for; any other failure returns at once. With retries 3
    // there are up to four attempts and three pauses, with retries 0 a single attempt.
    if (base.status() != JamStatus::kLockRefused || attempt == retries) return false;
    clock.SleepMs(kJamLockRetryMs);
  }
}

// --- Index and messages -------------------------------------------------------------------------

bool JamBase::ReadJamIndex(std::uint32_t n) {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (n < baseHeader.baseNumber) return Fail(JamStatus::kBelowBase);
  // With base number 1, message 5 is record 4. The product is formed in 64 bits so that high
  // message numbers do not wrap. A number past the last record seeks well but ends in kShortRead.
  if (!SeekTo(handles_[kJdx], std::uint64_t(n - baseHeader.baseNumber) * kJamIndexSize)) {
    return Fail(JamStatus::kSeekFailed);
  }
  std::uint8_t bytes[kJamIndexSize];
  if (!ReadExact(handles_[kJdx], bytes, sizeof bytes)) return Fail(JamStatus::kShortRead);
  index = DecodeJamIndex(bytes);
  currentNumber = n;
  status_ = JamStatus::kSuccess;
  return true;
}

// Writes the index member, so the caller fills it first. The number directly after the last one
// extends the file by a record, which is how AppendJamMessage adds its entry.
bool JamBase::WriteJamIndex(std::uint32_t n) {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!locked_) return Fail(JamStatus::kNotLocked);
  if (n < baseHeader.baseNumber) return Fail(JamStatus::kBelowBase);
  if (!SeekTo(handles_[kJdx], std::uint64_t(n - baseHeader.baseNumber) * kJamIndexSize)) {
    return Fail(JamStatus::kSeekFailed);
  }
  std::uint8_t bytes[kJamIndexSize];
  EncodeJamIndex(index, bytes);
  if (!WriteExact(handles_[kJdx], bytes, sizeof bytes)) return Fail(JamStatus::kShortWrite);
  status_ = JamStatus::kSuccess;
  return true;
}

bool JamBase::ReadJamMessage(std::uint32_t n, bool withSubfields) {
  if (!ReadJamIndex(n)) return false;
  // Zeroed before anything can fail, so that SubfieldText does not search the previous message's
  // subfields after an error.
  subfieldBytes = 0;
  if (!SeekTo(handles_[kJhr], index.headerOffset)) return Fail(JamStatus::kSeekFailed);
  std::uint8_t bytes[kJamMessageHeaderSize];
  if (!ReadExact(handles_[kJhr], bytes, sizeof bytes)) return Fail(JamStatus::kShortRead);
  DecodeJamMessageHeader(bytes, header);
  if (header.signature != kJamSignature) return Fail(JamStatus::kBadSignature);
  if (header.revision != kJamRevision) return Fail(JamStatus::kBadRevision);
  if (withSubfields) {
    // Subfields follow the fixed header directly, so no second seek is needed. Those beyond the
    // buffer are left unread: header.subfieldLength keeps the full length while subfieldBytes
    // tells how much was loaded.
    std::size_t want = std::min<std::size_t>(header.subfieldLength, capacity_);
    if (want > 0 && !ReadExact(handles_[kJhr], subfields_, want)) {
      return Fail(JamStatus::kShortRead);
    }
    subfieldBytes = want;
  }
  status_ = JamStatus::kSuccess;
  return true;
}

bool JamBase::WriteJamMessage(std::uint32_t n) {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!locked_) return Fail(JamStatus::kNotLocked);
  // Fetches the header's offset from disk and thereby replaces the index member. Only the fixed
  // header is rewritten in place; subfields and text stay as they are, so the lengths and offsets
  // in header must still match them.
  if (!ReadJamIndex(n)) return false;
  header.messageNumber = n;
  header.signature = kJamSignature;
  header.revision = kJamRevision;
  if (!SeekTo(handles_[kJhr], index.headerOffset)) return Fail(JamStatus::kSeekFailed);
  std::uint8_t bytes[kJamMessageHeaderSize];
  EncodeJamMessageHeader(header, bytes);
  if (!WriteExact(handles_[kJhr], bytes, sizeof bytes)) return Fail(JamStatus::kShortWrite);
  status_ = JamStatus::kSuccess;
  return true;
}

// --- Subfields ----------------------------------------------------------------------------------

bool JamBase::SubfieldAt(std::size_t position, std::size_t total, JamSubfieldView& view) const {
  total = std::min(total, capacity_);
  if (position < 1) return false;
  std::size_t at = position - 1;
  if (at > total || total - at < kJamSubfieldHeadSize) return false;
  const std::uint8_t* p = subfields_ + at;
  view.id = GetU16(p, jam_subfield_layout::kLowId);
  std::uint32_t length = GetU32(p, jam_subfield_layout::kDataLength);
  view.data = p + kJamSubfieldHeadSize;
  // A stored length may exceed what is left. With 20 valid bytes, position 1 and a claimed length
  // of 50, the 8-byte head leaves 12, and the view gets 12.
  view.length = std::min<std::size_t>(length, total - at - kJamSubfieldHeadSize);
  return true;
}

// Walks from head to head, starting at position, and leaves position on the head that matched. To
// look for a further subfield with the same id, the caller must first step past that one.
bool JamBase::FindJamSubfield(std::uint16_t id, std::size_t& position, std::size_t total) const {
  total = std::min(total, capacity_);
  while (position < total) {
    if (position < 1 || total - (position - 1) < kJamSubfieldHeadSize) return false;
    const std::uint8_t* p = subfields_ + position - 1;
    if (GetU16(p, jam_subfield_layout::kLowId) == id) return true;
    // A subfield at position 1 with 5 data bytes is followed by one at 1 + 5 + 8 = 14. The sum is
    // 64 bits wide because a stored length near the 32-bit limit would otherwise wrap and send the
    // walk backwards.
    std::uint64_t next = std::uint64_t(position) + GetU32(p, jam_subfield_layout::kDataLength) +
                         kJamSubfieldHeadSize;
    if (next >= total) {
      position = total;
      return false;
    }
    position = static_cast<std::size_t>(next);
  }
  return false;
}

// Starts at position 1 and moves position past what was added, so calls can be chained; position -
// 1 is then the length to hand to AppendJamMessage. Without a head the data simply continues the
// bytes before it, and an earlier head's length is not adjusted. When the piece does not fit,
// nothing is written and position stays.
bool JamBase::AddJamSubfield(std::uint16_t id, bool withHead, const void* data, std::size_t length,
                             std::size_t& position) {
  if (position < 1) return false;
  std::size_t used = position - 1;
  std::size_t need = length + (withHead ? kJamSubfieldHeadSize : 0);
  if (used > capacity_ || need > capacity_ - used) return false;
  if (withHead) {
    std::uint8_t* p = subfields_ + used;
    PutU16(p, jam_subfield_layout::kLowId, id);
    PutU16(p, jam_subfield_layout::kHighId, 0);
    PutU32(p, jam_subfield_layout::kDataLength, static_cast<std::uint32_t>(length));
    position += kJamSubfieldHeadSize;
  }
  if (length > 0) std::memcpy(subfields_ + position - 1, data, length);
  position += length;
  return true;
}

// Returns the first subfield with this id from the message last read, cut to maxChars. The text is
// not copied: the next read into the buffer changes it.
std::string_view JamBase::SubfieldText(std::uint16_t id, std::size_t maxChars) const {
  std::size_t position = 1;
  JamSubfieldView view;
  if (!FindJamSubfield(id, position, subfieldBytes) || !SubfieldAt(position, subfieldBytes, view)) {
    return {};
  }
  return {reinterpret_cast<const char*>(view.data), std::min(view.length, maxChars)};
}

// --- Last-read records --------------------------------------------------------------------------

bool JamBase::FindJamLastRead(std::uint32_t userId) {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!SeekTo(handles_[kJlr], 0)) return Fail(JamStatus::kSeekFailed);
  std::uint8_t bytes[kLastReadRun * kJamLastReadSize];
  std::uint32_t record = 0;
  for (;;) {
    std::int32_t got = FileRead(handles_[kJlr], bytes, sizeof bytes);
    if (got < 0) return Fail(JamStatus::kShortRead);
    std::size_t whole = static_cast<std::size_t>(got) / kJamLastReadSize;
    for (std::size_t i = 0; i < whole; ++i, ++record) {
      JamLastRead r = DecodeJamLastRead(bytes + i * kJamLastReadSize);
      if (r.userId == userId) {
        lastRead = r;
        lastReadPosition = record;
        status_ = JamStatus::kSuccess;
        return true;
      }
    }
    // Checked after the whole records, so a user stored ahead of a torn tail is still found. A
    // file that ends exactly on a full run needs one more read, which returns 0 bytes and ends in
    // kNoLastRead.
    if (static_cast<std::size_t>(got) % kJamLastReadSize != 0) return Fail(JamStatus::kShortRead);
    if (static_cast<std::size_t>(got) < sizeof bytes) return Fail(JamStatus::kNoLastRead);
  }
}

bool JamBase::WriteJamLastRead(bool writeHeader) {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!locked_) return Fail(JamStatus::kNotLocked);
  // lastReadPosition must come from FindJamLastRead or AppendJamLastRead; a stale one would
  // overwrite another user's record.
  if (!SeekTo(handles_[kJlr], std::uint64_t(lastReadPosition) * kJamLastReadSize)) {
    return Fail(JamStatus::kSeekFailed);
  }
  std::uint8_t bytes[kJamLastReadSize];
  EncodeJamLastRead(lastRead, bytes);
  if (!WriteExact(handles_[kJlr], bytes, sizeof bytes)) return Fail(JamStatus::kShortWrite);
  if (writeHeader && !WriteJamBaseHeader()) return false;
  status_ = JamStatus::kSuccess;
  return true;
}

bool JamBase::AppendJamLastRead() {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (!locked_) return Fail(JamStatus::kNotLocked);
  std::int64_t size = FileSize(kJlr);
  if (size < 0) return Fail(JamStatus::kSeekFailed);
  // Rounds down, so a partial record at the end is overwritten and the new one stays aligned: with
  // 16-byte records, 40 bytes give record 2 at offset 32.
  std::uint64_t record = static_cast<std::uint64_t>(size) / kJamLastReadSize;
  if (record > 0xFFFFFFFFu) return Fail(JamStatus::kSeekFailed);
  lastReadPosition = static_cast<std::uint32_t>(record);
  if (WriteJamLastRead(false)) return true;
  // A torn record would shift nothing, but leave no half record behind either.
  FileTruncate(handles_[kJlr], record * kJamLastReadSize);
  return false;
}

// Fills records without touching lastRead. The result may be smaller than count at the end of the
// file, and an error after some records still returns those; -1 means that none were read. A count
// of 250 is read as 100, 100 and 50.
std::int32_t JamBase::ReadJamLastReads(std::uint32_t first, JamLastRead* records,
                                       std::size_t count) {
  if (!open_) {
    status_ = JamStatus::kNotOpen;
    return -1;
  }
  std::uint8_t bytes[kLastReadRun * kJamLastReadSize];
  std::size_t done = 0;
  while (done < count) {
    std::size_t want = std::min(kLastReadRun, count - done);
    std::int64_t got = ReadAt(handles_[kJlr], (std::uint64_t(first) + done) * kJamLastReadSize,
                              bytes, want * kJamLastReadSize);
    if (got < 0) return done > 0 ? static_cast<std::int32_t>(done) : -1;
    std::size_t whole = static_cast<std::size_t>(got) / kJamLastReadSize;
    for (std::size_t i = 0; i < whole; ++i) {
      records[done + i] = DecodeJamLastRead(bytes + i * kJamLastReadSize);
    }
    done += whole;
    if (whole < want) break;
  }
  return static_cast<std::int32_t>(done);
}

// --- Reading for packing ------------------------------------------------------------------------

bool JamBase::StartHeaderScan(std::uint32_t headerOffset) {
  if (!open_) return Fail(JamStatus::kNotOpen);
  if (scan_.size() < kScanBufferSize) scan_.resize(kScanBufferSize);
  // The buffer holds scanLength_ bytes from file offset scanOffset_, of which scanPos_ are used
  // up; the next unread byte is at scanOffset_ + scanPos_. Nothing is read until NextHeader asks.
  scanOffset_ = headerOffset;
  scanPos_ = 0;
  scanLength_ = 0;
  status_ = JamStatus::kSuccess;
  return true;
}

// Copies across refills, so a header may straddle two buffer loads. The end of the file is no
// error: the result is true with got below count, and the caller has to compare them.
bool JamBase::ScanRead(void* dest, std::size_t count, std::size_t& got) {
  auto* out = static_cast<std::uint8_t*>(dest);
  got = 0;
  while (got < count) {
    if (scanPos_ == scanLength_) {
      scanOffset_ += scanLength_;
      scanPos_ = 0;
      scanLength_ = 0;
      std::int64_t n = ReadAt(handles_[kJhr], scanOffset_, scan_.data(), scan_.size());
      if (n < 0) {
        SetError(errno);
        return false;
      }
      if (n == 0) return true;
      scanLength_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(count - got, scanLength_ - scanPos_);
    std::memcpy(out + got, scan_.data() + scanPos_, n);
    scanPos_ += n;
    got += n;
  }
  return true;
}

bool JamBase::ScanSkip(std::uint64_t count) {
  std::uint64_t inBuffer = scanLength_ - scanPos_;
  if (count <= inBuffer) {
    scanPos_ += static_cast<std::size_t>(count);
    return true;
  }
  // Moves on without reading. With the buffer at 1024, 60000 bytes used and 5536 left, skipping
  // 10000 gives 1024 + 60000 + 10000 = 71024. A target past the end shows up as a short ScanRead.
  scanOffset_ += scanPos_ + count;
  scanPos_ = 0;
  scanLength_ = 0;
  return true;
}

// Reads the header at the scan position and leaves the scan behind its subfields, where the next
// header is expected. The index is not consulted, so headers without an index entry are returned
// as well. When the file ends within the subfields it still returns true, with status_ at
// kShortRead, so callers should check both.
bool JamBase::NextHeader() {
  if (!open_ || scan_.empty()) return Fail(JamStatus::kNotOpen);
  subfieldBytes = 0;
  scanHeaderOffset = scanOffset_ + scanPos_;
  std::uint8_t bytes[kJamMessageHeaderSize];
  std::size_t got = 0;
  if (!ScanRead(bytes, sizeof bytes, got) || got < sizeof bytes) {
    return Fail(JamStatus::kShortRead);
  }
  DecodeJamMessageHeader(bytes, header);
  // Without its signature the data at this place is no header: the rest cannot be trusted.
  if (header.signature != kJamSignature) return Fail(JamStatus::kBadSignature);
  if (header.revision != kJamRevision) return Fail(JamStatus::kBadRevision);
  std::size_t want = std::min<std::size_t>(header.subfieldLength, capacity_);
  if (want > 0 && !ScanRead(subfields_, want, got)) return Fail(JamStatus::kShortRead);
  // With nothing to read, got still holds the size of the fixed header and must not be taken for a
  // subfield count.
  subfieldBytes = want > 0 ? got : 0;
  // What the buffer cannot take is skipped to reach the next header: of 9000 bytes with room for
  // 4000, the last 5000 are passed over.
  if (header.subfieldLength > want) ScanSkip(header.subfieldLength - want);
  status_ = subfieldBytes == want ? JamStatus::kSuccess : JamStatus::kShortRead;
  return true;
}

// dest must have room for length bytes. Fewer may come back when the text file ends early, so the
// caller has to use the returned count.
std::int64_t JamBase::ReadJamText(std::uint32_t offset, std::uint32_t length, std::uint8_t* dest) {
  if (!open_) {
    status_ = JamStatus::kNotOpen;
    return -1;
  }
  std::int64_t got = ReadAt(handles_[kJdt], offset, dest, length);
  if (got < 0) SetError(errno);
  return got;
}

// --- Adding a message ---------------------------------------------------------------------------

bool AppendJamMessage(JamBase& base, const JamMessageHeader& fields, std::size_t subfieldLength,
                      std::string_view text, std::uint32_t receiverCrc, std::uint32_t* number) {
  if (!base.open_) return base.Fail(JamStatus::kNotOpen);
  if (!base.locked_) return base.Fail(JamStatus::kNotLocked);
  if (subfieldLength > base.capacity_ || text.size() > 0xFFFFFFFFu) {
    return base.Fail(JamStatus::kShortWrite);
  }
  std::int64_t jdxSize = base.FileSize(JamBase::kJdx);
  std::int64_t jhrSize = base.FileSize(JamBase::kJhr);
  std::int64_t jdtSize = base.FileSize(JamBase::kJdt);
  if (jdxSize < 0 || jhrSize < 0 || jdtSize < 0) return base.Fail(JamStatus::kSeekFailed);
  // Offsets are 32 bits in the format: a base beyond that takes no more messages.
  if (jhrSize < static_cast<std::int64_t>(kJamBaseHeaderSize) ||
      jhrSize + kJamMessageHeaderSize + subfieldLength > 0xFFFFFFFFu ||
      jdtSize + text.size() > 0xFFFFFFFFu) {
    return base.Fail(JamStatus::kShortWrite);
  }
  std::uint64_t records = static_cast<std::uint64_t>(jdxSize) / kJamIndexSize;
  if (base.baseHeader.baseNumber + records > 0xFFFFFFFFu) return base.Fail(JamStatus::kShortWrite);
  // The number follows from the size of the index: base number 1 and 40 records give message 41.
  // Deleted messages that still have a record keep their number.
  std::uint32_t n = static_cast<std::uint32_t>(base.baseHeader.baseNumber + records);
  std::uint32_t headerOffset = static_cast<std::uint32_t>(jhrSize);
  std::uint32_t textOffset = static_cast<std::uint32_t>(jdtSize);

  const JamBaseHeader oldHeader = base.baseHeader;
  // The status is passed by value and set last, so errors met while undoing do not hide the one
  // that caused it.
  auto fail = [&](JamStatus status) {
    // Cut every file back to where it ended and put the old base header back; a header once
    // written whole can only be made whole again.
    base.FileTruncate(base.handles_[JamBase::kJdx], records * kJamIndexSize);
    base.FileTruncate(base.handles_[JamBase::kJhr], static_cast<std::uint64_t>(jhrSize));
    base.FileTruncate(base.handles_[JamBase::kJdt], static_cast<std::uint64_t>(jdtSize));
    std::uint8_t bytes[kJamBaseHeaderSize];
    EncodeJamBaseHeader(oldHeader, bytes);
    WriteAllAt(base.handles_[JamBase::kJhr], 0, bytes, sizeof bytes);
    base.baseHeader = oldHeader;
    return base.Fail(status);
  };

  // Text first, then header and subfields, then the index record that makes the message
  // visible, and the base header last: a reader never finds an index record of a message that
  // is not yet complete.
  if (!text.empty() && !(base.SeekTo(base.handles_[JamBase::kJdt], textOffset) &&
                         base.WriteExact(base.handles_[JamBase::kJdt], text.data(), text.size()))) {
    return fail(JamStatus::kShortWrite);
  }

  base.header = fields;
  base.header.signature = kJamSignature;
  base.header.revision = kJamRevision;
  base.header.messageNumber = n;
  base.header.subfieldLength = static_cast<std::uint32_t>(subfieldLength);
  base.header.textOffset = textOffset;
  base.header.textLength = static_cast<std::uint32_t>(text.size());
  // Header and subfields are joined so that they go out in one write.
  std::vector<std::uint8_t> record(kJamMessageHeaderSize + subfieldLength);
  EncodeJamMessageHeader(base.header, record.data());
  if (subfieldLength > 0) {
    std::memcpy(record.data() + kJamMessageHeaderSize, base.subfields_, subfieldLength);
  }
  if (!(base.SeekTo(base.handles_[JamBase::kJhr], headerOffset) &&
        base.WriteExact(base.handles_[JamBase::kJhr], record.data(), record.size()))) {
    return fail(JamStatus::kShortWrite);
  }

  base.index = {receiverCrc, headerOffset};
  if (!base.WriteJamIndex(n)) return fail(base.status_);

  base.baseHeader.modCounter += 1;
  base.baseHeader.activeMessages += 1;
  // The last step that can fail; currentNumber and the caller's number are set only after it, so a
  // failed call does not report a message number.
  if (!base.WriteJamBaseHeader()) return fail(base.status_);
  base.currentNumber = n;
  if (number) *number = n;
  base.status_ = JamStatus::kSuccess;
  return true;
}

}  // namespace kivo
