// Rewriting one of the door's files whole (USERS.DAT, MESSAGES.DUP, KIVO.CFG) without a moment
// in which it is missing or half written. The new content goes to a scratch file beside it
// (USERS.$$$); once complete it is flushed to disk, the old file is kept under a backup name
// (USERS.TMP, a second link to the same data), the scratch file is renamed over the old name in
// one atomic step, and only then is the backup deleted. A run that is stopped at any point
// leaves the file whole, old or new, and at most the scratch file and the backup beside it,
// which the next run replaces.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/shared_files.h"

namespace kivo {

enum class ReplaceResult {
  kReplaced,     // the new file is in place, the backup gone
  kNotFlushed,   // the scratch file could not be written to disk (a full disk); nothing changed
  kNoBackup,     // the old backup could not be deleted or the new one made; nothing changed
  kNotReplaced,  // the rename failed; the old file is in place, the scratch file kept
};

// Puts the completely written scratch file in the place of target (both open; target keeps
// its lock until the caller closes it). backupPath names the backup in the door's form (HomeDir
// + "USERS.TMP"). The new file gets the old one's permission bits (and owner, where allowed).
ReplaceResult ReplaceFile(SharedFile& scratch, SharedFile& target, std::string_view backupPath);

// Flushes a file's data to disk; false when that fails.
bool FlushToDisk(SharedFile& file);

// A scratch file that this run created: deleted when the object goes, unless Keep() was
// called (the file was renamed into place, or is kept on purpose).
class ScratchFile {
 public:
  ScratchFile() = default;
  explicit ScratchFile(std::string hostPath) : hostPath_(std::move(hostPath)) {}
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void Keep() { hostPath_.clear(); }

 private:
  std::string hostPath_;
};

// True when the file has no write permission (the read-only attribute).
bool IsReadOnlyFile(const SharedFile& file);

}  // namespace kivo
