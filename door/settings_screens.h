// The caller's personal settings screens, reached from the main menu: V shows the current
// settings, L sets the packet and conference limits, M moves last-read pointers back, K edits
// the keyword, filter and twit lists and their three switches. Everything is changed in the
// caller's record in memory and saved at the end of the call; pointer moves are committed to
// the message bases at once.
#pragma once

#include <cstdint>
#include <string_view>

namespace kivo {

struct DoorContext;

// The current settings, until Enter or space.
void ShowSettings(DoorContext& door);

// The -LIMIT screen: L the packet limit, M the conference limit, D back; an empty answer goes
// straight back to the main menu.
void EditLimits(DoorContext& door);

// The limit a typed number chooses: its low 16 bits, and 0 taken as 60000 (which the caps then
// bring down). The number ends at the first character that is not a digit.
std::uint16_t LimitChoiceOf(std::string_view digits);

// The -MODIFY screen: A every selected area, C areas typed (after an optional list of the
// selected areas, 19 to a page), N back; then the number of messages to set the pointers back.
void ModifyPointers(DoorContext& door);

// The keyword, filter and twit editor: fifteen slots of each (A to O) and the switches
// 1 global keywords, 2 filter personal mail, 3 twit personal mail. In ANSI mode a change is
// written in place; in plain text the whole screen is drawn again.
void EditKeywords(DoorContext& door);

}  // namespace kivo
