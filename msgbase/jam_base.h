// One JAM message base, opened for one task and closed after it: packing an area, posting a
// reply, marking messages read, moving a caller's last-read pointer.
//
// Other programs of the board use the same bases. Files are opened sharing everything; writers
// lock the region of 1 byte at offset 0 of the .JHR file (an open-file-description record lock,
// which conflicts with the fcntl record locks of the board's other FidoNet tools; changing the
// byte or the length changes the format). Readers do not lock.
//
// Every operation returns true or false and leaves a JamStatus; a failed file call also leaves
// the operating system's error code in dosError. The file primitives are virtual so that a
// derived kind of base can replace them (tests use one that fails writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/jam_records.h"
#include "toolkit/shared_files.h"

namespace kivo {

class Clock;

enum class JamStatus : int {
  kSuccess = 0,
  kAlreadyOpen = 4,  // open and create report success
  kNotOpen = 5,
  kNotLocked = 6,
  kSeekFailed = 7,
  kShortRead = 9,
  kShortWrite = 10,
  kLockRefused = 15,
  kNoLastRead = 16,
  kBadSignature = 19,
  kBadRevision = 20,
  kBelowBase = 21,
};

// Subfield buffer sizes of the door's two tasks.
inline constexpr std::size_t kPackSubfieldBuffer = 4000;
inline constexpr std::size_t kPostSubfieldBuffer = 800;
// Lock attempts of a writer: the first and 100 more, 100 ms apart.
inline constexpr int kJamLockRetries = 100;
inline constexpr int kJamLockRetryMs = 100;
// The region a writer locks: 1 byte at offset 0 of the .JHR file (part of the format).
inline constexpr std::uint64_t kJamLockOffset = 0;
inline constexpr std::uint64_t kJamLockLength = 1;
inline constexpr std::size_t kJamBaseNameMax = 200;

// CRC-32 (start 0xFFFFFFFF, no final inversion) of the name with A-Z lowered.
std::uint32_t JamNameCrc(std::string_view name);

// A subfield as it lies in the subfield buffer; data is cut to the bytes the buffer holds.
struct JamSubfieldView {
  std::uint16_t id = 0;
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

class JamBase {
 public:
  enum File : int { kJhr = 0, kJdt = 1, kJdx = 2, kJlr = 3 };

  // baseName: directory and base name without extension (cut to 200 characters). The subfield
  // buffer belongs to the user of the object.
  JamBase(std::string_view baseName, std::uint8_t* subfieldBuffer, std::size_t capacity);
  virtual ~JamBase();
  JamBase(const JamBase&) = delete;
  JamBase& operator=(const JamBase&) = delete;

  bool OpenJamBase();
  bool CreateJamBase();
  bool CloseJamBase();
  bool ReadJamBaseHeader();
  bool WriteJamBaseHeader();
  bool LockJamBase(bool readHeader);
  bool UnlockJamBase(bool writeHeader);
  bool ReadJamIndex(std::uint32_t n);
  bool WriteJamIndex(std::uint32_t n);
  bool ReadJamMessage(std::uint32_t n, bool withSubfields);
  bool WriteJamMessage(std::uint32_t n);
  // position counts from 1 within the subfield buffer; total is the number of subfield bytes.
  bool FindJamSubfield(std::uint16_t id, std::size_t& position, std::size_t total) const;
  bool AddJamSubfield(std::uint16_t id, bool withHead, const void* data, std::size_t length,
                      std::size_t& position);
  bool FindJamLastRead(std::uint32_t userId);
  bool WriteJamLastRead(bool writeHeader);

  // --- Beyond the classic set -----------------------------------------------------------------
  // The subfield at position (from 1) when its head lies within total bytes of the buffer.
  bool SubfieldAt(std::size_t position, std::size_t total, JamSubfieldView& view) const;
  // The data of the first subfield id among the subfield bytes read, as text of at most
  // maxChars characters; empty when there is none.
  std::string_view SubfieldText(std::uint16_t id, std::size_t maxChars = 255) const;

  // Sequential header reading for packing: from a header offset, one header after another in
  // file order, through a read-ahead buffer (no seek per message). Each NextHeader fills
  // `header` and reads min(subfield length, capacity) subfield bytes (subfieldBytes); a longer
  // subfield part is stepped over. False at the end: a header that cannot be read whole, or one
  // without the signature (19) or of another revision (20).
  bool StartHeaderScan(std::uint32_t headerOffset);
  bool NextHeader();
  // The .JHR offset of the header the last NextHeader read.
  std::uint64_t scanHeaderOffset = 0;

