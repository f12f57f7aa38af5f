/*
 * Names a conference's index file and adds records to it, opening and closing the file for each
 * entry.
 */
#include "packet/qwk_index.h"

#include <cstdio>

#include "packet/mbf_single.h"
#include "toolkit/shared_files.h"

namespace kivo {

std::string IndexFileName(std::uint16_t conference) {
  char name[16];
  // At least three digits: 7 gives 007.NDX, 1234 gives 1234.NDX.
  std::snprintf(name, sizeof name, "%03u.NDX", static_cast<unsigned>(conference));
  return name;
}

std::array<std::uint8_t, kIndexRecordSize> MakeIndexRecord(std::uint32_t block,
                                                           std::uint16_t conference) {
  const auto mbf = ToMbfSingle(block);
  // Only the low byte fits: conference 300 is stored as 44, while the file name carries the full
  // number.
  return {mbf[0], mbf[1], mbf[2], mbf[3], static_cast<std::uint8_t>(conference & 0xFF)};
}

void WriteIndexEntry(Toolkit& tk, std::string_view fileName, std::uint32_t block,
                     std::uint16_t conference) {
  SharedFile file;
  if (!OpenShared(tk, file, fileName, 'X', kIndexRecordSize)) return;
  const auto record = MakeIndexRecord(block, conference);
  file.WriteRecord(record.data());
  file.Close();
}

}  // namespace kivo
