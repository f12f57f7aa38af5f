/*
 * Builds the line setting string, a board's socket handle taking precedence over the configured
 * text.
 */
#include "toolkit/caller_line.h"

#include <cstdlib>

namespace kivo {

std::string CallerLineSetting(const CallRecord& call, std::string_view kivoLine) {
  if (call.lineHandle < 0) return std::string(kivoLine);
  // The colon is part of the match, so "telnetx" still gives plain "fd:N".
  const bool telnet = kivoLine == "telnet" || kivoLine.substr(0, 7) == "telnet:";
  return (telnet ? "telnet:fd:" : "fd:") + std::to_string(call.lineHandle);
}

std::string CallerLineSetting(const CallRecord& call) {
  const char* where = std::getenv("KIVO_LINE");
  return CallerLineSetting(call, where != nullptr ? where : "");
}

}  // namespace kivo
