/*
 * Builds the text of NEWFILES.DAT as strings and touches no file itself. Headings and entries end
 * their own lines with CR LF, so they can be written one after another without separators. Dates
 * are DOS packed values with the day in the upper 16 bits, and an entry turns its file date into
 * text through PackedDateText.
 */
#include "packet/new_files.h"

#include <cstdio>

#include "toolkit/text_utils.h"

namespace kivo {

namespace {

void EndLine(std::string& out) {
  out += "\r\n";
}

}  // namespace

std::string NewFilesAreaHeading(std::string_view areaName) {
  std::string out;
  EndLine(out);
  EndLine(out);
  out += '\xC9';
  out.append(77, '\xCD');
  out += '\xBB';
  EndLine(out);
  out += '\xBA';
  out += ' ';
  out += areaName;
  const std::size_t used = 1 + areaName.size();
  // The test keeps the unsigned subtraction from wrapping when a name has 77 characters or more;
  // such a name is not cut.
  out.append(used < 77 ? 77 - used : 0, ' ');
  out += '\xBA';
  EndLine(out);
  out += '\xC8';
  out.append(77, '\xCD');
  out += '\xBC';
  EndLine(out);
  EndLine(out);
  return out;
}

std::string PackedDateText(std::uint32_t packed) {
  const unsigned date = packed >> 16;
  char text[40];
  // 0x5A94 gives month 4, day 20 and year 45 + 1980, so 04-20-25.
  std::snprintf(text, sizeof text, "%02u-%02u-%02u", (date >> 5) & 0x0F, date & 0x1F,
                ((date >> 9) + 1980) % 100);
  return text;
}

std::uint32_t PackedDate(int year, int month, int day) {
  // 12-31-1994 becomes 14 << 9 | 12 << 5 | 31 = 0x1D9F, returned as 0x1D9F0000.
  const std::uint32_t date =
      static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day) & 0xFFFF;
  return date << 16;
}

std::string NewFilesEntry(std::string_view fileName, std::uint32_t size,
                          std::uint32_t packedFileDate, std::string_view description) {
  std::string out = PadRight(fileName, 12) + BlankPadNumber(size, 9);
  out += "  ";
  out += PackedDateText(packedFileDate);
  out += "  ";
  // lineOpen: something was written on the current line; a continuation line gets its indent
  // only when a character goes onto it.
  bool lineOpen = true;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < description.size() && i < kDescriptionReadLimit; ++i) {
    const char c = description[i];
    if (c == '\0') break;
    // Skipped before copied is raised, so dropped bytes take no room in the line width.
    if (c == '\n' || c == '\x1A') continue;
    if (c == '\r') {
      EndLine(out);
      lineOpen = false;
      copied = 0;
      continue;
    }
    if (!lineOpen) {
      out.append(kDescriptionIndent, ' ');
      lineOpen = true;
    }
    out += c;
    if (++copied == kDescriptionLineWidth) {
      EndLine(out);
      lineOpen = false;
      copied = 0;
    }
  }
  // lineOpen starts true, so an empty description still gets its line end.
  if (lineOpen) EndLine(out);
  return out;
}

}  // namespace kivo
