// The reply packet: the .MSG file of an unpacked reply packet, its TODOOR.EXT, the duplicate
// database MESSAGES.DUP and the packet's HEADERS.DAT (none when empty), the four parts of the
// input, carried out as an upload does on a small board (Hudson and JAM areas, local, echomail
// and netmail, one read-only): the tag checked, each reply's header, HEADERS.DAT section and
// QWKE kludge lines read, control messages carried out, duplicates refused and the rest posted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/door_config.h"
#include "door/door_context.h"
#include "door/door_user.h"
#include "fuzz/fuzz_support.h"
#include "msgbase/area_config.h"
#include "msgbase/area_record.h"
#include "msgbase/hudson_base.h"
#include "reply/upload_flow.h"

using namespace kivo;

namespace {

std::string AreaFile(const std::string& dir) {
  std::vector<AreaRecord> areas;
  auto area = [&](const char* name, std::uint8_t type, std::uint8_t attribute,
                  const std::string& jam = "") {
    AreaRecord r;
    r.areaName = name;
    r.areaType = type;
    r.areaAttribute = attribute;
    r.jamBase = jam;
    r.readSecurity = 10;
    r.writeSecurity = 10;
    areas.push_back(r);
  };
  area("General", kAreaLocal, 0);
  area("Netmail", kAreaNetmail, 0);
  area("Linux", kAreaEchomail, kAreaEchoInfo | kAreaJam, dir + "jam/linux");
  area("Jam net", kAreaNetmail, kAreaJam, dir + "jam/net");
  area("Readonly", kAreaLocal, 0);
  area("Handles", kAreaLocal, kAreaForceHandle);
  area("Aliases", kAreaLocal, kAreaAliases);
  areas[1].akaIndex = 1;
  areas[4].messageKinds = 3;
  areas[6].netmailArea = 2;
  areas[2].originLine = "The Linux place";
  return EncodeAreaFile(areas);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  static const std::string areaFile = AreaFile(dir);
  const auto parts = fuzz::SplitParts(data, size, 4);
  fuzz::ClearPrivateDir();
  fuzz::WriteFile(dir + "MESSAGES.RA", areaFile);
  for (const char* name : {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS"})
    fuzz::WriteFile(dir + "msgbase/" + name, "");
  fuzz::WriteFile(dir + "msgbase/MSGINFO.BBS", std::string(406, '\0'));
  fuzz::WriteFile(dir + "msgbase/LASTREAD.BBS", std::string(400, '\0'));
  fuzz::WriteFile(dir + "jam/.keep", "");
  fuzz::WriteFile(dir + "work/KIVOSAMP.MSG", parts[0]);
  fuzz::WriteFile(dir + "work/TODOOR.EXT", parts[1]);
  fuzz::WriteFile(dir + "MESSAGES.DUP", parts[2]);
  if (!parts[3].empty()) fuzz::WriteFile(dir + "work/headers.dat", parts[3]);

  fuzz::FuzzToolkit f;
  Toolkit& tk = f.tk;
  tk.call.userName = "John Caller";
  tk.call.alias = "Johnny";
  tk.call.security = 100;
  tk.call.userRecord = 0;
  tk.settings.doorName = "KIVO 1.6";
  tk.log.path = dir + "KIVO.LOG";
  tk.log.level = 'E';
  DoorContext door(tk);
  DoorConfig& c = door.config;
  c = NewDoorConfig();
  c.bbsId = "KIVOSAMP";
  c.stripTearLine = true;
  c.tagLinesOn = false;
  c.dupCheck = true;
  c.messageBasePath = dir + "msgbase/";
  c.akas[0] = {2, 280, 1, 0};
  c.akas[1] = {2, 280, 1, 5};
  door.board.defaultOrigin = "Test board";
  door.homeDir = dir;
  door.caller.user = NewDoorUser("John Caller", 7, 0, 2026, 12, 20);
  door.caller.user.qwkePackets = true;
  door.caller.callerAge = 30;
  f.line.Type("                ");
  fuzz::RunGuarded([&] {
    if (!OpenAreaConfiguration(tk, dir, door.areas)) return;
    if (!OpenHudsonFiles(tk, dir + "msgbase/", door.hudson)) return;
    fuzz::InDirectory cwd(dir + "work");
    ProcessReplyPacket(door);
  });
  CloseHudsonBase(door.hudson);
  CloseAreaFile(door.areas);
  return 0;
}
