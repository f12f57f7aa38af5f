// Keys of the door's one-key screens: taken upper-cased, or waited for until one of a set of
// keys arrives. Any other byte (control bytes, the parts of escape sequences, bytes of UTF-8
// characters) is passed over.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/console.h"
#include "toolkit/text_utils.h"

namespace kivo {

// The next key from either side, a-z upper-cased.
inline char GetUpperKey(Toolkit& tk) {
  return UpperCaseChar(static_cast<char>(GetKey(tk)));
}

// Keys (upper-cased) until one of allowed arrives; that key.
inline char WaitForKeyIn(Toolkit& tk, std::string_view allowed) {
  for (;;) {
    const char key = GetUpperKey(tk);
    if (key != '\0' && allowed.find(key) != std::string_view::npos) return key;
  }
}

}  // namespace kivo
