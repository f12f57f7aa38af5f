/*
 * Converts the tool's texts between code page 437 and UTF-8, one character at a time, and tells
 * whether the locale calls for it. Bytes below 0x80 pass through in both directions, and the rest
 * go through the tables of local_terminal.h. Going to CP437 can fail, so that direction returns an
 * error text, built with the two small formatting helpers.
 */
#include "utils/kivocfg/text_form.h"

#include <langinfo.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "toolkit/platform/local_terminal.h"

namespace kivo::cfgtool {
namespace {

std::string CodePointName(std::uint32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

std::string ByteName(unsigned char b) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", b);
  return buffer;
}

}  // namespace

// The locale is set from the environment just for the question and then put back to "C". The
// codeset is compared before that, because a later setlocale call may overwrite the string
// nl_langinfo returned.
bool LocaleIsUtf8() {
  if (!std::setlocale(LC_CTYPE, "")) return false;
  const char* codeset = ::nl_langinfo(CODESET);
  bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

std::string Cp437TextToUtf8(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      out += Cp437ToUtf8(b);
  }
  return out;
}

// An empty optional means success. On an error cp437 keeps what was converted before the offending
// character, so use it only after success.
std::optional<std::string> Utf8TextToCp437(std::string_view utf8, std::string& cp437) {
  cp437.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      cp437.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // The lead byte gives the length of the sequence: C2-DF two bytes, E0-EF three, F0-F4 four.
    // Continuation bytes and C0 or C1 get 0; F5 and above would fall into the three-byte case, so
    // the next line takes them out.
    std::size_t length = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (b >= 0xF5) length = 0;
    // A sequence cut off by the end of the text stops here, before the loop below could read past
    // it.
    if (length == 0 || i + length > utf8.size())
      return "byte " + ByteName(b) + " is not UTF-8 text";
    // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2 and the mask
    // 0x1F, which leaves 3; the loop then adds 0x29, giving 3 * 64 + 41 = 0xE9, U+00E9.
    std::uint32_t cp = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return "byte " + ByteName(b) + " is not UTF-8 text";
      cp = cp << 6 | (next & 0x3F);
    }
    if (cp < 0x80) return "byte " + ByteName(b) + " is not UTF-8 text";  // an overlong form
    int pc = UnicodeToCp437(cp);
    if (pc < 0) {
      return "\"" + std::string(utf8.substr(i, length)) + "\" (" + CodePointName(cp) +
             ") is not a character of code page 437";
    }
    cp437.push_back(static_cast<char>(pc));
    i += length;
  }
  return std::nullopt;
}

}  // namespace kivo::cfgtool
