// The QWKE extension in a reply packet, taken whatever the caller's packet setting:
//
// - lines "To:", "From:" and "Subject:" (any letter case, each at most once, ended by 0xE3 or
//   CR) at the very top of a reply's text carry the full receiver, sender and subject that the
//   25-character header fields cut; they are taken out of the text, with one empty line after
//   them when there is one. A "Subject:" line of a reply whose header subject is a netmail
//   address ("@...") stays in the text, where the netmail subject line handling finds it.
// - TODOOR.EXT, a text file beside the .MSG file, changes the caller's areas: "AREA n a", "p" or
//   "g" joins area n for all, personal or general mail, "AREA n D" drops it. Other lines, and
//   lines about areas the caller cannot read, change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reply/reply_header.h"

namespace kivo {

struct DoorContext;

// Longest values the board's headers keep.
inline constexpr std::size_t kMostKludgeName = 35;
inline constexpr std::size_t kMostKludgeSubject = 72;

// Takes the kludge lines from the top of the size bytes of text into header (values cut to the
// board's fields, extendedFields set when a value was taken) and moves the rest of the text up,
// zero-filling the bytes freed at its end.
// Returns the number of bytes taken out.
std::size_t TakeQwkeKludges(std::uint8_t* text, std::size_t size, ReplyHeader& header);

struct AreaChange {
  long area = 0;
  char kind = 0;  // 'a', 'p' or 'g' (join), 'D' (drop)
};

// One line of TODOOR.EXT (without its end): the change it asks for, if it is one.
std::optional<AreaChange> ParseToDoorLine(std::string_view line);

// The AreaSelection byte after the change: a join sets the type (keeping the byte as it is when
// the area is already joined with that type), a drop clears the selection; the network-area bit
// stays either way.
std::uint8_t ChangedSelection(std::uint8_t selection, char kind);

// Reads TODOOR.EXT from the current directory, when the packet has one, and applies its lines
// to the caller's areas, each change with its row of the upload table and its log line.
void ApplyToDoorFile(DoorContext& door);

}  // namespace kivo
