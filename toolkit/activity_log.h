// The door's activity log: one line per event, appended with one open-write-close so that the
// nodes of a board can share a log file. Where it goes and what it lets through is tk.log.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

struct Toolkit;

// Level C, R or E (any case). E lines are written only at log level E, R lines at R or E (an
// upper-case setting), every other level always. The line is a header, a blank and the text:
//   short: "> HH:MM:SS " (two blanks before the text)
//   long:  "> DD-Mon HH:MM:SS QDnn" (node, one blank before the text)
void LogLine(Toolkit& tk, char level, std::string_view text);

// The header of a line written now (without the blank before the text).
std::string LogHeader(Toolkit& tk);

}  // namespace kivo
