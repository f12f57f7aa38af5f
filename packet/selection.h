// Which messages of an area go into the caller's packet: the area's selection byte decides the
// kind of mail (personal, general, all), the caller's flags and keyword, filter and twit lists
// add or refuse messages, and the packet and conference limits stop the selection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_user.h"
#include "msgbase/text_buffer.h"
#include "packet/scan_counters.h"

namespace kivo {

// Selection bits as the scans use them.
namespace scanbits {
inline constexpr std::uint8_t kGeneral = 0x01;   // to the caller and to "ALL"
inline constexpr std::uint8_t kPersonal = 0x02;  // to the caller only
inline constexpr std::uint8_t kAll = 0x04;       // every message
inline constexpr std::uint8_t kOwn = 0x08;       // also written by the caller
inline constexpr std::uint8_t kKeywords = 0x10;  // apply the keywords
inline constexpr std::uint8_t kFilters = 0x20;   // apply the filters
inline constexpr std::uint8_t kNetworkFeed =
    0x40;  // every message but the caller's own coming back
}  // namespace scanbits

// The caller as the scans see them.
struct ScanCaller {
  const DoorUser* user = nullptr;  // flags, lists, serial
  std::string upperName;           // drop-file name, upper-cased, at most 35
  std::string upperAlias;          // drop-file alias, upper-cased, at most 35
  std::uint16_t packetLimit = 0;
  std::uint16_t conferenceLimit = 0;
};

// Under the limits: ignoreLimits on, or the packet's packed total below the packet limit and the
// area's packed count below the conference limit.
bool UnderLimits(const ScanCaller& caller, const ScanCounters& counters);

// The name is the caller's upper-cased name or alias, character for character. An empty name
// (a message without a receiver) is nobody's.
bool IsCaller(const ScanCaller& caller, std::string_view name);
// The sender is one of the caller's non-empty twit names.
bool IsTwit(const ScanCaller& caller, std::string_view sender);

// The first non-empty entry (1 to 15, in order) that occurs in the subject, sender or receiver,
// or anywhere in the first textLength bytes of the message text (ignoring letter case there),
// makes a match.
bool MatchesWordList(const std::array<std::string, userfile::kListEntries>& list,
                     std::string_view sender, std::string_view receiver, std::string_view subject,
                     const TextBuffer& text, std::size_t textLength);

struct Selection {
  bool selected = false;
  bool keywordCheck = false;
  bool personal = false;
};

// Counts the message as new, then decides by the selection byte and the caller's flags.
Selection SelectMessage(const ScanCaller& caller, ScanCounters& counters, std::string_view receiver,
                        std::string_view sender, std::uint8_t selection, bool isPrivate);

// Applies twits, filters and keywords to a message the selection took or wants checked against
// the keywords; counts filtered, keyword, personal and packed. True when the message is packed.
bool FilterMessage(const ScanCaller& caller, ScanCounters& counters, std::string_view sender,
                   std::string_view receiver, std::string_view subject, const Selection& selection,
                   std::uint8_t areaSelection, const TextBuffer& text, std::size_t textLength);

}  // namespace kivo
