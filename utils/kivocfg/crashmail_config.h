// The configuration file of the crashmail tosser (crashmail.prefs), read for the board's areas:
// the AKA lines in order, the SYSOP line and the areas kept in JAM bases.
//
//   ; a comment
//   SYSOP "Sam Sysop"
//   AKA 2:280/1.0
//   NETMAIL "NETMAIL" 2:280/1.0 JAM "/var/spool/ftn/jam/netmail"
//   AREA "LINUX" 2:280/1.0 JAM "/var/spool/ftn/jam/linux"
//   LOCALAREA "CHAT" 2:280/1.0 JAM "/var/spool/ftn/jam/chat"
//
// A line is a keyword and its arguments, parted by blanks; an argument in double quotes may hold
// blanks. Every other keyword of crashmail's is read over; a line that starts with none is an
// error. The BAD area, the DEFAULT and DEFAULT_<group> templates and pass-through areas (no
// message base) are not the board's; areas kept in another kind of base are skipped with a note.
#pragma once

#include <string>
#include <vector>

#include "msgbase/net_address.h"

namespace kivo::cfgtool {

struct TosserArea {
  enum class Kind { kEcho, kNetmail, kLocal };
  int line = 0;  // of the AREA, NETMAIL or LOCALAREA line
  Kind kind = Kind::kEcho;
  std::string tag;
  NetAddress aka;
  std::string base;  // the JAM base: directory and base name, without extension
};

struct TosserConfig {
  std::string sysop;
  int sysopLine = 0;
  std::vector<NetAddress> akas;  // in the order of the AKA lines
  std::vector<TosserArea> areas;
  std::vector<std::string> notes;  // "line 12: ..." for every area skipped with a reason
};

// Reads the text of a crashmail configuration; false with "line N: what" on the first line that
// is not one of crashmail's, or an AKA, SYSOP or area line that does not read.
bool ReadCrashmailConfig(const std::string& text, TosserConfig& out, std::string& error);

}  // namespace kivo::cfgtool
