// The door's configuration: KIVO.CFG in the door's directory, one record of exactly 3417 bytes,
// numbers little-endian, Text[n] a length byte and n character positions, flags one byte (0 off):
//
//   Offset  Size      Field
//   0       2         formatLevel           102 after a conversion, 150 after an update
//   2       2         reserved
//   4       4         conversionMarker      written by the conversion program, read by nobody
//   8       82        reserved
//   90      9         bbsId                 Text[8], the QWK packet identifier
//   99      21        bbsPhone              Text[20]
//   120..125 1 each   netmailKillSent, dupCheck, dupIncludeHeader, newFilesAllowed,
//                     showTitleScreen, packWelcomeGoodbye (flags)
//   126     3 x 71    packCommands [1..3]   Text[70] each, archiver A (ARJ), L (LZH), Z (ZIP)
//   339     3 x 71    unpackCommands [1..3] same archiver order
//   552     3 x 71    sendCommands [1..3]   Text[70] each, protocol X, Y, Z
//   765     3 x 71    receiveCommands [1..3] same protocol order
//   978     61        newsFile              Text[60]
//   1039    61        welcomeFile           Text[60]
//   1100    61        goodbyeFile           Text[60]
//   1161    61        logFile               Text[60]
//   1222    20 x 61   bulletinFiles [1..20] Text[60] each, empty = none
//   2442    61        localUploadDir        Text[60]
//   2503    61        localDownloadDir      Text[60]
//   2564    8 x 2     packetCapBySpeed [0..7] most messages per packet, by SpeedClass
//   2580    2         conferenceCap         most messages per conference
//   2582    2         dupLimit              signatures kept by the maintenance program
//   2584    1         logLevel              character: E, R, anything else = C only
//   2585    1         controlNameStyle      1, 2, 4 or other
//   2586    2         configRevision        1994, 2001 or 2002; anything else is older
//   2588    1         controlNameOption     flag
//   2589    1         longLogStyle          replaced from CONFIG.RA at load
//   2590..2593 1 each multitaskerSupport, stripTearLine, stripReaderLines, tagLinesOn (flags)
//   2594    61        tagFile               Text[60]
//   2655    1         idleSliceLimit        unsigned 8-bit
//   2656    1         deleteLocalReply      flag
//   2657    1         logSeparator          flag
//   2658    429       reserved
//   3087    10 x 8    akas [0..9]           zone, net, node, point (16-bit each); from CONFIG.RA
//   3167    31        systemName            Text[30]
//   3198    36        boardSysopName        Text[35]
//   3234    61        messageBasePath       Text[60], from CONFIG.RA at load
//   3295    61        boardDir              Text[60], from the RA variable at load
//   3356    61        fileBasePath          Text[60], from CONFIG.RA at load
//
// Reserved bytes are kept as read (the record's image travels with the decoded fields), so a
// record written back carries whatever other programs stored there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

