/*
 * Frames the message scan of a download: CreateMessageFile runs before it, WritePacketControlFiles
 * after it, both with the same PacketFiles and area map. The scan marks the areas it packed in
 * that map, and the marks later help decide which conferences CONTROL.DAT lists. MESSAGES.DAT is
 * completed and closed first, then the control files and the extra files follow. Failed writes to
 * MESSAGES.DAT and the text files end the call, while an extra file that cannot be copied is left
 * out.
 */
#include "packet/packet_files.h"

#include <vector>

#include "door/door_context.h"
#include "door/door_user.h"
#include "packet/control_files.h"
#include "packet/control_names.h"
#include "packet/network_area_map.h"
#include "packet/qwke_files.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"

namespace kivo {

namespace {

// An index into door.colours, not a colour value.
constexpr std::uint8_t kErrorColour = 4;

// Writes a whole text file; false when it cannot be created. A write that fails ends the call.
bool WriteTextFile(DoorContext& door, std::string_view name, std::string_view text) {
  SharedFile file;
  if (!OpenSharedText(door.tk, file, name, 'W')) return false;
  try {
    file.WriteText(text);
  } catch (const IoFault&) {
    // Does not return, so the code below runs only after a complete write.
    FatalWriteError(door);
  }
  if (!file.Close()) FatalWriteError(door);
  return true;
}

// Copies an extra file into the packet; a copy cut short (a full disk) is removed again.
void CopyExtraFile(DoorContext& door, std::string_view source, std::string_view name) {
  if (source.empty()) return;
  // A failed copy that left no target, as with a missing source, has nothing to delete.
  if (!CopyFileBlocks(door.tk, source, name) && FileExists(name)) {
    DeleteFileChecked(door.tk, name);
  }
}

}  // namespace

void FatalWriteError(DoorContext& door) {
  SetColour(door.tk, door.colours[kErrorColour]);
  PutLine(door.tk, " <!> Fatal write error, please inform the Sysop.");
  LogLine(door.tk, 'C', "<!> Fatal write error; disk full?");
  PauseSeconds(door.tk, 3);
  // Must not return: the function is [[noreturn]], and the code after its calls relies on that.
  EndCall(door.tk);
}

void CreateMessageFile(DoorContext& door, PacketFiles& files, PackedAreaMap& packedAreas) {
  // Set before Create so that the handler is in place for the first write. It holds a reference to
  // door, which must outlive its use by files.
  files.writeFailed = [&door] { FatalWriteError(door); };
  if (!files.Create("MESSAGES.DAT")) FatalWriteError(door);
  packedAreas.Clear();
}

void WritePacketControlFiles(DoorContext& door, PacketFiles& files,
                             const PackedAreaMap& packedAreas, std::uint32_t packedTotal) {
  const DoorUser& user = door.caller.user;
  const auto map =
      NetworkAreaMap(static_cast<std::uint16_t>(door.areas.areaCount), user.areaSelection);
  // The map has to follow the last message, so no message may be written after this point.
  files.WriteMessageBytes(map.data(), map.size());
  if (!files.Close()) FatalWriteError(door);

  const bool qwke = user.qwkePackets;
  WriteTextFile(door, "DOOR.ID", DoorIdText(qwke));

  ControlDatInfo info;
  info.bbsName = door.tk.call.bbsName;
  info.bbsPhone = door.config.bbsPhone;
  info.sysop = door.tk.call.sysop;
  info.bbsId = door.config.bbsId;
  info.now = door.tk.clock.Now();
  info.userName = door.tk.call.userName;
  info.packed = packedTotal;
  // Area records are read in sequence, so the file must stand at its first record for record n to
  // be area n. The loop reads before it skips an area, which keeps both in step.
  RewindAreaFile(door.areas);
  std::vector<ToReaderArea> toReader;
  AreaRecord area;
  for (int n = 1; n <= door.areas.areaCount && ReadNextAreaRecord(door.areas, area); ++n) {
    if (!CanReadArea(door, area)) continue;
    if (!ListsConference(user.shortLists, user.areaSelection[static_cast<std::size_t>(n)],
                         packedAreas.Test(static_cast<std::size_t>(n)))) {
      continue;
    }
    const auto number = static_cast<std::uint16_t>(n);
    // Without QWKE the name goes through the configured name style, and no TOREADER.EXT entry is
    // made; with QWKE the area name is passed on as it is.
    if (!qwke) {
      info.conferences.push_back(
          {number, ConferenceListName(area.areaName, door.config.controlNameStyle,
                                      door.config.controlNameOption)});
      continue;
    }
    info.conferences.push_back({number, area.areaName});
    ToReaderArea entry;
    entry.number = number;
    entry.selection = user.areaSelection[static_cast<std::size_t>(n)];
    // Either attribute bit is enough.
    entry.aliases = (area.areaAttribute & (kAreaAliases | kAreaForceHandle)) != 0;
    // For kinds other than 1 and 2 both flags stay false.
    entry.privateOnly = area.messageKinds == 1;
    entry.publicOnly = area.messageKinds == 2;
    entry.readOnly = !CanWriteArea(door, area);
    entry.echomail = area.areaType == kAreaEchomail;
    toReader.push_back(entry);
  }
  if (!WriteTextFile(door, "CONTROL.DAT", ControlDatText(info))) FatalWriteError(door);
  // Like DOOR.ID, left out when it cannot be created.
  if (qwke) WriteTextFile(door, "TOREADER.EXT", ToReaderExtText(toReader, door.tk.call.alias));

  // Extra files: copied when their source exists; a missing source or a failed copy leaves the
  // file out of the packet.
  if (user.collectNews) CopyExtraFile(door, door.config.newsFile, "NEWS");
  if (door.config.packWelcomeGoodbye) {
    CopyExtraFile(door, door.config.welcomeFile, "WELCOME");
    CopyExtraFile(door, door.config.goodbyeFile, "GOODBYE");
  }
  if (user.collectBulletins) {
    for (int n = 1; n <= static_cast<int>(door.config.bulletinFiles.size()); ++n) {
      // The number follows the position in the configured list: a missing second source leaves a
      // gap, and the third keeps number 3.
      CopyExtraFile(door, door.config.bulletinFiles[static_cast<std::size_t>(n - 1)],
                    BulletinFileName(n));
    }
  }
}

}  // namespace kivo
