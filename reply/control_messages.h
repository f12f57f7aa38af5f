// Control messages: replies addressed to the door itself ("KIVO", or "QMAIL" and "JC-QWK" for
// the readers of other doors) are commands that change the caller's own settings, never posted.
// The subject, upper-cased, is the command and its parameter:
//
//   ADD            select the conference for all messages (the network-area bit stays)
//   DROP           no longer select it (the network-area bit stays)
//   RESET [n]      set its last-read pointer back n messages (no digits: 60000, the start)
//   KEYWORD word   add a keyword; KEYWORD -word removes it; FILTER and TWIT likewise
//
// Anything else does nothing but show its row.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

struct DoorContext;

// The to field (trailing blanks removed) in upper case is KIVO, QMAIL or JC-QWK.
bool IsControlMessage(std::string_view to);

// Carries out the command of the raw 25-character subject for the conference and writes its
// row of the upload table.
void HandleControlMessage(DoorContext& door, long conference, std::string_view rawSubject);

// Shows the parameter, then adds it to the first empty entry (nothing when all are in use) or,
// for "-text", empties the first entry equal to text (case-sensitive). Entries are cut to
// entryLength.
void EditWordList(DoorContext& door, std::array<std::string, 15>& list, std::size_t entryLength,
                  std::string_view parameter);

}  // namespace kivo