namespace doorcfg {
inline constexpr std::size_t kRecordSize = 3417;

inline constexpr std::size_t kFormatLevel = 0;
inline constexpr std::size_t kReserved2 = 2;
inline constexpr std::size_t kConversionMarker = 4;
inline constexpr std::size_t kReserved8 = 8;
inline constexpr std::size_t kReserved8Size = 82;
inline constexpr std::size_t kBbsId = 90;
inline constexpr std::size_t kBbsIdLength = 8;
inline constexpr std::size_t kBbsPhone = 99;
inline constexpr std::size_t kBbsPhoneLength = 20;
inline constexpr std::size_t kNetmailKillSent = 120;
inline constexpr std::size_t kDupCheck = 121;
inline constexpr std::size_t kDupIncludeHeader = 122;
inline constexpr std::size_t kNewFilesAllowed = 123;
inline constexpr std::size_t kShowTitleScreen = 124;
inline constexpr std::size_t kPackWelcomeGoodbye = 125;
inline constexpr std::size_t kCommandLength = 70;
inline constexpr std::size_t kCommandCount = 3;
inline constexpr std::size_t kPackCommands = 126;
inline constexpr std::size_t kUnpackCommands = 339;
inline constexpr std::size_t kSendCommands = 552;
inline constexpr std::size_t kReceiveCommands = 765;
inline constexpr std::size_t kPathLength = 60;
inline constexpr std::size_t kNewsFile = 978;
inline constexpr std::size_t kWelcomeFile = 1039;
inline constexpr std::size_t kGoodbyeFile = 1100;
inline constexpr std::size_t kLogFile = 1161;
inline constexpr std::size_t kBulletinFiles = 1222;
inline constexpr std::size_t kBulletinCount = 20;
inline constexpr std::size_t kLocalUploadDir = 2442;
inline constexpr std::size_t kLocalDownloadDir = 2503;
inline constexpr std::size_t kPacketCapBySpeed = 2564;
inline constexpr std::size_t kSpeedClasses = 8;
inline constexpr std::size_t kConferenceCap = 2580;
inline constexpr std::size_t kDupLimit = 2582;
inline constexpr std::size_t kLogLevel = 2584;
inline constexpr std::size_t kControlNameStyle = 2585;
inline constexpr std::size_t kConfigRevision = 2586;
inline constexpr std::size_t kControlNameOption = 2588;
inline constexpr std::size_t kLongLogStyle = 2589;
inline constexpr std::size_t kMultitaskerSupport = 2590;
inline constexpr std::size_t kStripTearLine = 2591;
inline constexpr std::size_t kStripReaderLines = 2592;
inline constexpr std::size_t kTagLinesOn = 2593;
inline constexpr std::size_t kTagFile = 2594;
inline constexpr std::size_t kIdleSliceLimit = 2655;
inline constexpr std::size_t kDeleteLocalReply = 2656;
inline constexpr std::size_t kLogSeparator = 2657;
inline constexpr std::size_t kReserved2658 = 2658;
inline constexpr std::size_t kReserved2658Size = 429;
inline constexpr std::size_t kAkas = 3087;
inline constexpr std::size_t kAkaCount = 10;
inline constexpr std::size_t kAkaSize = 8;
inline constexpr std::size_t kSystemName = 3167;
inline constexpr std::size_t kSystemNameLength = 30;
inline constexpr std::size_t kBoardSysopName = 3198;
inline constexpr std::size_t kBoardSysopNameLength = 35;
inline constexpr std::size_t kMessageBasePath = 3234;
inline constexpr std::size_t kBoardDir = 3295;
inline constexpr std::size_t kFileBasePath = 3356;

static_assert(kBbsId == kReserved8 + kReserved8Size);
static_assert(kBbsPhone == kBbsId + kBbsIdLength + 1);
static_assert(kNetmailKillSent == kBbsPhone + kBbsPhoneLength + 1);
static_assert(kUnpackCommands == kPackCommands + kCommandCount * (kCommandLength + 1));
static_assert(kSendCommands == kUnpackCommands + kCommandCount * (kCommandLength + 1));
static_assert(kReceiveCommands == kSendCommands + kCommandCount * (kCommandLength + 1));
static_assert(kNewsFile == kReceiveCommands + kCommandCount * (kCommandLength + 1));
static_assert(kWelcomeFile == kNewsFile + kPathLength + 1);
static_assert(kGoodbyeFile == kWelcomeFile + kPathLength + 1);
static_assert(kLogFile == kGoodbyeFile + kPathLength + 1);
static_assert(kBulletinFiles == kLogFile + kPathLength + 1);
static_assert(kLocalUploadDir == kBulletinFiles + kBulletinCount * (kPathLength + 1));
static_assert(kLocalDownloadDir == kLocalUploadDir + kPathLength + 1);
static_assert(kPacketCapBySpeed == kLocalDownloadDir + kPathLength + 1);
static_assert(kConferenceCap == kPacketCapBySpeed + kSpeedClasses * 2);
static_assert(kTagFile == kTagLinesOn + 1);
static_assert(kIdleSliceLimit == kTagFile + kPathLength + 1);
static_assert(kReserved2658 == kLogSeparator + 1);
static_assert(kAkas == kReserved2658 + kReserved2658Size);
static_assert(kSystemName == kAkas + kAkaCount * kAkaSize);
static_assert(kBoardSysopName == kSystemName + kSystemNameLength + 1);
static_assert(kMessageBasePath == kBoardSysopName + kBoardSysopNameLength + 1);
static_assert(kBoardDir == kMessageBasePath + kPathLength + 1);
static_assert(kFileBasePath == kBoardDir + kPathLength + 1);
static_assert(kRecordSize == kFileBasePath + kPathLength + 1);
}  // namespace doorcfg

// A network address of the board: zone:net/node.point.
struct Aka {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  bool operator==(const Aka&) const = default;
};

