#include "reply/duplicates.h"

#include <array>

#include "door/door_context.h"
#include "toolkit/bytes.h"
#include "toolkit/crc32.h"
#include "toolkit/platform/clock.h"
#include "toolkit/platform/files.h"
#include "toolkit/shared_files.h"

namespace kivo {
namespace {

constexpr std::size_t kRecord = 4;
// Records read at a time.
constexpr std::size_t kChunk = 1024;
// Appends take the file's lock: the first try and this many more, this far apart.
constexpr int kLockRetries = 100;
constexpr int kLockRetryMs = 100;

}  // namespace

std::uint32_t ReplySignature(const ReplyBlock& header, bool includeHeader, const TextBuffer& text,
                             std::size_t blockCount) {
  std::uint32_t crc = kCrc32Start;
  if (includeHeader) crc = Crc32Update(crc, header.data(), header.size());
  const std::size_t bytes = blockCount > 1 ? (blockCount - 1) * kReplyBlockSize : 0;
  return Crc32Update(crc, text.data(), std::min(bytes, kTextBufferSize));
}

DuplicateDatabase::DuplicateDatabase(DoorContext& door) : clock_(door.tk.clock) {
  OpenShared(door.tk, file_, door.homeDir + kDuplicateFile, 'X', kRecord);
}

bool DuplicateDatabase::IsDuplicate(std::uint32_t signature) {
  if (!file_.IsOpen()) return false;
  file_.SeekRecord(0);
  std::array<std::uint8_t, kChunk * kRecord> chunk;
  for (;;) {
    const std::size_t got = file_.ReadBlocks(chunk.data(), kChunk);
    for (std::size_t i = 0; i < got; ++i) {
      if (GetU32(chunk.data(), i * kRecord) == signature) return true;
    }
    if (got < kChunk) return false;
  }
}

void DuplicateDatabase::Record(std::uint32_t signature) {
  if (!file_.IsOpen()) return;
  // Other nodes append at the same moment: the end is found and the record written under the
  // file's lock, so that no append lands on another's. A lock that stays refused records
  // nothing, as a file that cannot be opened.
  RecordLock lock;
  for (int attempt = 0; !lock.Acquire(file_.fd(), 0, kWholeFileLockLength); ++attempt) {
    if (attempt == kLockRetries) return;
    clock_.SleepMs(kLockRetryMs);
  }
  // Whole records only: a torn record left by a crash is overwritten, not shifted past.
  file_.SeekRecord(file_.RecordCount());
  std::uint8_t record[kRecord];
  PutU32(record, 0, signature);
  file_.WriteRecord(record);
  lock.Release();
}

}  // namespace kivo
