/*
 * Writes network addresses as text and reads them back. ParseNetmailAddress cuts the first word of
 * a subject at its separators, has ParseWholeNumber convert the four parts, and stores the address
 * only after each part has passed its range check.
 */
#include "msgbase/net_address.h"

#include <algorithm>

namespace kivo {

std::string FormatAddress(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                          std::uint16_t point) {
  // Only the low 8 bits of the zone are shown: 0x102 prints as 2.
  std::string text =
      std::to_string(zone & 0xFF) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) text += "." + std::to_string(point);
  return text;
}

bool ParseWholeNumber(std::string_view text, long& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int radix = 10;
  if (i < text.size() && text[i] == '$') {
    radix = 16;
    ++i;
  }
  // Nothing is left after the blanks, sign or "$", so "", "-" and "$" all fail here.
  if (i == text.size()) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    v = v * radix + digit;
    // Testing after each digit stops a long number early. The limit applies before the sign, so
    // -2147483648 is refused as well.
    if (v > 0x7FFFFFFFL) return false;
  }
  value = negative ? -v : v;
  return true;
}

bool ParseNetmailAddress(std::string_view subject, NetAddress& address) {
  std::string word(subject.substr(0, subject.find(' ')));
  std::replace(word.begin(), word.end(), '\\', '/');
  if (word.empty() || word[0] != '@') return false;
  std::string_view w(word);
  std::size_t colon = w.find(':');
  std::size_t slash = w.find('/');
  std::size_t dot = w.find('.');
  // A missing ":" or "/" leaves an empty part, which does not convert.
  std::string_view zone =
      colon == std::string_view::npos ? std::string_view() : w.substr(1, colon - 1);
  // Point starts as "0" so that an address without one converts; the other parts start empty and
  // fail unless found.
  std::string_view net, node, point = "0";
  if (colon != std::string_view::npos && slash != std::string_view::npos && slash > colon) {
    net = w.substr(colon + 1, slash - colon - 1);
  }
  if (slash != std::string_view::npos) {
    if (dot != std::string_view::npos && dot > slash) {
      node = w.substr(slash + 1, dot - slash - 1);
      point = w.substr(dot + 1);
    } else if (dot != std::string_view::npos) {
      // A dot before the slash, as in "@2.5:250/10", cannot introduce a point.
      return false;
    } else {
      node = w.substr(slash + 1);
    }
  }
  long z, n, d, p;
  if (!ParseWholeNumber(zone, z) || !ParseWholeNumber(net, n) || !ParseWholeNumber(node, d) ||
      !ParseWholeNumber(point, p)) {
    return false;
  }
  // Signs are accepted by the conversion, so negatives must be caught here before the casts wrap
  // them.
  if (z < 0 || z > 0xFF || n < 0 || n > 0xFFFF || d < 0 || d > 0xFFFF || p < 0 || p > 0xFFFF) {
    return false;
  }
  address = {static_cast<std::uint8_t>(z), static_cast<std::uint16_t>(n),
             static_cast<std::uint16_t>(d), static_cast<std::uint16_t>(p)};
  return true;
}

}  // namespace kivo
