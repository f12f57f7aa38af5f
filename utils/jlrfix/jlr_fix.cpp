/*
 * Walks the .JLR files of one directory and rewrites in place the records whose user identifier is
 * unset. RunJlrFix makes one JlrFix whose Run lists the headers, hands each last-read file to
 * FixFile and prints the totals. FixFile takes the base's lock first, then opens, checks and
 * rewrites the file in chunks. A file that cannot be fixed goes through Skip, which sets the exit
 * code to 1 but lets the remaining files be worked on.
 */
#include "utils/jlrfix/jlr_fix.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"
#include "toolkit/platform/files.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"
#include "toolkit/toolkit.h"
#include "utils/common/file_replace.h"
#include "utils/common/report.h"

namespace kivo {
namespace {

constexpr std::uint32_t kUnsetUserId = 0xFFFFFFFFu;
constexpr std::size_t kChunkRecords = 256;
constexpr std::string_view kLastReadExtension = ".JLR";

// The base's write lock, taken with the retries of the door's writers.
class BaseLock {
 public:
  ~BaseLock() {
    lock_.Release();
    if (fd_ != kNoHandle) CloseHandle(fd_);
  }
  enum class Result { kLocked, kNotWritable, kBusy };
  Result Take(Toolkit& tk, const std::string& headerPath) {
    fd_ = OpenHandle(headerPath);
    if (fd_ == kNoHandle) return Result::kNotWritable;
    // The first try comes before any wait, so there are kJamLockRetries + 1 tries with
    // kJamLockRetries pauses between them.
    for (int attempt = 0;; ++attempt) {
      if (lock_.Acquire(fd_, kJamLockOffset, kJamLockLength)) return Result::kLocked;
      if (attempt == kJamLockRetries) return Result::kBusy;
      tk.clock.SleepMs(kJamLockRetryMs);
    }
  }

 private:
  Handle fd_ = kNoHandle;
  RecordLock lock_;
};

class JlrFix {
 public:
  JlrFix(Toolkit& tk, const std::string& dir, std::ostream& out) : tk_(tk), dir_(dir), r_(out) {}

  int Run() {
    r_.Line();
    r_.Line("Jambase JLR correction facility");
    r_.Line(RuleLine(0xCD, 74));
    // The headers are listed once, before the scan, because HeaderOf searches this list for each
    // .JLR file.
    headers_ = FindFiles(dir_ + "*.JHR");
    for (const DirEntry& e : FindFiles(dir_ + "*" + std::string(kLastReadExtension))) {
      if (e.directory) continue;
      r_.Text("Scanning " + PadLeft(e.name, 12));
      FixFile(e.name);
    }
    r_.Line(RuleLine(0xCD, 74));
    r_.Line("Bases scanned = " + std::to_string(scanned_));
    r_.Line("Fixes applied = " + std::to_string(fixes_));
    return failed_ ? 1 : 0;
  }

 private:
  // Lines up the names: "linux.jlr" has 9 characters and gets 3 blanks for a width of 12, and a
  // longer name is not cut.
  static std::string PadLeft(const std::string& name, std::size_t width) {
    return name.size() >= width ? name : std::string(width - name.size(), ' ') + name;
  }

  // The .JHR of the same base, in whatever letter case it is spelled.
  std::optional<std::string> HeaderOf(const std::string& lastReadName) const {
    const std::string wanted =
        UpperCaseText(lastReadName.substr(0, lastReadName.size() - kLastReadExtension.size())) +
        ".JHR";
    for (const DirEntry& h : headers_) {
      if (!h.directory && UpperCaseText(h.name) == wanted) return h.name;
    }
    return std::nullopt;
  }

  void Skip(const std::string& why) {
    r_.Line(", " + why);
    failed_ = true;
  }

  void FixFile(const std::string& name) {
    // Declared before the file, so that on every return the file is destroyed first and the lock
    // is given up last.
    BaseLock lock;
    // A .JLR without a header has nothing to lock and is fixed all the same.
    if (std::optional<std::string> header = HeaderOf(name)) {
      switch (lock.Take(tk_, dir_ + *header)) {
        case BaseLock::Result::kLocked:
          break;
        case BaseLock::Result::kNotWritable:
          return Skip("not fixed: the base cannot be locked (" + *header + " cannot be opened).");
        case BaseLock::Result::kBusy:
          return Skip("not fixed: the base stays locked by another program.");
      }
    }
    SharedFile file;
    if (!OpenShared(tk_, file, dir_ + name, 'R', kJamLastReadSize)) {
      return Skip("not fixed: it cannot be opened.");
    }
    if (IsReadOnlyFile(file)) return Skip("not fixed: it is read-only.");
    // Counted only here, so skipped files are missing from "Bases scanned".
    ++scanned_;
    const std::uint64_t size = file.SizeBytes();
    const std::uint64_t whole = size / kJamLastReadSize;
    std::vector<std::uint8_t> chunk(kChunkRecords * kJamLastReadSize);
    for (std::uint64_t first = 0; first < whole; first += kChunkRecords) {
      // The last chunk may be short: 1000 records are read as 256, 256, 256 and 232.
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunkRecords, whole - first));
      file.SeekRecord(first);
      if (file.ReadBlocks(chunk.data(), count) != count) RaiseIoFault(faultcode::kReadError);
      for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* bytes = chunk.data() + i * kJamLastReadSize;
        JamLastRead record = DecodeJamLastRead(bytes);
        if (record.userId != kUnsetUserId) continue;
        // A checksum that is itself 0xFFFFFFFF leaves the record unset, so every run counts it as
        // fixed again.
        record.userId = record.nameCrc;
        EncodeJamLastRead(record, bytes);
        // Reading the chunk moved the position past it, so each write seeks to its own record, and
        // the next chunk seeks again.
        file.SeekRecord(first + i);
        file.WriteRecord(bytes);
        ++fixes_;
        r_.Text("\xF9");
      }
    }
    file.Close();
    r_.Line(", Done.");
    if (const std::uint64_t tail = size % kJamLastReadSize) {
      r_.Line("         The last " + std::to_string(tail) + " bytes of " + name +
              " are no whole record; they are left as they are.");
    }
  }

  Toolkit& tk_;
  const std::string dir_;
  Report r_;
  std::vector<DirEntry> headers_;
  std::uint32_t scanned_ = 0;
  std::uint32_t fixes_ = 0;
  bool failed_ = false;
};

}  // namespace

int RunJlrFix(Toolkit& tk, const std::string& dir, std::ostream& out) {
  return JlrFix(tk, dir, out).Run();
}

}  // namespace kivo
