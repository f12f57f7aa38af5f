// The packet's control files: DOOR.ID (what this door is and which control messages it takes)
// and CONTROL.DAT (the board, the caller, the packet and the list of conferences), both text
// files with CR LF line ends; and the names of the extra files (NEWS, WELCOME, GOODBYE and
// BLT1-1 ... BLT1-20).
//
// CONTROL.DAT, line by line:
//   1 board name            2 blank              3 board telephone
//   4 sysop ", Sysop"        5 "00000," packet id  6 MM-DD-YYYY,HH:MM:00
//   7 caller's name, upper   8 blank              9 "0"
//  10 messages packed       11 conferences listed minus one ("-1" for none)
//  12 ... number and 13-character name of each listed conference (the full area name in a
//         QWKE packet)
//  last three: WELCOME, NEWS, GOODBYE
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/platform/clock.h"

namespace kivo {

// With qwke, DOOR.ID names the extension's control files as well.
std::string DoorIdText(bool qwke = false);

struct ListedConference {
  std::uint16_t number = 0;
  std::string name;  // already styled to 13 characters
};

struct ControlDatInfo {
  std::string bbsName;
  std::string bbsPhone;
  std::string sysop;
  std::string bbsId;
  LocalTime now;
  std::string userName;
  std::uint32_t packed = 0;
  std::vector<ListedConference> conferences;
};

std::string ControlDatText(const ControlDatInfo& info);

// Whether a readable area is listed: always, or with short lists only when the caller selected
// it or the packet holds a message of it.
bool ListsConference(bool shortLists, std::uint8_t areaSelection, bool packedInPacket);

// "BLT1-" and n (1 to 20).
std::string BulletinFileName(int n);

}  // namespace kivo
