// The board's configuration record CONFIG.RA (one record of 3150 bytes in the board's system
// directory). The door reads only these fields; the rest of the layout is the board's:
//
//   Offset  Size      Used as
//   995     61        messageBasePath   Text[60], the Hudson message base directory
//   1178    10 x 8    akas [0..9]       zone, net, node, point (16-bit each)
//   1258    31        systemName        Text[30]
//   1297    61        defaultOrigin     Text[60], the board-wide origin text
//   1374    36        boardSysopName    Text[35]
//   1547    1         log style         0 = the board's long log style
//   3089    61        fileBasePath      Text[60], the file database directory
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/door_config.h"

namespace kivo {

namespace configra {
inline constexpr std::size_t kRecordSize = 3150;

inline constexpr std::size_t kMessageBasePath = 995;
inline constexpr std::size_t kMessageBasePathLength = 60;
inline constexpr std::size_t kAkas = 1178;
inline constexpr std::size_t kAkaCount = 10;
inline constexpr std::size_t kAkaSize = 8;
inline constexpr std::size_t kSystemName = 1258;
inline constexpr std::size_t kSystemNameLength = 30;
inline constexpr std::size_t kDefaultOrigin = 1297;
inline constexpr std::size_t kDefaultOriginLength = 60;
inline constexpr std::size_t kSysopName = 1374;
inline constexpr std::size_t kSysopNameLength = 35;
inline constexpr std::size_t kLogStyle = 1547;
inline constexpr std::size_t kFileBasePath = 3089;
inline constexpr std::size_t kFileBasePathLength = 60;

static_assert(kAkas + kAkaCount * kAkaSize <= kSystemName);
static_assert(kDefaultOrigin + kDefaultOriginLength + 1 <= kSysopName);
static_assert(kFileBasePath + kFileBasePathLength + 1 <= kRecordSize);
}  // namespace configra

// The values the door takes from CONFIG.RA.
struct BoardConfig {
  std::string messageBasePath;  // <= 60
  std::array<Aka, configra::kAkaCount> akas{};
  std::string systemName;     // <= 30
  std::string defaultOrigin;  // <= 60
  std::string sysopName;      // <= 35
  bool longLogStyle = false;  // the board writes its log in the long style
  std::string fileBasePath;   // <= 60
};

BoardConfig DecodeConfigRa(const std::uint8_t* record);
// Writes these fields into a record of kRecordSize bytes; the board's other bytes are left as
// they are. Texts longer than their fields are cut.
void EncodeConfigRa(const BoardConfig& config, std::uint8_t* record);

}  // namespace kivo