// An address as both record formats keep it: zone, net, node and point, 16 bits each, at off.
Aka GetAka(const std::uint8_t* record, std::size_t off);
void PutAka(std::uint8_t* record, std::size_t off, const Aka& aka);

// Archiver and protocol slots of the command arrays (0-based here; the file's tables count
// packCommands [1..3] and so on).
namespace slot {
inline constexpr std::size_t kArj = 0;     // archiver A
inline constexpr std::size_t kLzh = 1;     // archiver L
inline constexpr std::size_t kZip = 2;     // archiver Z
inline constexpr std::size_t kXmodem = 0;  // protocol X
inline constexpr std::size_t kYmodem = 1;  // protocol Y
inline constexpr std::size_t kZmodem = 2;  // protocol Z
}  // namespace slot

// The slot of a caller's archiver letter (A, L, Z) or protocol letter (X, Y, Z); -1 for any other.
int ArchiverSlot(char letter);
int ProtocolSlot(char letter);

// A packet identifier (bbsId, a caller's localName) names files and goes into command lines:
// it is 1 to 8 of the letters A to Z and a to z, the digits, - and _.
bool IsPacketName(std::string_view name);

struct DoorConfig {
  std::uint16_t formatLevel = 0;
  std::uint32_t conversionMarker = 0;
  std::string bbsId;     // <= 8
  std::string bbsPhone;  // <= 20
  bool netmailKillSent = false;
  bool dupCheck = false;
  bool dupIncludeHeader = false;
  bool newFilesAllowed = false;
  bool showTitleScreen = false;
  bool packWelcomeGoodbye = false;
  std::array<std::string, doorcfg::kCommandCount> packCommands;     // <= 70 each, A L Z
  std::array<std::string, doorcfg::kCommandCount> unpackCommands;   // <= 70 each, A L Z
  std::array<std::string, doorcfg::kCommandCount> sendCommands;     // <= 70 each, X Y Z
  std::array<std::string, doorcfg::kCommandCount> receiveCommands;  // <= 70 each, X Y Z
  std::string newsFile;                                             // <= 60
  std::string welcomeFile;                                          // <= 60
  std::string goodbyeFile;                                          // <= 60
  std::string logFile;                                              // <= 60
  std::array<std::string, doorcfg::kBulletinCount> bulletinFiles;   // <= 60 each
  std::string localUploadDir;                                       // <= 60
  std::string localDownloadDir;                                     // <= 60
  std::array<std::uint16_t, doorcfg::kSpeedClasses> packetCapBySpeed{};
  std::uint16_t conferenceCap = 0;
  std::uint16_t dupLimit = 0;
  char logLevel = 0;
  std::uint8_t controlNameStyle = 0;
  std::uint16_t configRevision = 0;
  bool controlNameOption = false;
  bool longLogStyle = false;
  bool multitaskerSupport = false;
  bool stripTearLine = false;
  bool stripReaderLines = false;
  bool tagLinesOn = false;
  std::string tagFile;  // <= 60
  std::uint8_t idleSliceLimit = 0;
  bool deleteLocalReply = false;
  bool logSeparator = false;
  std::array<Aka, doorcfg::kAkaCount> akas{};
  std::string systemName;       // <= 30
  std::string boardSysopName;   // <= 35
  std::string messageBasePath;  // <= 60
  std::string boardDir;         // <= 60
  std::string fileBasePath;     // <= 60

  // The record as read (reserved bytes, and what stands behind short texts); Encode starts
  // from it.
  std::array<std::uint8_t, doorcfg::kRecordSize> image{};
};

DoorConfig DecodeDoorConfig(const std::uint8_t* record);
// The 3417-byte record: the image with every field put over it (texts cut to their fields;
// the positions behind a text keep the image's bytes).
std::array<std::uint8_t, doorcfg::kRecordSize> EncodeDoorConfig(const DoorConfig& config);

// A configuration that works as it stands on a Debian system: revision 2002, format level 150,
// the zip/unzip, arj and jlha/lhasa archivers, the lrzsz protocols, log file KIVO.LOG.
DoorConfig NewDoorConfig();

// The SpeedClass of a connect rate: 0 local, 1 below 2400, 2 below 9600, 3 below 14400,
// 4 below 19200, 5 below 28800, 6 below 38400, 7 from 38400.
std::uint8_t SpeedClass(std::uint32_t baud);

}  // namespace kivo
