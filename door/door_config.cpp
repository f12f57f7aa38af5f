/*
 * Turns the fixed-layout KIVO.CFG record into DoorConfig and back, supplies the values of a new
 * configuration, and holds small lookups for speeds, names and command slots. Decoding keeps a
 * full copy of the record in image, and encoding starts from that copy, so bytes that belong to no
 * known field survive a round trip. Both directions list the fields by hand: a field added to one
 * must be added to the other, or changes to it are lost.
 */
#include "door/door_config.h"

#include <algorithm>
#include <string_view>

#include "toolkit/bytes.h"

namespace kivo {
namespace {

using namespace doorcfg;

// Text[cap]: the length and the characters; the positions behind them keep what the record
// held there.
void PutTextOver(std::uint8_t* r, std::size_t off, std::size_t cap, std::string_view s) {
  // A text longer than the field is cut without notice. The length sits in one byte, so cap must
  // not exceed 255.
  std::size_t len = std::min(s.size(), cap);
  r[off] = static_cast<std::uint8_t>(len);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len), r + off + 1);
}

// Entries lie back to back, each cap+1 bytes wide because of its length byte: with cap 60 they
// start at off, off+61 and off+122. N comes from the array, so the array's size must match the
// record's layout.
template <std::size_t N>
void GetTexts(const std::uint8_t* r, std::size_t off, std::size_t cap,
              std::array<std::string, N>& out) {
  for (std::size_t i = 0; i < N; ++i) out[i] = GetText(r, off + i * (cap + 1), cap);
}

template <std::size_t N>
void PutTexts(std::uint8_t* r, std::size_t off, std::size_t cap,
              const std::array<std::string, N>& in) {
  for (std::size_t i = 0; i < N; ++i) PutTextOver(r, off + i * (cap + 1), cap, in[i]);
}

}  // namespace

DoorConfig DecodeDoorConfig(const std::uint8_t* r) {
  DoorConfig c;
  std::copy(r, r + kRecordSize, c.image.begin());
  c.formatLevel = GetU16(r, kFormatLevel);
  c.conversionMarker = GetU32(r, kConversionMarker);
  c.bbsId = GetText(r, kBbsId, kBbsIdLength);
  c.bbsPhone = GetText(r, kBbsPhone, kBbsPhoneLength);
  c.netmailKillSent = GetFlag(r, kNetmailKillSent);
  c.dupCheck = GetFlag(r, kDupCheck);
  c.dupIncludeHeader = GetFlag(r, kDupIncludeHeader);
  c.newFilesAllowed = GetFlag(r, kNewFilesAllowed);
  c.showTitleScreen = GetFlag(r, kShowTitleScreen);
  c.packWelcomeGoodbye = GetFlag(r, kPackWelcomeGoodbye);
  GetTexts(r, kPackCommands, kCommandLength, c.packCommands);
  GetTexts(r, kUnpackCommands, kCommandLength, c.unpackCommands);
  GetTexts(r, kSendCommands, kCommandLength, c.sendCommands);
  GetTexts(r, kReceiveCommands, kCommandLength, c.receiveCommands);
  c.newsFile = GetText(r, kNewsFile, kPathLength);
  c.welcomeFile = GetText(r, kWelcomeFile, kPathLength);
  c.goodbyeFile = GetText(r, kGoodbyeFile, kPathLength);
  c.logFile = GetText(r, kLogFile, kPathLength);
  GetTexts(r, kBulletinFiles, kPathLength, c.bulletinFiles);
  c.localUploadDir = GetText(r, kLocalUploadDir, kPathLength);
  c.localDownloadDir = GetText(r, kLocalDownloadDir, kPathLength);
  for (std::size_t i = 0; i < kSpeedClasses; ++i)
    c.packetCapBySpeed[i] = GetU16(r, kPacketCapBySpeed + 2 * i);
  c.conferenceCap = GetU16(r, kConferenceCap);
  c.dupLimit = GetU16(r, kDupLimit);
  c.logLevel = static_cast<char>(r[kLogLevel]);
  c.controlNameStyle = r[kControlNameStyle];
  // The revision is kept as found. UpgradeConfiguration raises an old one later; until then the
  // fields it would set hold whatever the record's bytes say.
  c.configRevision = GetU16(r, kConfigRevision);
  c.controlNameOption = GetFlag(r, kControlNameOption);
  c.longLogStyle = GetFlag(r, kLongLogStyle);
  c.multitaskerSupport = GetFlag(r, kMultitaskerSupport);
  c.stripTearLine = GetFlag(r, kStripTearLine);
  c.stripReaderLines = GetFlag(r, kStripReaderLines);
  c.tagLinesOn = GetFlag(r, kTagLinesOn);
  c.tagFile = GetText(r, kTagFile, kPathLength);
  c.idleSliceLimit = r[kIdleSliceLimit];
  c.deleteLocalReply = GetFlag(r, kDeleteLocalReply);
  c.logSeparator = GetFlag(r, kLogSeparator);
  for (std::size_t i = 0; i < kAkaCount; ++i) c.akas[i] = GetAka(r, kAkas + i * kAkaSize);
  c.systemName = GetText(r, kSystemName, kSystemNameLength);
  c.boardSysopName = GetText(r, kBoardSysopName, kBoardSysopNameLength);
  // LoadConfiguration replaces these three paths, and akas above, so the values decoded here last
  // only until then.
  c.messageBasePath = GetText(r, kMessageBasePath, kPathLength);
  c.boardDir = GetText(r, kBoardDir, kPathLength);
  c.fileBasePath = GetText(r, kFileBasePath, kPathLength);
  return c;
}

