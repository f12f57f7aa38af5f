/*
 * Walks FILES.RA in order and, for areas open to this caller, reads the file headers in runs,
 * picks the new ones and appends their entries to NEWFILES.DAT. The record's position is the area
 * number that names the HDR and TXT files, so skipped areas are still read and counted. A heading
 * is held back until its area has a first new file. The output is created before anything is
 * found, so a scan that is stopped or lists nothing has to close and delete it.
 */
#include <array>
#include <vector>

#include "door/door_context.h"
#include "msgbase/area_config.h"
#include "packet/new_files.h"
#include "packet/packet_files.h"
#include "toolkit/activity_log.h"
#include "toolkit/bytes.h"
#include "toolkit/console.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"

namespace kivo {

namespace {

// Header records fetched per read; a shorter run marks the end of the header file.
constexpr std::size_t kHeaderRun = 64;

FlagSets Flags(const std::uint8_t* p, std::size_t off) {
  return {p[off], p[off + 1], p[off + 2], p[off + 3]};
}

// The file area takes part in the scan for this caller.
bool AreaTakesPart(DoorContext& door, const std::uint8_t* r) {
  using namespace filesra;
  // An area without a name is passed over, yet its record still uses up an area number.
  if (r[kName] == 0) return false;
  if (!(r[kAttribute] & kInNewFilesScan) || (r[kAttribute] & kCdRom)) return false;
  if (!MeetsSecurity(door.tk.call, GetU16(r, kListSecurity), Flags(r, kListFlags),
                     Flags(r, kListNotFlags))) {
    return false;
  }
  if (!InAllowedGroup(door.areas.groupTable, GetU16(r, kGroup), GetU16(r, kAltGroups),
                      GetU16(r, kAltGroups + 2), GetU16(r, kAltGroups + 4), r[kAttribute2],
                      kFileGroupBit)) {
    return false;
  }
  return door.caller.callerAge >= r[kMinimumAge];
}

// Does not wait for input. A key other than S is taken and ignored.
bool StopRequested(DoorContext& door) {
  if (!KeyReady(door.tk)) return false;
  const std::uint8_t key = GetKey(door.tk);
  return key == 'S' || key == 's';
}

}  // namespace

std::int16_t NewFilesScan(DoorContext& door, const std::function<void()>& spin) {
  Toolkit& tk = door.tk;
  LogLine(tk, 'E', "Scanning for new files");
  SharedFile out;
  if (!OpenSharedText(tk, out, "NEWFILES.DAT", 'W')) return 0;
  SharedFile areas;
  if (!OpenShared(tk, areas, door.config.boardDir + "FILES.RA", 'R', filesra::kRecordSize)) {
    // A board without file areas: an empty list in the packet would only puzzle the reader.
    out.Close();
    DeleteFileChecked(tk, "NEWFILES.DAT");
    return 0;
  }
  const std::int32_t since = static_cast<std::int32_t>(door.caller.user.newFilesSince);
  std::int16_t count = 0;
  bool aborted = false;
  std::array<std::uint8_t, filesra::kRecordSize> area;
  std::vector<std::uint8_t> headers(kHeaderRun * fdbhdr::kRecordSize);
  std::vector<char> description(kDescriptionReadLimit);
  try {
    for (int n = 1; !aborted && areas.ReadBlocks(area.data(), 1) == 1; ++n) {
      if (AreaTakesPart(door, area.data())) {
        SharedFile hdr, txt;
        const std::string number = std::to_string(n);
        // An area is passed over when either file cannot be opened; the scan goes on with the next
        // one.
        if (OpenShared(tk, hdr, door.config.fileBasePath + "HDR\\FDB" + number + ".HDR", 'R',
                       fdbhdr::kRecordSize) &&
            OpenShared(tk, txt, door.config.fileBasePath + "TXT\\FDB" + number + ".TXT", 'R', 1)) {
          bool headingWritten = false;
          for (;;) {
            const std::size_t got = hdr.ReadBlocks(headers.data(), kHeaderRun);
            for (std::size_t i = 0; i < got; ++i) {
              const std::uint8_t* h = headers.data() + i * fdbhdr::kRecordSize;
              if (spin) spin();
              const std::int32_t uploaded = GetI32(h, fdbhdr::kUploadDate);
              // Strictly later: with since at 0x5A940000, an upload at that value is old and one
              // at 0x5A940001 is new. One set bit of the mask is enough to exclude a file.
              if (uploaded <= since || (h[fdbhdr::kAttribute] & fdbhdr::kExcluded)) continue;
              if (!headingWritten) {
                out.WriteText(NewFilesAreaHeading(
                    GetText(area.data(), filesra::kName, filesra::kNameLength)));
                headingWritten = true;
              }
              txt.SeekByte(GetU32(h, fdbhdr::kDescriptionOffset));
              // The length of a description is not stored, so this reads up to the limit and may
              // run into the texts behind it; NewFilesEntry stops at the NUL.
              const std::size_t length = txt.ReadBytes(description.data(), description.size());
              out.WriteText(NewFilesEntry(GetText(h, fdbhdr::kName, fdbhdr::kNameLength),
                                          GetU32(h, fdbhdr::kSize), GetU32(h, fdbhdr::kFileDate),
                                          std::string_view(description.data(), length)));
              // The counter stays at 32767 so that it cannot turn negative and look like the -1 of
              // a stopped scan; further files are still listed.
              if (count < INT16_MAX) ++count;
            }
            if (got < kHeaderRun) break;
          }
        }
      }
      // Asked once per area, so an S pressed within a long area takes effect after its last file.
      if (StopRequested(door)) aborted = true;
    }
  } catch (const IoFault& fault) {
    // FatalWriteError does not return; other faults go on to the code that called the scan.
    if (fault.code == faultcode::kWriteError) FatalWriteError(door);
    throw;
  }
  areas.Close();
  if (!out.Close()) FatalWriteError(door);
  if (aborted || count == 0) DeleteFileChecked(tk, "NEWFILES.DAT");
  if (aborted) {
    LogLine(tk, 'E', "File scan aborted");
    return -1;
  }
  LogLine(tk, 'E', std::to_string(count) + " new files found");
  return count;
}

}  // namespace kivo
