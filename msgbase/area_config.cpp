/*
 * Works out which message and file groups a caller may enter, and gives access to the board's area
 * records by number or in sequence. OpenAreaConfiguration comes first: it builds the group table
 * from the caller's security and flags, opens the area file and scans it for the first netmail
 * area and a Hudson area. The file then stays open, and the readers share its one position, so a
 * read by number also moves the place where sequential reading goes on. CloseAreaFile ends the
 * use.
 */
#include "msgbase/area_config.h"

#include <algorithm>

#include "toolkit/toolkit.h"

namespace kivo {
namespace {

// One group file into the table: set or clear bit in entries 1 to 100.
void ApplyGroupFile(Toolkit& tk, const CallRecord& call, const std::string& path, std::uint8_t bit,
                    GroupTable& table) {
  SharedFile file;
  // Without the file the table keeps this bit as BuildGroupTable set it, so groups 1 to 100 stay
  // allowed.
  if (!OpenShared(tk, file, path, 'R', kGroupRecordSize)) return;
  GroupRecordBytes bytes{};
  GroupRecord group;
  for (int k = 1; k <= kMaxGroups; ++k) {
    if (file.ReadBlocks(bytes.data(), 1) != 1) break;
    DecodeGroupRecord(bytes, group);
    bool allowed =
        !group.name.empty() && MeetsSecurity(call, group.security, group.flags, group.notFlags);
    if (allowed) {
      table[k] = static_cast<std::uint8_t>(table[k] | bit);
    } else {
      // Clears this file's bit alone; the other group file's result shares the same byte.
      table[k] = static_cast<std::uint8_t>(table[k] & ~bit);
    }
  }
  file.Close();
}

}  // namespace

// All required bits must be present and no forbidden one: with required 0x05, a caller holding
// 0x04 fails, as 0x04 is not 0x05.
bool MeetsSecurity(const CallRecord& call, std::uint16_t level, const FlagSets& required,
                   const FlagSets& forbidden) {
  if (call.security < level) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint8_t have = call.userFlags[k];
    if ((have & required[k]) != required[k]) return false;
    if ((have & forbidden[k]) != 0) return false;
  }
  return true;
}

// A first group of 0 opens the area to everyone. A 0 in g2 to g4 grants nothing, because
// BuildGroupTable keeps entry 0 clear.
bool InAllowedGroup(const GroupTable& table, std::uint16_t g1, std::uint16_t g2, std::uint16_t g3,
                    std::uint16_t g4, std::uint8_t allGroups, std::uint8_t groupBit) {
  if (g1 == 0) return true;
  if (allGroups & 0x01) return true;
  for (std::uint16_t g : {g1, g2, g3, g4}) {
    // Group numbers beyond the table name no group the board defines.
    if (g <= kMaxGroups && (table[g] & groupBit) != 0) return true;
  }
  return false;
}

void BuildGroupTable(Toolkit& tk, std::string_view boardDir, GroupTable& table) {
  table.fill(0xFF);
  table[0] = 0;
  std::string dir(boardDir);
  ApplyGroupFile(tk, tk.call, dir + "MGROUPS.RA", kMessageGroupBit, table);
  ApplyGroupFile(tk, tk.call, dir + "FGROUPS.RA", kFileGroupBit, table);
  table[0] = 0;
}

bool OpenAreaConfiguration(Toolkit& tk, std::string_view boardDir, AreaConfig& areas) {
  BuildGroupTable(tk, boardDir, areas.groupTable);
  // Reset before the open, so that after a failure ReadAreaRecord refuses every number.
  areas.areaCount = 0;
  areas.firstNetmailArea = 0;
  areas.hasHudsonArea = false;
  if (!OpenShared(tk, areas.areaFile, std::string(boardDir) + "MESSAGES.RA", 'R',
                  kAreaRecordSize)) {
    return false;
  }
  areas.areaCount =
      static_cast<int>(std::min<std::uint64_t>(areas.areaFile.RecordCount(), kMaxAreas));

  // The first netmail area and the first Hudson area, read in runs of records until both are
  // known. A record beyond the 2000 areas is no area of the door's, so no reply can be sent
  // there.
  constexpr std::size_t kRun = 32;
  std::array<std::uint8_t, kRun * kAreaRecordSize> run{};
  areas.areaFile.SeekRecord(0);
  int number = 0;
  auto done = [&] { return areas.firstNetmailArea != 0 && areas.hasHudsonArea; };
  while (!done() && number < areas.areaCount) {
    const std::size_t got = areas.areaFile.ReadBlocks(run.data(), kRun);
    // The last run can reach past the area count: with 2000 areas the 63rd run starts at 1984 and
    // stops after 16 records.
    for (std::size_t i = 0; i < got && number < areas.areaCount && !done(); ++i) {
      ++number;
      const std::uint8_t* record = run.data() + i * kAreaRecordSize;
      if (areas.firstNetmailArea == 0 && record[area_layout::kAreaType] == kAreaNetmail) {
        areas.firstNetmailArea = number;
      }
      // An unused record (empty name) is no area of the board's.
      if (record[area_layout::kAreaName] != 0 &&
          (record[area_layout::kAreaAttribute] & kAreaJam) == 0) {
        areas.hasHudsonArea = true;
      }
    }
    if (got < kRun) break;
  }
  areas.areaFile.SeekRecord(0);
  return true;
}

// Areas count from 1, records from 0: area 1 is record 0.
bool ReadAreaRecord(AreaConfig& areas, int n, AreaRecord& area) {
  if (n < 1 || n > areas.areaCount || !areas.areaFile.IsOpen()) return false;
  AreaRecordBytes bytes{};
  areas.areaFile.SeekRecord(static_cast<std::uint64_t>(n - 1));
  areas.areaFile.ReadRecord(bytes.data());
  DecodeAreaRecord(bytes, area);
  return true;
}

void RewindAreaFile(AreaConfig& areas) {
  if (areas.areaFile.IsOpen()) areas.areaFile.SeekRecord(0);
}

bool ReadNextAreaRecord(AreaConfig& areas, AreaRecord& area) {
  if (!areas.areaFile.IsOpen()) return false;
  // Stops at the capped count even when the file holds more records.
  if (areas.areaFile.RecordPosition() >= static_cast<std::uint64_t>(areas.areaCount)) return false;
  AreaRecordBytes bytes{};
  if (areas.areaFile.ReadBlocks(bytes.data(), 1) != 1) return false;
  DecodeAreaRecord(bytes, area);
  return true;
}

void CloseAreaFile(AreaConfig& areas) {
  if (areas.areaFile.IsOpen()) areas.areaFile.Close();
}

}  // namespace kivo
