/*
 * Draws the -MAIN screen, reads one key at a time and carries out what the key stands for.
 * MainMenu holds two loops: the outer one draws, the inner one hands each key to Act, whose After
 * value decides whether to read on, draw again or leave. The option keys write the answer of
 * AskYesNoScreen straight into door.caller.user, while D and U go through RunFlow to the flows
 * stored in the door. Longer dialogues are left to the settings and conference screens.
 */
#include "door/main_menu.h"

#include <string>

#include "door/conference_selection.h"
#include "door/door_context.h"
#include "door/door_user.h"
#include "door/menu_keys.h"
#include "door/screen_helpers.h"
#include "door/settings_screens.h"
#include "door/show_screen.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/prompts.h"

namespace kivo {
namespace {

// What the menu does after a key.
enum class After { kReadKey, kRedraw, kQuit };

// The status text, idle check and carrier setting are assigned on each draw and not once at the
// start, so whatever a flow or screen left in them is replaced before the next key is read.
void DrawMenu(DoorContext& door) {
  Toolkit& tk = door.tk;
  tk.settings.statusText = " Scan\xF9Pack ";
  DrawStatusLine(tk);
  tk.settings.idleCheck = true;
  tk.settings.ignoreCarrierLoss = false;
  ShowScreen(door, "-MAIN");
  PutCentred(tk, " " + std::to_string(tk.call.minutesLeft) + " minutes remaining", 79);
}

// A flow this program was built without: said plainly, then back to the menu.
void NotAvailable(DoorContext& door, const std::string& what) {
  Toolkit& tk = door.tk;
  ClearScreen(tk);
  Colour(door, 3);
  PutLine(tk, "");
  PutLine(tk, "      Sorry, " + what + " is not available in this version.");
  LogLine(tk, 'C', "Not available: " + what);
  PutLine(tk, "");
  PressSpacePrompt(door);
}

// An empty std::function throws std::bad_function_call when it is called, so the slot is tested
// first.
void RunFlow(DoorContext& door, const DoorFlow& flow, const std::string& what) {
  if (flow) {
    flow(door);
  } else {
    NotAvailable(door, what);
  }
}

// Leaves the menu on the screen: the message stands for three seconds and its line is then
// cleared, which is why Act goes on reading keys afterwards without a redraw.
void NewFilesRefused(DoorContext& door) {
  Toolkit& tk = door.tk;
  Colour(door, 3);
  PutCentred(tk, "Sorry, but your Sysop has disabled this function", 78);
  PauseSeconds(tk, 3);
  ClearLine(tk);
}

void ReturnToBoard(DoorContext& door) {
  Toolkit& tk = door.tk;
  Colour(door, 15);
  ClearScreen(tk);
  DrainOutput(tk);
  PutLine(tk, "");
  PutLine(tk, " \xFE Returning to " + door.config.systemName + "...");
}

After Act(DoorContext& door, char key, const DoorFlow& logoff) {
  DoorUser& user = door.caller.user;
  switch (key) {
    case 'A':
      ChooseArchiver(door);
      break;
    case 'B':
      // The answer is stored as it is, not used to flip the flag: Y on an option that is already
      // on leaves it on.
      user.collectBulletins = AskYesNoScreen(door, "-BULL");
      break;
    case 'C':
      ConferenceSelection(door);
      break;
    case 'D':
      RunFlow(door, door.downloadFlow, "the download of mail");
      break;
    case 'E':
      user.numericExtension = AskYesNoScreen(door, "-NUMBER");
      break;
    case 'F':
      if (!door.config.newFilesAllowed) {
        NewFilesRefused(door);
        return After::kReadKey;
      }
      user.scanNewFiles = AskYesNoScreen(door, "-FILES");
      break;
    case 'G':
      // With an empty logoff, G does nothing and the menu waits for the next key.
      if (logoff) logoff(door);
      return After::kReadKey;
    case 'H':
      ClearScreen(door.tk);
      ShowTextFile(door.tk, door.homeDir + "MAINMENU.HLP");
      break;
    case 'I':
      user.createIndexes = AskYesNoScreen(door, "-INDEX");
      break;
    case 'K':
      EditKeywords(door);
      break;
    case 'L':
      EditLimits(door);
      break;
    case 'M':
      ModifyPointers(door);
      break;
    case 'N':
      user.collectNews = AskYesNoScreen(door, "-NEWS");
      break;
    case 'P':
      ChooseProtocol(door);
      break;
    case 'Q':
      ReturnToBoard(door);
      return After::kQuit;
    case 'W':
      user.qwkePackets = AskYesNoScreen(door, "-QWKE");
      break;
    case 'S':
      user.shortLists = AskYesNoScreen(door, "-SHORT");
      break;
    case 'T':
      user.globalPersonal = AskYesNoScreen(door, "-PERSON");
      break;
    case 'U':
      RunFlow(door, door.uploadFlow, "the upload of replies");
      break;
    case 'V':
      ShowSettings(door);
      break;
    default:
      return After::kReadKey;
  }
  return After::kRedraw;
}

}  // namespace

bool AskYesNoScreen(DoorContext& door, std::string_view screen) {
  ClearScreen(door.tk);
  ShowScreen(door, screen);
  return WaitForKeyIn(door.tk, "YN") == 'Y';
}

void MainMenu(DoorContext& door, const DoorFlow& logoff) {
  for (;;) {
    DrawMenu(door);
    for (;;) {
      const After after = Act(door, GetUpperKey(door.tk), logoff);
      if (after == After::kQuit) return;
      if (after == After::kRedraw) break;
    }
  }
}

}  // namespace kivo