// Works on the fields as they stand in c. After LoadConfiguration they hold expanded macros and
// full paths, and these would go into the record in place of the templates.
std::array<std::uint8_t, kRecordSize> EncodeDoorConfig(const DoorConfig& c) {
  std::array<std::uint8_t, kRecordSize> record = c.image;
  std::uint8_t* r = record.data();
  PutU16(r, kFormatLevel, c.formatLevel);
  PutU32(r, kConversionMarker, c.conversionMarker);
  PutTextOver(r, kBbsId, kBbsIdLength, c.bbsId);
  PutTextOver(r, kBbsPhone, kBbsPhoneLength, c.bbsPhone);
  PutFlag(r, kNetmailKillSent, c.netmailKillSent);
  PutFlag(r, kDupCheck, c.dupCheck);
  PutFlag(r, kDupIncludeHeader, c.dupIncludeHeader);
  PutFlag(r, kNewFilesAllowed, c.newFilesAllowed);
  PutFlag(r, kShowTitleScreen, c.showTitleScreen);
  PutFlag(r, kPackWelcomeGoodbye, c.packWelcomeGoodbye);
  PutTexts(r, kPackCommands, kCommandLength, c.packCommands);
  PutTexts(r, kUnpackCommands, kCommandLength, c.unpackCommands);
  PutTexts(r, kSendCommands, kCommandLength, c.sendCommands);
  PutTexts(r, kReceiveCommands, kCommandLength, c.receiveCommands);
  PutTextOver(r, kNewsFile, kPathLength, c.newsFile);
  PutTextOver(r, kWelcomeFile, kPathLength, c.welcomeFile);
  PutTextOver(r, kGoodbyeFile, kPathLength, c.goodbyeFile);
  PutTextOver(r, kLogFile, kPathLength, c.logFile);
  PutTexts(r, kBulletinFiles, kPathLength, c.bulletinFiles);
  PutTextOver(r, kLocalUploadDir, kPathLength, c.localUploadDir);
  PutTextOver(r, kLocalDownloadDir, kPathLength, c.localDownloadDir);
  for (std::size_t i = 0; i < kSpeedClasses; ++i)
    PutU16(r, kPacketCapBySpeed + 2 * i, c.packetCapBySpeed[i]);
  PutU16(r, kConferenceCap, c.conferenceCap);
  PutU16(r, kDupLimit, c.dupLimit);
  r[kLogLevel] = static_cast<std::uint8_t>(c.logLevel);
  r[kControlNameStyle] = c.controlNameStyle;
  PutU16(r, kConfigRevision, c.configRevision);
  PutFlag(r, kControlNameOption, c.controlNameOption);
  PutFlag(r, kLongLogStyle, c.longLogStyle);
  PutFlag(r, kMultitaskerSupport, c.multitaskerSupport);
  PutFlag(r, kStripTearLine, c.stripTearLine);
  PutFlag(r, kStripReaderLines, c.stripReaderLines);
  PutFlag(r, kTagLinesOn, c.tagLinesOn);
  PutTextOver(r, kTagFile, kPathLength, c.tagFile);
  r[kIdleSliceLimit] = c.idleSliceLimit;
  PutFlag(r, kDeleteLocalReply, c.deleteLocalReply);
  PutFlag(r, kLogSeparator, c.logSeparator);
  for (std::size_t i = 0; i < kAkaCount; ++i) PutAka(r, kAkas + i * kAkaSize, c.akas[i]);
  PutTextOver(r, kSystemName, kSystemNameLength, c.systemName);
  PutTextOver(r, kBoardSysopName, kBoardSysopNameLength, c.boardSysopName);
  PutTextOver(r, kMessageBasePath, kPathLength, c.messageBasePath);
  PutTextOver(r, kBoardDir, kPathLength, c.boardDir);
  PutTextOver(r, kFileBasePath, kPathLength, c.fileBasePath);
  return record;
}

