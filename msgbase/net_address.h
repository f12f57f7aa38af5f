// Network addresses written as text: zone ":" net "/" node, with "." point when the point is
// not 0. Zones are 8 bits, nets, nodes and points 16 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

struct NetAddress {
  std::uint8_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;

  bool operator==(const NetAddress&) const = default;
};

// zone (low 8 bits) ":" net "/" node, then "." point when the point is not 0; decimal.
std::string FormatAddress(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                          std::uint16_t point);
inline std::string FormatAddress(const NetAddress& a) {
  return FormatAddress(a.zone, a.net, a.node, a.point);
}

// The destination of a netmail subject: its first word, "@" zone ":" net "/" node with an
// optional "." point, "\" taken as "/". Each part is a number as a whole (leading blanks, a
// sign and "$" hexadecimal digits accepted) within the range of its field. False, address
// untouched, otherwise.
bool ParseNetmailAddress(std::string_view subject, NetAddress& address);

// A number as the board's tools read one: leading blanks, an optional sign, decimal digits or
// "$" and hexadecimal digits, and nothing after them. False when it does not convert whole.
bool ParseWholeNumber(std::string_view text, long& value);

}  // namespace kivo
