// KIVO.CFG of the older 01.10 layout: one record of 2724 bytes, numbers little-endian, Text[n] a
// length byte and n character positions, flags one byte (0 off). The conversion program turns
// it into the current record (door/door_config.h); the field names are those of the current
// record the field goes to.
//
//   Offset  Size      Field
//   0       84        (not carried over)
//   84..87  1 each    netmailKillSent, dupCheck, dupIncludeHeader, packWelcomeGoodbye (flags)
//   88      9         bbsId                 Text[8]
//   97      21        bbsPhone              Text[20]
//   118     3 x 61    packCommands [1..3]   Text[60] each (Text[70] in the current record)
//   301     3 x 61    unpackCommands [1..3]
//   484     3 x 61    sendCommands [1..3]
//   667     3 x 61    receiveCommands [1..3]
//   850     41        localUploadDir        Text[40] (Text[60] in the current record)
//   891     41        localDownloadDir      Text[40]
//   932     8 x 2     packetCapBySpeed [0..7]
//   948     2         conferenceCap
//   950     20 x 41   bulletinFiles [1..20] Text[40] each
//   1770    41        newsFile              Text[40]
//   1811    41        welcomeFile           Text[40]
//   1852    41        goodbyeFile           Text[40]
//   1893    1         logLevel              character
//   1894    2         dupLimit
//   1896    41        logFile               Text[40]
//   1937    1         showTitleScreen       flag
//   1938    1         controlNameStyle
//   1939    785       (not carried over)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "door/door_config.h"

namespace kivo {

namespace oldcfg {
inline constexpr std::size_t kRecordSize = 2724;

inline constexpr std::size_t kNetmailKillSent = 84;
inline constexpr std::size_t kDupCheck = 85;
inline constexpr std::size_t kDupIncludeHeader = 86;
inline constexpr std::size_t kPackWelcomeGoodbye = 87;
inline constexpr std::size_t kBbsId = 88;
inline constexpr std::size_t kBbsPhone = 97;
inline constexpr std::size_t kCommandLength = 60;
inline constexpr std::size_t kPackCommands = 118;
inline constexpr std::size_t kUnpackCommands = 301;
inline constexpr std::size_t kSendCommands = 484;
inline constexpr std::size_t kReceiveCommands = 667;
inline constexpr std::size_t kPathLength = 40;
inline constexpr std::size_t kLocalUploadDir = 850;
inline constexpr std::size_t kLocalDownloadDir = 891;
inline constexpr std::size_t kPacketCapBySpeed = 932;
inline constexpr std::size_t kConferenceCap = 948;
inline constexpr std::size_t kBulletinFiles = 950;
inline constexpr std::size_t kNewsFile = 1770;
inline constexpr std::size_t kWelcomeFile = 1811;
inline constexpr std::size_t kGoodbyeFile = 1852;
inline constexpr std::size_t kLogLevel = 1893;
inline constexpr std::size_t kDupLimit = 1894;
inline constexpr std::size_t kLogFile = 1896;
inline constexpr std::size_t kShowTitleScreen = 1937;
inline constexpr std::size_t kControlNameStyle = 1938;
inline constexpr std::size_t kUnused1939 = 1939;
inline constexpr std::size_t kUnused1939Size = 785;

static_assert(kBbsPhone == kBbsId + doorcfg::kBbsIdLength + 1);
static_assert(kPackCommands == kBbsPhone + doorcfg::kBbsPhoneLength + 1);
static_assert(kUnpackCommands == kPackCommands + doorcfg::kCommandCount * (kCommandLength + 1));
static_assert(kSendCommands == kUnpackCommands + doorcfg::kCommandCount * (kCommandLength + 1));
static_assert(kReceiveCommands == kSendCommands + doorcfg::kCommandCount * (kCommandLength + 1));
static_assert(kLocalUploadDir == kReceiveCommands + doorcfg::kCommandCount * (kCommandLength + 1));
static_assert(kLocalDownloadDir == kLocalUploadDir + kPathLength + 1);
static_assert(kPacketCapBySpeed == kLocalDownloadDir + kPathLength + 1);
static_assert(kConferenceCap == kPacketCapBySpeed + doorcfg::kSpeedClasses * 2);
static_assert(kBulletinFiles == kConferenceCap + 2);
static_assert(kNewsFile == kBulletinFiles + doorcfg::kBulletinCount * (kPathLength + 1));
static_assert(kWelcomeFile == kNewsFile + kPathLength + 1);
static_assert(kGoodbyeFile == kWelcomeFile + kPathLength + 1);
static_assert(kLogLevel == kGoodbyeFile + kPathLength + 1);
static_assert(kLogFile == kDupLimit + 2);
static_assert(kShowTitleScreen == kLogFile + kPathLength + 1);
static_assert(kRecordSize == kUnused1939 + kUnused1939Size);
}  // namespace oldcfg

using OlderConfigBytes = std::array<std::uint8_t, oldcfg::kRecordSize>;
using DoorConfigBytes = std::array<std::uint8_t, doorcfg::kRecordSize>;

// The 32-bit value the conversion leaves in conversionMarker ("KVCN" in the file); nobody reads
// it.
inline constexpr std::uint32_t kConversionMarkerValue = 0x4E43564B;

// The older record that holds the carried-over fields of config, every other byte 0; nothing,
// with error naming the field, when a text is longer than its older field holds.
std::optional<OlderConfigBytes> EncodeOlderConfig(const DoorConfig& config, std::string& error);

// The current record of an older one: the carried-over fields copied (a text as its length and
// characters, never more characters than the older field holds), formatLevel 102,
// newFilesAllowed on, conversionMarker set, every other byte 0 (configRevision among them, so
// that the door upgrades the rest in memory).
DoorConfigBytes ConvertOlderConfig(const std::uint8_t* older);

}  // namespace kivo
