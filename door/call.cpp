#include "door/call.h"

#include <string>
#include <string_view>

#include "door/door_context.h"
#include "door/door_user.h"
#include "door/last_read.h"
#include "door/screen_helpers.h"
#include "door/show_screen.h"
#include "door/startup.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_base.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/drop_files.h"
#include "toolkit/shared_files.h"
#include "toolkit/start_call.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

// A relative path of the configuration means the directory the door was started in; the
// call runs in its work directory, so such paths are fixed to the start directory first (a
// relative log file would otherwise be written into the work directory and removed with it).
void AnchorAtStart(std::string& path, const std::string& startDir) {
  if (IsRelative(path) && !startDir.empty()) path = startDir + "/" + path;
}

void ShowBanner(DoorContext& door) {
  Toolkit& tk = door.tk;
  ClearScreen(tk);
  PutLine(tk, "");
  PutText(tk, "      ");
  SetColour(tk, door.colours[14]);
  PutText(tk, "KIVO ");
  SetColour(tk, door.colours[7]);
  PutText(tk, "-");
  SetColour(tk, door.colours[14]);
  PutLine(tk, " The Kivomail");
  PutLine(tk, "");
  PutLine(tk, "");
  DrainOutput(tk);
  PauseSeconds(tk, 2);
}

void WaitForEnterOrSpace(Toolkit& tk) {
  for (;;) {
    std::uint8_t key = GetKey(tk);
    if (key == '\r' || key == ' ') return;
  }
}

// A run mode whose flow is not part of this program: said plainly, and the call ends normally.
void ModeNotAvailable(DoorContext& door, std::string_view what) {
  Toolkit& tk = door.tk;
  SetColour(tk, door.colours[3]);
  PutLine(tk, "");
  PutLine(tk, "      Sorry, " + std::string(what) + " is not available in this version.");
  LogLine(tk, 'C', "Not available: " + std::string(what));
}

void RunMode(DoorContext& door) {
  switch (door.doorMode) {
    case 'U':
      if (door.uploadFlow) return door.uploadFlow(door);
      return ModeNotAvailable(door, "the upload of replies");
    case 'D':
      if (door.downloadFlow) return door.downloadFlow(door);
      return ModeNotAvailable(door, "the download of mail");
    default:
      if (door.mainMenu) return door.mainMenu(door);
      return ModeNotAvailable(door, "the main menu");
  }
}

}  // namespace

bool EnterWorkDirectory(DoorContext& door) {
  RemoveTree(door.workDir);
  return MakeDirectory(door.workDir) && ChangeDirectory(door.workDir);
}

bool RecreateWorkDirectory(DoorContext& door) {
  ChangeDirectory(door.startDir.empty() ? ".." : door.startDir);
  return EnterWorkDirectory(door);
}

void WorkDirectoryFailed(DoorContext& door) {
  Toolkit& tk = door.tk;
  SetColour(tk, door.colours[4]);
  PutLine(tk, tk.settings.doorName + " was not able to create the work directory that it");
  PutLine(tk, "required - please inform the Sysop.");
  LogLine(tk, 'C', "<!> Could not create workspace");
  PutLine(tk, "");
  PressSpacePrompt(door);
}

void CallCleanupHook(DoorContext& door, int code) {
  Toolkit& tk = door.tk;
  tk.settings.exitCode = static_cast<std::int16_t>(code);
  SetColour(tk, 15);
  SaveCaller(door);
  CloseHudsonBase(door.hudson);
  ChangeDirectory(door.startDir.empty() ? ".." : door.startDir);
  RemoveTree(door.workDir);
  CloseAreaFile(door.areas);
  WriteDropFile(tk);
  tk.screen.SetWindow(1, LocalScreen::kRows);
  tk.screen.ClearWindow();
}

void RunCall(DoorContext& door) {
  Toolkit& tk = door.tk;
  DoorConfig& config = door.config;

  // 12-13.
  CheckScreenLibrary(door);
  StartCall(tk);
  // 14-16.
  if (config.logSeparator) AppendLine(tk, tk.log.path, "");
  LogLine(tk, 'C', "Kivomail (" + tk.call.userName + ")");
  if (tk.call.graphics != GraphicsMode::Ascii && tk.call.graphics != GraphicsMode::Ansi) {
    tk.call.graphics = GraphicsMode::Ansi;
  }
  // 17-18.
  ShowBanner(door);
  if (config.showTitleScreen && door.doorMode != 'D' && door.doorMode != 'U') {
    ShowScreen(door, "-TITLE");
    WaitForEnterOrSpace(tk);
  }
  // 19.
  door.startDir = WorkingDirectory();
  AnchorAtStart(tk.log.path, door.startDir);
  AnchorAtStart(config.boardDir, door.startDir);
  AnchorAtStart(config.messageBasePath, door.startDir);
  AnchorAtStart(config.fileBasePath, door.startDir);
  if (!EnterWorkDirectory(door)) {
    WorkDirectoryFailed(door);
    EndCall(tk);
  }
  // 20. From here every way out saves the caller's record and removes the work directory.
  tk.settings.exitHook = [&door](int code) { CallCleanupHook(door, code); };
  // 21.
  LoadAreaConfiguration(tk, config.boardDir, door.areas);
  OpenHudsonBase(tk, config.messageBasePath, door.hudson);
  LookUpCaller(door);
  LoadPointers(door);
  // 22. The caller's own choice is kept in the record.
  if (!config.newFilesAllowed) {
    door.caller.storedScanNewFiles = door.caller.user.scanNewFiles;
    door.caller.newFilesSwitchedOff = true;
    door.caller.user.scanNewFiles = false;
  }
  // 23-24.
  RunMode(door);
  // 25.
  EndCall(tk);
}

}  // namespace kivo
