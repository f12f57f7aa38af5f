/*
 * Turns the lines of a colour file into attribute bytes. The lines are gathered in a local table
 * first, so the caller's table receives either a whole set from the file or the built-in one.
 */
#include "door/colours.h"

#include "toolkit/activity_log.h"
#include "toolkit/shared_files.h"

namespace kivo {

std::uint8_t ColourLineValue(std::string_view line) {
  std::string_view number = line.substr(0, line.find(' '));
  if (number.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value cannot overflow however long the number is.
    if (value > 0x7FFFFFFF) return 0;  // not a number the reader can hold
  }
  return static_cast<std::uint8_t>(value & 0xFF);
}

bool LoadColourTable(Toolkit& tk, std::string_view path, ColourTable& table) {
  SharedFile file;
  if (!OpenSharedText(tk, file, path, 'R')) {
    table = kBuiltInColours;
    return false;
  }
  ColourTable read{};
  std::size_t taken = 0;
  std::string line;
  // The count is tested first, which keeps read[taken] inside the table.
  while (taken < kColourCount && file.ReadLine(line)) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') read[taken++] = ColourLineValue(line);
  }
  bool complete = taken == kColourCount;
  if (!complete) LogLine(tk, 'C', "Error in color definition file");
  CloseChecked(file);
  table = complete ? read : kBuiltInColours;
  return complete;
}

}  // namespace kivo
