// The board's message areas for the call: the group table built from MGROUPS.RA and FGROUPS.RA,
// MESSAGES.RA held open as the area file, the number of areas and the first netmail area, and
// the security and group tests that decide what a caller may read and write.
//
// Area number n is record n of MESSAGES.RA (from 1). It is also the QWK conference number, the
// index of the caller's selection byte and, for Hudson areas, the Hudson board number. The door
// never writes any of these files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/area_record.h"
#include "toolkit/call_record.h"
#include "toolkit/shared_files.h"

namespace kivo {

struct Toolkit;

// The door keeps 2000 selection bytes and staged pointers per caller; areas beyond do not exist.
inline constexpr int kMaxAreas = 2000;
inline constexpr int kMaxGroups = 100;

// Entry k for group number k (0 to 100): bit 0 the caller may use message group k, bit 1 file
// group k. Entry 0 is always 0; a group without a record in its file keeps 0xFF.
using GroupTable = std::array<std::uint8_t, kMaxGroups + 1>;
inline constexpr std::uint8_t kMessageGroupBit = 0x01;
inline constexpr std::uint8_t kFileGroupBit = 0x02;

struct AreaConfig {
  GroupTable groupTable{};
  SharedFile areaFile;  // MESSAGES.RA, record size 224, open for the call
  int areaCount = 0;
  int firstNetmailArea = 0;
  // A used record (a name that is not empty) among the areas lives in the Hudson base. A board
  // whose areas are all JAM bases (a board of a FidoNet tosser) has no Hudson files at all, and
  // the door runs without them.
  bool hasHudsonArea = false;
};

// The caller's security is at least level, every bit of required set k is in the caller's flag
// byte k and no bit of forbidden set k is.
bool MeetsSecurity(const CallRecord& call, std::uint16_t level, const FlagSets& required,
                   const FlagSets& forbidden);

// True when g1 is 0 (no restriction), when groupBit is set in the entry of g1, g2, g3 or g4 (a 0
// among g2 to g4 grants nothing), or when bit 0 of allGroups is set.
bool InAllowedGroup(const GroupTable& table, std::uint16_t g1, std::uint16_t g2, std::uint16_t g3,
                    std::uint16_t g4, std::uint8_t allGroups, std::uint8_t groupBit);

// Fills the table from boardDir + "MGROUPS.RA" and boardDir + "FGROUPS.RA" for this caller. A
// missing or unreadable group file leaves its groups open to everybody.
void BuildGroupTable(Toolkit& tk, std::string_view boardDir, GroupTable& table);

// The work of LoadAreaConfiguration without its failure report: builds the group table, opens
// boardDir + "MESSAGES.RA", counts the areas (at most 2000), finds the first netmail area and
// whether any area is a Hudson one, and leaves the file at record 1. False when MESSAGES.RA cannot
// be opened.
bool OpenAreaConfiguration(Toolkit& tk, std::string_view boardDir, AreaConfig& areas);

// At start of the call: OpenAreaConfiguration, then logs the number of areas. When MESSAGES.RA
// cannot be opened the caller is told, the failure logged, and the call ends (never returns).
void LoadAreaConfiguration(Toolkit& tk, std::string_view boardDir, AreaConfig& areas);

// Positions the area file on record n (1 <= n <= areaCount) and reads it. False for a number
// outside the areas; a read error is a fatal I/O fault.
bool ReadAreaRecord(AreaConfig& areas, int n, AreaRecord& area);
// For walks over all areas in order: rewind to record 1, then read one record after another.
void RewindAreaFile(AreaConfig& areas);
bool ReadNextAreaRecord(AreaConfig& areas, AreaRecord& area);

void CloseAreaFile(AreaConfig& areas);

}  // namespace kivo
