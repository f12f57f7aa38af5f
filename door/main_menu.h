// The main menu: the one-key menu a caller works from when the door runs without the download
// or upload mode. The menu itself is the -MAIN screen of the screen library; around it the
// status line, the minutes left, the key table, the yes/no screens that switch the caller's
// packet options, the protocol and archiver choice, the help file, logoff and quit.
//
//   A archiver        B bulletins (-BULL)   C conference selection   D download
//   E numbered extension (-NUMBER)          F new files (-FILES)     G logoff
//   H help (MAINMENU.HLP)                   I indexes (-INDEX)       K keywords
//   L limits          M modify pointers     N news (-NEWS)           P protocol
//   Q quit            S short lists (-SHORT)                         T global personal (-PERSON)
//   U upload          V current settings
//
// The options change the caller's record in memory; it is written to USERS.DAT at the end of
// the call.
#pragma once

#include <functional>
#include <string_view>

namespace kivo {

struct DoorContext;

using DoorFlow = std::function<void(DoorContext&)>;

// ClearScreen, the named screen, then keys until Y (true) or N (false), either case; Enter and
// every other key are passed over. Nothing is echoed.
bool AskYesNoScreen(DoorContext& door, std::string_view screen);

// Runs until the caller presses Q: then " <square> Returning to <systemName>..." and back to the
// caller, which ends the call. D and U run door.downloadFlow and door.uploadFlow (an empty slot
// says the function is not available); G runs logoff, the caller's own logoff, which ends the
// call. After A to F (F only when the sysop allows the new-files scan), H, I, K to N, P and S
// to V the menu is drawn again; a key outside the table neither acts nor redraws it.
void MainMenu(DoorContext& door, const DoorFlow& logoff);

}  // namespace kivo
