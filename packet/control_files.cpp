/*
 * Builds the packet's two text files whole in memory, leaving it to the caller to write them out.
 * Each line goes through AddLine, which supplies the CR LF, so text is passed without line ends.
 * The order of the calls is the file format: a line added, dropped or moved shifts all that
 * follow.
 */
#include "packet/control_files.h"

#include <cstdio>

#include "toolkit/text_utils.h"

namespace kivo {

namespace {

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

}  // namespace

std::string DoorIdText(bool qwke) {
  std::string out;
  for (const char* line :
       {"DOOR = KIVO", "VERSION = 1.6", "SYSTEM = REMOTEACCESS 2.x", "CONTROLNAME = KIVO",
        "CONTROLTYPE = ADD", "CONTROLTYPE = DROP", "CONTROLTYPE = RESET", "CONTROLTYPE = KEYWORD",
        "CONTROLTYPE = FILTER", "CONTROLTYPE = TWIT"}) {
    AddLine(out, line);
  }
  if (qwke) {
    AddLine(out, "CONTROLTYPE = TOREADER.EXT");
    AddLine(out, "CONTROLTYPE = TODOOR.EXT");
  }
  return out;
}

std::string ControlDatText(const ControlDatInfo& info) {
  std::string out;
  AddLine(out, info.bbsName);
  AddLine(out, " ");
  AddLine(out, info.bbsPhone);
  AddLine(out, info.sysop + ", Sysop");
  AddLine(out, "00000," + info.bbsId);
  char stamp[40];
  // Zero-padded, so 5 March 2026 at 9:07 gives 03-05-2026,09:07:00; the seconds are 00 whatever
  // the clock says.
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d,%02d:%02d:00", info.now.month, info.now.day,
                info.now.year, info.now.hour, info.now.minute);
  AddLine(out, stamp);
  AddLine(out, UpperCaseText(info.userName));
  AddLine(out, " ");
  AddLine(out, "0");
  AddLine(out, std::to_string(info.packed));
  // Made signed before the subtraction: an empty list gives -1, where the unsigned size would wrap
  // to a huge number.
  AddLine(out, std::to_string(static_cast<long>(info.conferences.size()) - 1));
  for (const auto& c : info.conferences) {
    AddLine(out, std::to_string(c.number));
    AddLine(out, c.name);
  }
  AddLine(out, "WELCOME");
  AddLine(out, "NEWS");
  AddLine(out, "GOODBYE");
  return out;
}

bool ListsConference(bool shortLists, std::uint8_t areaSelection, bool packedInPacket) {
  return !shortLists || areaSelection != 0 || packedInPacket;
}

std::string BulletinFileName(int n) {
  return "BLT1-" + std::to_string(n);
}

}  // namespace kivo
