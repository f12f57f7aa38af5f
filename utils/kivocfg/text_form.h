// How kivocfg shows and takes the texts of KIVO.CFG. The record holds code page 437, as the
// board does; on a UTF-8 terminal (the locale's character set) the tool shows texts in UTF-8
// and takes them in UTF-8, elsewhere it passes the bytes as they are. Characters below 0x80
// are the same in both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::cfgtool {

// True when the locale of the environment (LC_ALL, LC_CTYPE, LANG) uses UTF-8.
bool LocaleIsUtf8();

// A CP437 text in UTF-8.
std::string Cp437TextToUtf8(std::string_view cp437);

// A UTF-8 text in CP437; an error naming the first character that CP437 cannot hold, or the
// first byte that is not UTF-8.
std::optional<std::string> Utf8TextToCp437(std::string_view utf8, std::string& cp437);

}  // namespace kivo::cfgtool