  // Reads length text bytes from offset of .JDT into dest; returns the bytes read (fewer when
  // the text runs past the end of the file), -1 on a failed call.
  std::int64_t ReadJamText(std::uint32_t offset, std::uint32_t length, std::uint8_t* dest);
  // Reads up to count .JLR records from record first; the number of whole records read, -1 on
  // a failed call.
  std::int32_t ReadJamLastReads(std::uint32_t first, JamLastRead* records, std::size_t count);
  // With the base locked: adds `lastRead` as a new record at the end of .JLR and makes it the
  // current record.
  bool AppendJamLastRead();
  // Size of one of the four files, -1 when it is not open or the call failed.
  std::int64_t FileSize(File file);

  // --- State ----------------------------------------------------------------------------------
  const std::string& baseName() const { return baseName_; }
  bool isOpen() const { return open_; }
  bool isLocked() const { return locked_; }
  JamStatus status() const { return status_; }
  int dosError() const { return dosError_; }
  Handle handle(File file) const { return handles_[file]; }
  std::uint8_t* subfieldBuffer() const { return subfields_; }
  std::size_t subfieldCapacity() const { return capacity_; }

  std::uint32_t currentNumber = 0;
  JamIndexRecord index;
  JamMessageHeader header;
  JamBaseHeader baseHeader;
  std::size_t subfieldBytes = 0;  // subfield bytes read by the last message read
  std::uint32_t lastReadPosition = 0;
  JamLastRead lastRead;

 protected:
  // The file primitives. Each records the error code when the call fails.
  virtual Handle FileCreate(const std::string& name, bool mustBeNew);
  virtual Handle FileOpen(const std::string& name);
  virtual int FileClose(Handle handle);
  virtual int FileDelete(const std::string& name);
  virtual int FileLock(bool lock);  // 1 byte at offset 0 of .JHR
  virtual std::int64_t FileSeek(Handle handle, int origin, std::int64_t offset);
  virtual std::int32_t FileRead(Handle handle, void* buffer, std::uint32_t count);
  virtual std::int32_t FileWrite(Handle handle, const void* buffer, std::uint32_t count);
  virtual bool FileTruncate(Handle handle, std::uint64_t size);

  void SetError(int code) { dosError_ = code; }
  // Closes the handles that are open (for destructors of derived kinds).
  void CloseHandles();

 private:
  friend bool AppendJamMessage(JamBase& base, const JamMessageHeader& fields,
                               std::size_t subfieldLength, std::string_view text,
                               std::uint32_t receiverCrc, std::uint32_t* number);
  bool Fail(JamStatus status) {
    status_ = status;
    return false;
  }
  bool SeekTo(Handle handle, std::uint64_t offset);
  bool ReadExact(Handle handle, void* buffer, std::size_t count);
  bool WriteExact(Handle handle, const void* buffer, std::size_t count);
  std::string FileName(File file) const;
  bool ScanRead(void* dest, std::size_t count, std::size_t& got);
  bool ScanSkip(std::uint64_t count);

  std::string baseName_;
  std::uint8_t* subfields_;
  std::size_t capacity_;
  Handle handles_[4] = {kNoHandle, kNoHandle, kNoHandle, kNoHandle};
  bool open_ = false;
  bool locked_ = false;
  JamStatus status_ = JamStatus::kSuccess;
  int dosError_ = 0;

  std::vector<std::uint8_t> scan_;
  std::uint64_t scanOffset_ = 0;  // file offset of scan_[0]
  std::size_t scanPos_ = 0;
  std::size_t scanLength_ = 0;
};

// Opens the base as the door's tasks do: a missing last-read file is made first, empty and in
// lower case beside the base, as a new base gets it; the other three files are never touched.
bool OpenJamBaseMakingLastRead(Toolkit& tk, JamBase& base);

// Lock with the retries of the door's writers; false (status 15) when still refused.
bool LockJamBaseRetrying(JamBase& base, Clock& clock, bool readHeader,
                         int retries = kJamLockRetries);

// With the base open and locked (the base header read under the lock): adds a message under
// the next free number. fields gives the header's date, attributes, checksums and the other
// caller's values; the number, signature, revision, subfield length, text offset and length are
// set here. The subfields are the first subfieldLength bytes of the subfield buffer; the
// receiver checksum goes into the index. The text goes to the end of .JDT, the header and
// subfields to the end of .JHR, then the index record, then the base header with its counters
// (modification counter + 2, active messages + 1). When a write fails, the three files are cut
// back to their former ends and the base header is restored: the base holds no part of the
// message and the result is false. number receives the new message number.
bool AppendJamMessage(JamBase& base, const JamMessageHeader& fields, std::size_t subfieldLength,
                      std::string_view text, std::uint32_t receiverCrc,
                      std::uint32_t* number = nullptr);

}  // namespace kivo
