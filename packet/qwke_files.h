// The QWKE extension of a mail packet, written for callers who have it switched on:
//
// - at the top of a message's text, the lines "From: ", "To: " and "Subject: " with the full
//   value of each field that is longer than the 25 characters of the header (only those, in that
//   order), then one empty line; lines ended by 0xE3 as the rest of the text;
// - TOREADER.EXT, a text file with CR LF line ends: "AREA n flags" for every conference that
//   CONTROL.DAT lists, then "ALIAS " and the caller's alias when there is one. The flags:
//
//     a, p or g   the area is selected for all, personal or general mail (none: not selected)
//     H           aliases may be used
//     P / O       private messages only / public messages only
//     R           the caller may not write there
//     E           echomail
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The lines for the fields longer than the header's, and the empty line after them; empty when
// every field fits.
std::string QwkeKludgeLines(std::string_view receiver, std::string_view sender,
                            std::string_view subject);

struct ToReaderArea {
  std::uint16_t number = 0;
  std::uint8_t selection = 0;  // the caller's AreaSelection byte
  bool aliases = false;
  bool privateOnly = false;
  bool publicOnly = false;
  bool readOnly = false;
  bool echomail = false;
};

std::string ToReaderFlags(const ToReaderArea& area);
std::string ToReaderExtText(const std::vector<ToReaderArea>& areas, std::string_view alias);

}  // namespace kivo
