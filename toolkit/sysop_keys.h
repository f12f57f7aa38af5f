// Sysop keys on the local keyboard: hang-up, shell, chat, and the caller's minutes.
#pragma once

#include <cstdint>

#include "toolkit/toolkit.h"

namespace kivo {

// PC scan codes of the extended keys the door acts on.
namespace scancode {
inline constexpr std::uint8_t kAltH = 0x23;
inline constexpr std::uint8_t kAltJ = 0x24;
inline constexpr std::uint8_t kAltC = 0x2E;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kDown = 0x50;
}  // namespace scancode

// Carries out the extended local key with this scan code (hang-up, shell, chat, minutes);
// other scan codes are ignored.
void CarryOutSysopKey(Toolkit& tk, std::uint8_t scanCode);

// The split-colour chat between sysop (yellow) and caller (light cyan), until the sysop presses
// Escape; the caller's screen is rebuilt from the saved local screen afterwards, and the time
// in the chat is not charged.
void SysopChat(Toolkit& tk);

}  // namespace kivo
