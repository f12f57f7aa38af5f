#include "door/call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "toolkit/call_activity.h"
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

constexpr const char* kWorkMark = ".kivo-node";

std::string WorkMarkText(int node) {
  return "kivo node " + std::to_string(node) + "\n";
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
  CallActivity activity(door.tk, door.doorMode == 'U'   ? "during the upload"
                                 : door.doorMode == 'D' ? "during the download"
                                                        : "at the main menu");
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

std::string HowTheCallEnded(int code) {
  switch (code) {
    case 0:
      return "normally";
    case exitcode::kCarrierLost:
      return "carrier lost";
    case exitcode::kTimeUp:
      return "idle or out of time";
    case exitcode::kSysopHungUp:
      return "hung up by the sysop";
    case exitcode::kExitInfoWriteFailed:
      return "EXITINFO.BBS not written back";
    default:
      return "exit code " + std::to_string(code);
  }
}

}  // namespace

bool EnterWorkDirectory(DoorContext& door) {
  // Whatever stands at the name goes first: a link is unlinked, never followed.
  RemoveTree(door.workDir);
  if (!MakeOwnDirectory(door.workDir, 0700)) return false;
  struct stat made;
  if (::lstat(door.workDir.c_str(), &made) != 0 || !ChangeDirectory(door.workDir)) return false;
  // Entered is the directory just made, not something put in its place meanwhile.
  struct stat here;
  if (::stat(".", &here) != 0 || here.st_dev != made.st_dev || here.st_ino != made.st_ino)
    return false;
  // The door's mark: a call killed before its end leaves callers' mail behind, which the
  // next start on this node removes. A dot name is never packed.
  int fd = ::open(kWorkMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string mark = WorkMarkText(door.tk.call.node);
  bool written = ::write(fd, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
  return ::close(fd) == 0 && written;
}

void RemoveLeftoverWorkDirectories(DoorContext& door) {
  const std::string mark = WorkMarkText(door.tk.call.node);
  for (const DirEntry& entry : FindFiles("$*")) {
    if (!entry.directory || entry.name.size() < 2 ||
        entry.name.find_first_not_of("0123456789", 1) != std::string::npos)
      continue;
    struct stat st;
    if (::lstat(entry.name.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    int fd = ::open((entry.name + "/" + kWorkMark).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    char text[32];
    ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got > 0 && std::string_view(text, static_cast<std::size_t>(got)) == mark) {
      LogLine(door.tk, 'R', "Removed work directory " + entry.name + " of an earlier call");
      RemoveTree(entry.name);
    }
  }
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
  LogLine(tk, 'C', CallEndLine(door));
  tk.screen.SetWindow(1, LocalScreen::kRows);
  tk.screen.ClearWindow();
}

std::string CallEndLine(DoorContext& door) {
  const DoorContext::CallTotals& t = door.totals;
  std::int64_t seconds =
      t.startMs < 0 ? 0 : std::max<std::int64_t>(0, door.tk.clock.MonotonicMs() - t.startMs) / 1000;
  std::string length = std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                       std::to_string(seconds % 60);
  return "End of call, " + HowTheCallEnded(static_cast<std::uint16_t>(door.tk.settings.exitCode)) +
         ", after " + length + ", " + std::to_string(t.packed) + " messages packed, " +
         std::to_string(t.posted) + " posted";
}

void RunCall(DoorContext& door) {
  Toolkit& tk = door.tk;
  DoorConfig& config = door.config;

  // 12-13.
  CheckScreenLibrary(door);
  StartCall(tk);
  door.totals.startMs = tk.clock.MonotonicMs();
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
  RemoveLeftoverWorkDirectories(door);
  if (!EnterWorkDirectory(door)) {
    WorkDirectoryFailed(door);
    EndCall(tk);
  }
  // 20. From here every way out saves the caller's record and removes the work directory.
  tk.settings.exitHook = [&door](int code) { CallCleanupHook(door, code); };
  // 21.
  LoadAreaConfiguration(tk, config.boardDir, door.areas);
  // A board whose areas are all JAM bases needs no Hudson files; the caller's Hudson last-read
  // record is then not used.
  if (door.areas.hasHudsonArea) OpenHudsonBase(tk, config.messageBasePath, door.hudson);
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
