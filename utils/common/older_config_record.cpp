/*
 * Converts the door's configuration between the older record and the current one, in memory only.
 * Two tables drive both directions: TextCopies() for texts, whose capacities may differ, and
 * kByteCopies for runs of bytes that have the same size on both sides. EncodeOlderConfig encodes
 * the configuration as a current record and copies from there to the older places;
 * ConvertOlderConfig copies the other way. A table entry therefore serves both directions, and
 * what no entry names stays 0 unless the conversion sets it itself.
 */
#include "utils/common/older_config_record.h"

#include <cstring>
#include <vector>

#include "toolkit/bytes.h"

namespace kivo {
namespace {

namespace dc = doorcfg;
namespace oc = oldcfg;

// A text field: where it lies in the older record and in the current one, and its capacities.
struct TextCopy {
  // Used only in the error text of EncodeOlderConfig.
  std::string name;
  // Offsets point at the length byte; capacities count characters without it, so a field takes
  // capacity + 1 bytes.
  std::size_t older, olderCap, current, currentCap;
};

// Bytes copied as they stand (flags, numbers, characters).
struct ByteCopy {
  std::size_t older, current, size;
};

std::vector<TextCopy> TextCopies() {
  std::vector<TextCopy> t = {
      {"bbsId", oc::kBbsId, dc::kBbsIdLength, dc::kBbsId, dc::kBbsIdLength},
      {"bbsPhone", oc::kBbsPhone, dc::kBbsPhoneLength, dc::kBbsPhone, dc::kBbsPhoneLength},
      {"localUploadDir", oc::kLocalUploadDir, oc::kPathLength, dc::kLocalUploadDir,
       dc::kPathLength},
      {"localDownloadDir", oc::kLocalDownloadDir, oc::kPathLength, dc::kLocalDownloadDir,
       dc::kPathLength},
      {"newsFile", oc::kNewsFile, oc::kPathLength, dc::kNewsFile, dc::kPathLength},
      {"welcomeFile", oc::kWelcomeFile, oc::kPathLength, dc::kWelcomeFile, dc::kPathLength},
      {"goodbyeFile", oc::kGoodbyeFile, oc::kPathLength, dc::kGoodbyeFile, dc::kPathLength},
      {"logFile", oc::kLogFile, oc::kPathLength, dc::kLogFile, dc::kPathLength},
  };
  // The capacities are left out here because the four groups share them: kCommandLength of the
  // respective layout.
  const struct {
    const char* name;
    std::size_t older, current;
  } commands[] = {{"packCommands", oc::kPackCommands, dc::kPackCommands},
                  {"unpackCommands", oc::kUnpackCommands, dc::kUnpackCommands},
                  {"sendCommands", oc::kSendCommands, dc::kSendCommands},
                  {"receiveCommands", oc::kReceiveCommands, dc::kReceiveCommands}};
  for (const auto& c : commands) {
    for (std::size_t i = 0; i < dc::kCommandCount; ++i) {
      // Names count from 1 while offsets count from 0: packCommands[3] has i = 2 and lies at 118 +
      // 2 * 61 = 240 in the older record.
      t.push_back({std::string(c.name) + "[" + std::to_string(i + 1) + "]",
                   c.older + i * (oc::kCommandLength + 1), oc::kCommandLength,
                   c.current + i * (dc::kCommandLength + 1), dc::kCommandLength});
    }
  }
  for (std::size_t i = 0; i < dc::kBulletinCount; ++i) {
    t.push_back({"bulletinFiles[" + std::to_string(i + 1) + "]",
                 oc::kBulletinFiles + i * (oc::kPathLength + 1), oc::kPathLength,
                 dc::kBulletinFiles + i * (dc::kPathLength + 1), dc::kPathLength});
  }
  return t;
}

// Numbers can be copied raw because both records store them in the same byte order.
// packetCapBySpeed goes as one run of 8 * 2 = 16 bytes.
constexpr ByteCopy kByteCopies[] = {
    {oc::kNetmailKillSent, dc::kNetmailKillSent, 1},
    {oc::kDupCheck, dc::kDupCheck, 1},
    {oc::kDupIncludeHeader, dc::kDupIncludeHeader, 1},
    {oc::kPackWelcomeGoodbye, dc::kPackWelcomeGoodbye, 1},
    {oc::kPacketCapBySpeed, dc::kPacketCapBySpeed, dc::kSpeedClasses * 2},
    {oc::kConferenceCap, dc::kConferenceCap, 2},
    {oc::kLogLevel, dc::kLogLevel, 1},
    {oc::kDupLimit, dc::kDupLimit, 2},
    {oc::kShowTitleScreen, dc::kShowTitleScreen, 1},
    {oc::kControlNameStyle, dc::kControlNameStyle, 1},
};

}  // namespace

// The first text in table order that is too long ends the work and sets error; on success error is
// left as it was.
std::optional<OlderConfigBytes> EncodeOlderConfig(const DoorConfig& config, std::string& error) {
  const DoorConfigBytes current = EncodeDoorConfig(config);
  OlderConfigBytes older{};
  for (const TextCopy& t : TextCopies()) {
    // The length byte as the current record holds it: a text is never cut on the way back.
    if (current[t.current] > t.olderCap) {
      error = t.name + ": " + std::to_string(current[t.current]) +
              " characters, the older layout holds " + std::to_string(t.olderCap);
      return std::nullopt;
    }
    PutText(older.data(), t.older, t.olderCap, GetText(current.data(), t.current, t.currentCap));
  }
  // One size applies to both sides, so nothing here can be too long and no check is needed.
  for (const ByteCopy& b : kByteCopies) {
    std::memcpy(older.data() + b.older, current.data() + b.current, b.size);
  }
  return older;
}

// older must point at a whole older record, since the pointer carries no length and offsets up to
// 1938 are read. There is no failure result: an excessive length byte is limited, not reported.
DoorConfigBytes ConvertOlderConfig(const std::uint8_t* older) {
  DoorConfigBytes current{};
  // The tables have no entry for these three fields, so the copies below do not replace the values
  // set here.
  PutU16(current.data(), dc::kFormatLevel, 102);
  PutU32(current.data(), dc::kConversionMarker, kConversionMarkerValue);
  PutFlag(current.data(), dc::kNewFilesAllowed, true);
  // GetText trusts at most the older capacity, whatever the length byte claims: the bytes of
  // the next field never come along.
  for (const TextCopy& t : TextCopies()) {
    PutText(current.data(), t.current, t.currentCap, GetText(older, t.older, t.olderCap));
  }
  for (const ByteCopy& b : kByteCopies) {
    std::memcpy(current.data() + b.current, older + b.older, b.size);
  }
  return current;
}

}  // namespace kivo
