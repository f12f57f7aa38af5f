/*
 * Cuts first, then changes only ASCII a to z; other bytes stay.
 */
#include "packet/scan_text.h"

namespace kivo {

void UpperCaseInto(std::string_view text, std::size_t max, std::string& out) {
  out.assign(text.substr(0, max));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
}

}  // namespace kivo