DoorConfig NewDoorConfig() {
  DoorConfig c;
  c.formatLevel = 150;
  // The newest revision, so UpgradeConfiguration leaves a new configuration alone.
  c.configRevision = 2002;
  c.bbsId = "KIVO";
  c.bbsPhone = "000-000-0000";
  c.netmailKillSent = true;
  c.dupCheck = true;
  c.dupIncludeHeader = false;
  c.newFilesAllowed = true;
  c.showTitleScreen = true;
  c.packWelcomeGoodbye = false;
  // Every unpack template extracts into the current directory only: unzip and arj drop the
  // stored paths, lhasa refuses names that climb out of it.
  c.packCommands[slot::kArj] = "arj a -e -y *F *.*";
  c.packCommands[slot::kLzh] = "jlha cq *F *";
  c.packCommands[slot::kZip] = "zip -q -j -MM *F *";
  c.unpackCommands[slot::kArj] = "arj e -y *F";
  c.unpackCommands[slot::kLzh] = "lhasa xf *F";
  c.unpackCommands[slot::kZip] = "unzip -o -qq -j *F";
  c.sendCommands[slot::kXmodem] = "sx -k -q *F";
  c.sendCommands[slot::kYmodem] = "sb -q *F";
  c.sendCommands[slot::kZmodem] = "sz -b -q *F";
  c.receiveCommands[slot::kXmodem] = "rx -b -q *F";
  c.receiveCommands[slot::kYmodem] = "rb -q";
  c.receiveCommands[slot::kZmodem] = "rz -b -q";
  // These three names have no directory, so at load they land in the door's directory.
  c.logFile = "KIVO.LOG";
  c.localUploadDir = "LOCAL";
  c.localDownloadDir = "LOCAL";
  // In the order of the SpeedClass results 0 to 7: baud 0 gets 2000, while 14400 baud is class 4
  // and gets 800.
  c.packetCapBySpeed = {2000, 200, 400, 600, 800, 1000, 1500, 2000};
  c.conferenceCap = 500;
  c.dupLimit = 2000;
  c.logLevel = 'R';
  c.controlNameStyle = 0;
  c.controlNameOption = false;
  c.multitaskerSupport = true;
  c.stripTearLine = true;
  c.stripReaderLines = false;
  c.tagLinesOn = false;
  c.tagFile = "KIVO.TAG";
  c.idleSliceLimit = 20;
  c.deleteLocalReply = false;
  c.logSeparator = false;
  c.systemName = "Kivo BBS";
  c.boardSysopName = "Sysop";
  // Comes last, so that the image agrees with all fields set above and encoding again gives the
  // same bytes.
  c.image = EncodeDoorConfig(c);
  return c;
}

// Each bound is the lowest rate of the next class: 2400 itself is class 2, 9600 is class 3, and
// everything from 38400 up is 7. Baud 0 has a class of its own, apart from the slow rates.
std::uint8_t SpeedClass(std::uint32_t baud) {
  if (baud == 0) return 0;
  if (baud < 2400) return 1;
  if (baud < 9600) return 2;
  if (baud < 14400) return 3;
  if (baud < 19200) return 4;
  if (baud < 28800) return 5;
  if (baud < 38400) return 6;
  return 7;
}

// The name becomes part of file names and command lines, so a dot, slash, blank or redirection
// sign fails. The ranges are plain ASCII, and accented letters fail whatever the locale. MY-BBS_1
// has the full eight characters and passes; A.B does not.
bool IsPacketName(std::string_view name) {
  if (name.empty() || name.size() > kBbsIdLength) return false;
  for (char c : name) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
  }
  return true;
}

// Gives the index into packCommands and unpackCommands. Only capitals match, so z gives -1, and a
// caller must test for that before using the result as an index.
int ArchiverSlot(char letter) {
  switch (letter) {
    case 'A':
      return static_cast<int>(slot::kArj);
    case 'L':
      return static_cast<int>(slot::kLzh);
    case 'Z':
      return static_cast<int>(slot::kZip);
    default:
      return -1;
  }
}

// The same for sendCommands and receiveCommands. Z means Zmodem here but zip in ArchiverSlot, so
// the two kinds of letter must not be mixed.
int ProtocolSlot(char letter) {
  switch (letter) {
    case 'X':
      return static_cast<int>(slot::kXmodem);
    case 'Y':
      return static_cast<int>(slot::kYmodem);
    case 'Z':
      return static_cast<int>(slot::kZmodem);
    default:
      return -1;
  }
}

// Four 16-bit words in the order zone, net, node, point take eight bytes, the step between entries
// in an address table. PutAka must keep the same order.
Aka GetAka(const std::uint8_t* r, std::size_t off) {
  return Aka{GetU16(r, off), GetU16(r, off + 2), GetU16(r, off + 4), GetU16(r, off + 6)};
}

void PutAka(std::uint8_t* r, std::size_t off, const Aka& aka) {
  PutU16(r, off, aka.zone);
  PutU16(r, off + 2, aka.net);
  PutU16(r, off + 4, aka.node);
  PutU16(r, off + 6, aka.point);
}

}  // namespace kivo
