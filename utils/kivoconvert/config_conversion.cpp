/*
 * Converts the configuration in one pass: open KIVO.CFG, judge it by its size alone, convert the
 * record in memory, write it to KIVO.NEW and swap that in. Checks that can refuse the file come
 * before KIVO.NEW is created, so a refusal leaves nothing behind. Each exit reports its outcome
 * and returns 0 or 1.
 */
#include "utils/kivoconvert/config_conversion.h"

#include "door/door_config.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/shared_files.h"
#include "toolkit/toolkit.h"
#include "utils/common/file_replace.h"
#include "utils/common/older_config_record.h"
#include "utils/common/report.h"

namespace kivo {
namespace {

// Shared by a failed open and a read-only file; the caller adds the line that tells the two apart.
void CannotOpen(Report& r, const std::string& path) {
  r.Bullet("Error accessing " + path);
  r.Bullet("Cannot open your old configuration");
}

void WrongSize(Report& r, std::uint64_t size) {
  r.Bullet("KIVO.CFG holds " + std::to_string(size) +
           " bytes: it is neither a configuration of "
           "the older layout (" +
           std::to_string(oldcfg::kRecordSize) + " bytes)");
  r.Line("   nor a current one (" + std::to_string(doorcfg::kRecordSize) +
         " bytes). It is left as it is.");
}

}  // namespace

int RunConversion(Toolkit& tk, const std::string& home, std::ostream& out) {
  Report r(out);
  r.Line();
  r.Line("KIVO 01.10.00, Conversion Program");
  r.Line(RuleLine(0xC4, 79));

  const std::string path = home + "KIVO.CFG";
  SharedFile older;
  if (!OpenShared(tk, older, path, 'R', oldcfg::kRecordSize)) {
    const std::string cause = OpenFailureText(path);
    CannotOpen(r, path);
    r.Line("   " + cause);
    return 1;
  }
  const std::uint64_t size = older.SizeBytes();
  // A second run ends here with success. The size is checked before the read-only test, so a
  // current file that is read-only also counts as updated.
  if (size == doorcfg::kRecordSize) {
    r.Bullet("Configuration is already updated");
    return 0;
  }
  if (size != oldcfg::kRecordSize) {
    WrongSize(r, size);
    return 1;
  }
  if (IsReadOnlyFile(older)) {
    CannotOpen(r, path);
    r.Bullet("KIVO.CFG is read-only; it is left as it is.");
    return 1;
  }
  // The size check above guarantees exactly one whole older record to read.
  OlderConfigBytes record{};
  older.ReadRecord(record.data());
  const DoorConfigBytes converted = ConvertOlderConfig(record.data());

  SharedFile fresh;
  if (!OpenShared(tk, fresh, home + "KIVO.NEW", 'W', doorcfg::kRecordSize)) {
    r.Bullet("Sorry, cannot write the configuration file");
    return 1;
  }
  // The guard answers for KIVO.NEW from here on. Keep() is called where the file must stay for the
  // user or has already become KIVO.CFG; the other returns leave it to the guard.
  ScratchFile scratch(fresh.hostPath());
  // A short count means the disk is full; KIVO.CFG has not been touched at this point.
  if (fresh.WriteBytes(converted.data(), converted.size()) != converted.size()) {
    r.Bullet("Sorry, cannot write the configuration file");
    r.Bullet("There is no room for KIVO.NEW; KIVO.CFG is unchanged.");
    return 1;
  }
  ReplaceResult result = ReplaceFile(fresh, older, home + "KIVO.TMP");
  if (result != ReplaceResult::kReplaced) {
    r.Bullet("Sorry, cannot write the configuration file");
    // In this outcome the new file is complete and just could not be moved into place, so it is
    // kept and the user is told where it is.
    if (result == ReplaceResult::kNotReplaced) {
      scratch.Keep();
      r.Bullet("KIVO.CFG is unchanged; KIVO.NEW holds the converted configuration.");
    } else {
      r.Bullet("KIVO.CFG is unchanged.");
    }
    return 1;
  }
  scratch.Keep();
  r.Bullet("Configuration updated");
  return 0;
}

}  // namespace kivo
