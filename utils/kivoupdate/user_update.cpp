/*
 * Converts USERS.DAT record by record into USERS.$$$, swaps that file in and then raises the
 * format level in KIVO.CFG. RunUpdate first opens all three files exclusively and makes its
 * checks, so a refusal comes before any data is converted. The configuration is marked last:
 * marked earlier, it would turn away the next run while the users were still in the previous
 * layout. Until the swap, a failure leaves both original files as they were.
 */
#include "utils/kivoupdate/user_update.h"

#include <array>
#include <vector>

#include "door/door_config.h"
#include "door/door_user.h"
#include "toolkit/bytes.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/shared_files.h"
#include "toolkit/toolkit.h"
#include "utils/common/file_replace.h"
#include "utils/common/previous_user_record.h"
#include "utils/common/report.h"

namespace kivo {
namespace {

// Compared with >=, so a configuration of a higher level also counts as updated.
constexpr std::uint16_t kUpdatedLevel = 150;
// Records read at a time: 64 * 2388 = 152832 bytes.
constexpr std::size_t kChunkRecords = 64;

// The file that failed to open and the system's reason, under the report's message.
void Cause(Report& r, const std::string& path) {
  r.Line("   " + OpenFailureText(path));
}

// Serves both USERS.DAT and USERS.$$$; path tells the operator which of the two failed.
void UserFilesError(Report& r, const std::string& path) {
  r.Bullet("File Error.");
  r.Bullet("Could not open/create the user files. USERS.DAT must not be in use by any");
  r.Line("   other processes, and there must be room to create the new file.");
  Cause(r, path);
}

}  // namespace

int RunUpdate(Toolkit& tk, const std::string& home, std::ostream& out) {
  Report r(out);
  r.Line();
  r.Line("KIVO 1.6 Update Utility");
  r.Line(RuleLine(0xCD, 77));

  SharedFile users;
  if (!OpenShared(tk, users, home + "USERS.DAT", 'R', prevuser::kRecordSize, Sharing::Exclusive)) {
    UserFilesError(r, home + "USERS.DAT");
    return 1;
  }
  // Checked before USERS.$$$ is made, so this refusal has nothing to clear away.
  if (IsReadOnlyFile(users)) {
    r.Bullet("File Error.");
    r.Bullet("USERS.DAT is read-only; it is left as it is.");
    return 1;
  }
  SharedFile fresh;
  if (!OpenShared(tk, fresh, home + "USERS.$$$", 'W', userfile::kRecordSize, Sharing::Exclusive)) {
    UserFilesError(r, home + "USERS.$$$");
    return 1;
  }
  // Removes USERS.$$$ on every return below, also when the configuration turns out to be updated
  // already, unless Keep is called first.
  ScratchFile scratch(fresh.hostPath());

  SharedFile config;
  // 'R' needs an existing file but does not rule out writing: the marked record goes back through
  // this same handle at the end.
  if (!OpenShared(tk, config, home + "KIVO.CFG", 'R', doorcfg::kRecordSize, Sharing::Exclusive)) {
    r.Bullet("File Error.");
    r.Bullet("Could not open the KIVO.CFG file.");
    Cause(r, home + "KIVO.CFG");
    return 1;
  }
  std::array<std::uint8_t, doorcfg::kRecordSize> record{};
  const std::uint64_t configSize = config.SizeBytes();
  // A file longer than one record is accepted; only the first record is read, and later written
  // back.
  if (configSize < record.size() ||
      config.ReadBytes(record.data(), record.size()) != record.size()) {
    r.Bullet("File Error.");
    r.Bullet("KIVO.CFG holds " + std::to_string(configSize) + " bytes, not the " +
             std::to_string(doorcfg::kRecordSize) + " of a configuration record.");
    r.Line("   A configuration of the older layout is converted with kivoconvert first.");
    return 1;
  }
  // Has to come before the size check below: after a finished update USERS.DAT holds 3374-byte
  // records, which that check would refuse.
  if (GetU16(record.data(), doorcfg::kFormatLevel) >= kUpdatedLevel) {
    r.Bullet("Configuration already updated.");
    return 0;
  }
  // Found out now, because after the swap it would be too late: the users would be converted and
  // the level could not be raised.
  if (IsReadOnlyFile(config)) {
    r.Bullet("File Error.");
    r.Bullet("KIVO.CFG is read-only; nothing is changed.");
    return 1;
  }
  const std::uint64_t size = users.SizeBytes();
  // An empty file passes and gives 0 records. 2488 bytes leave 100 over and fit neither layout, so
  // they count as damaged; 3374 bytes leave 986 over but make one record of this release.
  if (size % prevuser::kRecordSize != 0) {
    r.Bullet("File Error.");
    if (size % userfile::kRecordSize == 0) {
      // A run stopped between the two steps: the users are converted, the configuration is not
      // marked yet.
      r.Bullet("USERS.DAT already holds records of this release. If an update was interrupted,");
      r.Line("   mark the configuration as updated: kivocfg set KIVO.CFG formatLevel=150");
    } else {
      r.Bullet("USERS.DAT is damaged: its " + std::to_string(size) +
               " bytes are no whole number of " + std::to_string(prevuser::kRecordSize) +
               "-byte records.");
      r.Line("   It is left as it is.");
    }
    return 1;
  }

  r.Bullet("User data conversion.");
  std::uint32_t count = 0;
  std::vector<std::uint8_t> chunk(kChunkRecords * prevuser::kRecordSize);
  while (std::size_t got = users.ReadBlocks(chunk.data(), kChunkRecords)) {
    // i starts again with each chunk while count runs on and becomes the record number: with 100
    // records, the first of the second chunk gets 64.
    for (std::size_t i = 0; i < got; ++i, ++count) {
      const DoorUserBytes converted = ConvertPreviousUser(chunk.data() + i * prevuser::kRecordSize,
                                                          static_cast<std::uint16_t>(count));
      if (fresh.WriteBlocks(converted.data(), 1) != 1) {
        r.Bullet("File Error.");
        r.Bullet("Could not write USERS.$$$: there is no room for the new file.");
        r.Line("   USERS.DAT is unchanged.");
        return 1;
      }
    }
  }
  r.Bullet(std::to_string(count) + " records converted.");

  ReplaceResult result = ReplaceFile(fresh, users, home + "USERS.TMP");
  if (result != ReplaceResult::kReplaced) {
    r.Bullet("File Error.");
    if (result == ReplaceResult::kNotReplaced) {
      // Here the new file is complete and only the swap failed, so it is kept for the operator; in
      // the other case it is dropped.
      scratch.Keep();
      r.Bullet("Could not put USERS.$$$ in the place of USERS.DAT; USERS.DAT and KIVO.CFG are");
      r.Line("   unchanged, USERS.$$$ holds the converted users.");
    } else {
      r.Bullet("Could not write USERS.$$$ to disk or keep USERS.TMP as a copy of USERS.DAT;");
      r.Line("   USERS.DAT and KIVO.CFG are unchanged.");
    }
    return 1;
  }
  scratch.Keep();

  PutU16(record.data(), doorcfg::kFormatLevel, kUpdatedLevel);
  // Reading left the position behind the record; without this step the marked copy would land
  // after the old one.
  config.SeekByte(0);
  if (config.WriteBytes(record.data(), record.size()) != record.size() || !FlushToDisk(config)) {
    r.Bullet("File Error.");
    r.Bullet("USERS.DAT is converted, but KIVO.CFG could not be written. Mark it as updated:");
    r.Line("   kivocfg set KIVO.CFG formatLevel=150");
    return 1;
  }
  r.Bullet("Configuration updated.");
  return 0;
}

}  // namespace kivo
