// The caller of the message-base targets: a packet that takes everything and forgets it, and a
// caller with a name, an alias, a keyword, a filter and a twit, so that each scanned message
// goes through the whole selection and conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/door_user.h"
#include "packet/packing_scan.h"
#include "packet/selection.h"

namespace kivo::fuzz {

struct NullPacket : PacketOutput {
  std::size_t bytes = 0;
  void WriteMessageBytes(const std::uint8_t*, std::size_t size) override { bytes += size; }
  void WriteIndexRecord(std::string_view, const std::uint8_t*) override {}
};

// Selects every message, the caller's own too, with keywords and filters applied; the second
// pass of a target also as a network feed (the caller's own messages coming back are dropped).
inline constexpr std::uint8_t kScanEverything =
    areaselect::kAll | areaselect::kOwn | areaselect::kKeywords | areaselect::kFilters;
inline constexpr std::uint8_t kScanFeed = kScanEverything | scanbits::kNetworkFeed;

// The first pass packs plain QWK without control lines, the second QWKE with them.
inline void SetScanCaller(PackingScan& scan, DoorUser& user, TextBuffer& buffer, bool qwke) {
  user.userSerial = 7;
  user.keywords[0] = "LINUX";
  user.filters[0] = "SPAM";
  user.twits[0] = "TROLL";
  user.qwkePackets = qwke;
  user.keepKludges = qwke;
  scan.caller.user = &user;
  scan.caller.upperName = "JOHN CALLER";
  scan.caller.upperAlias = "JOHNNY";
  scan.caller.packetLimit = 2000;
  scan.caller.conferenceLimit = 2000;
  scan.messageBuffer = &buffer;
}

}  // namespace kivo::fuzz
