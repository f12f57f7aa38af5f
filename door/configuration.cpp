/*
 * Builds the settings of a call in door.config. Two fixed-size records are opened, checked for
 * length and decoded, an old revision is raised in memory, and the board's own values are laid
 * over the door's. Then macros are expanded, relative door files are placed in homeDir and
 * directories get a closing separator. The log path changes near the end, so earlier failures go
 * to the log that was set before.
 */
#include "door/configuration.h"

#include <array>
#include <cstdlib>

#include "door/door_context.h"
#include "door/startup.h"
#include "toolkit/activity_log.h"
#include "toolkit/bytes.h"
#include "toolkit/console.h"
#include "toolkit/external.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

constexpr int kRaNotSet = 5000;
constexpr int kConfigNotOpened = 5001;
constexpr std::uint32_t kSmallestTagFile = 10;

// The second line of a start-up failure: which file, and why. It goes to the local screen
// under the message and into the log (QWKERROR.LOG before the configuration is read).
void ShowCause(Toolkit& tk, const std::string& cause) {
  LocalWriteLine(tk, cause);
  LogLine(tk, 'C', cause);
}

// A record file shorter than its record cannot be read: the run-time fault of a short read,
// after saying which file it is and what to do about it.
void CheckRecordSize(Toolkit& tk, SharedFile& file, std::size_t recordSize,
                     const std::string& what) {
  std::uint64_t size = file.SizeBytes();
  if (size >= recordSize) return;
  ShowCause(tk, file.hostPath() + " is " + std::to_string(size) + " bytes, " + what);
  RuntimeFaultReport(tk, faultcode::kReadError, 0);
  PauseSeconds(tk, 3);
  TerminateDoor(tk, faultcode::kReadError);
}

// Accepts a leading slash of either kind or a colon in second place, so C:\UP counts as absolute
// on a host with forward slashes too.
bool IsAbsolute(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() >= 2 && path[1] == ':';
}

void Expand(const CallRecord& call, std::string& text) {
  ExpandLineMacros(call, text);
  // Cut after the expansion, because a macro can make the text longer than the 255 characters
  // kept.
  text = Cut(text, 255);
}

}  // namespace

std::string InHomeDir(std::string_view homeDir, std::string_view path) {
  // An empty path stays empty, so a file that is not configured does not turn into the directory
  // itself. The parts are joined as they are: homeDir must end in a separator.
  if (path.empty() || IsAbsolute(path)) return std::string(path);
  return std::string(homeDir) + std::string(path);
}

void UpgradeConfiguration(DoorConfig& c, const BoardConfig& board) {
  std::uint16_t rev = c.configRevision;
  // Each step raises rev to the next one, so 1993 passes through all three steps, 1994 through two
  // and 2001 through the last. Any number but the three known ones starts at the top.
  if (rev != 1994 && rev != 2001 && rev != 2002) {
    c.systemName = board.systemName;
    c.boardSysopName = board.sysopName;
    c.stripTearLine = true;
    c.multitaskerSupport = true;
    rev = 1994;
  }
  if (rev == 1994) {
    c.tagFile = "C:\\RA\\KIVO.TAG";
    c.stripReaderLines = false;
    c.tagLinesOn = false;
    rev = 2001;
  }
  if (rev == 2001) {
    c.idleSliceLimit = 20;
    c.formatLevel = 151;
    c.deleteLocalReply = false;
    c.logSeparator = false;
    rev = 2002;
  }
  c.configRevision = rev;
}

void LoadConfiguration(DoorContext& door) {
  Toolkit& tk = door.tk;
  const char* ra = std::getenv("RA");
  if (ra == nullptr || *ra == '\0')
    FailLocally(tk, "Enviroment variable \"RA\" not set!", kRaNotSet);
  std::string boardDir = ra;
  AddBackslash(boardDir);

  SharedFile cfgFile, raFile;
  const std::string cfgPath = door.homeDir + "KIVO.CFG";
  const std::string raPath = boardDir + "CONFIG.RA";
  bool cfgOpen = OpenShared(tk, cfgFile, cfgPath, 'R', doorcfg::kRecordSize);
  std::string cause = cfgOpen ? "" : OpenFailureText(cfgPath);
  // The board's file is tried only when the first one opened, so the cause names the file that
  // failed first.
  bool raOpen = cfgOpen && OpenShared(tk, raFile, raPath, 'R', configra::kRecordSize);
  if (cfgOpen && !raOpen) cause = OpenFailureText(raPath);
  if (!cfgOpen || !raOpen) {
    cfgFile.Close();
    raFile.Close();
    LocalWriteLine(tk, "Error opening configuration files!");
    ShowCause(tk, cause);
    PauseSeconds(tk, 3);
    TerminateDoor(tk, kConfigNotOpened);
  }
  CheckRecordSize(tk, cfgFile, doorcfg::kRecordSize,
                  "a configuration has " + std::to_string(doorcfg::kRecordSize) +
                      "; run kivoconvert or write a new one with kivocfg new");
  CheckRecordSize(tk, raFile, configra::kRecordSize,
                  "the board's configuration has " + std::to_string(configra::kRecordSize));
  std::array<std::uint8_t, doorcfg::kRecordSize> cfgRecord;
  std::array<std::uint8_t, configra::kRecordSize> raRecord;
  cfgFile.ReadRecord(cfgRecord.data());
  raFile.ReadRecord(raRecord.data());
  CloseChecked(cfgFile);
  CloseChecked(raFile);

  DoorConfig& c = door.config;
  c = DecodeDoorConfig(cfgRecord.data());
  door.board = DecodeConfigRa(raRecord.data());
  // Needs the decoded board record for the names, and must come before tagFile is resolved below,
  // because the 1994 step replaces it.
  UpgradeConfiguration(c, door.board);
  // The packet identifier names files and goes into command lines.
  if (!IsPacketName(c.bbsId)) {
    LogLine(tk, 'C', "<!> Invalid bbsId in KIVO.CFG");
    FailLocally(tk, "Invalid bbsId in KIVO.CFG: 1 to 8 letters, digits, - or _ are needed.",
                kConfigNotOpened);
  }

  door.tagFileSize = 0;
  c.tagFile = InHomeDir(door.homeDir, c.tagFile);
  if (c.tagLinesOn) {
    door.tagFileSize = c.tagFile.empty() ? 0 : FileSizeOf(tk, c.tagFile);
    // A file of 9 bytes turns the taglines off and leaves the size at 0; 10 bytes are enough.
    if (door.tagFileSize < kSmallestTagFile) {
      c.tagLinesOn = false;
      door.tagFileSize = 0;
    }
  }

  // From here on the board's values replace what KIVO.CFG holds for these fields.
  c.longLogStyle = door.board.longLogStyle;
  c.messageBasePath = door.board.messageBasePath;
  c.fileBasePath = door.board.fileBasePath;
  c.boardDir = Cut(boardDir, 255);
  c.akas = door.board.akas;

  const CallRecord& call = tk.call;
  Expand(call, c.messageBasePath);
  Expand(call, c.fileBasePath);
  for (auto* commands : {&c.packCommands, &c.unpackCommands, &c.sendCommands, &c.receiveCommands})
    for (std::string& command : *commands) Expand(call, command);
  for (std::string* file : {&c.newsFile, &c.welcomeFile, &c.goodbyeFile, &c.logFile,
                            &c.localUploadDir, &c.localDownloadDir}) {
    // Macros come first, since the test for an absolute path must see the final text: on node 3,
    // LOGS/KIVO*N.LOG becomes homeDir plus LOGS/KIVO3.LOG.
    Expand(call, *file);
    *file = InHomeDir(door.homeDir, *file);
  }
  for (std::string& file : c.bulletinFiles) {
    Expand(call, file);
    file = InHomeDir(door.homeDir, file);
  }
  for (std::string* dir :
       {&c.messageBasePath, &c.fileBasePath, &c.localUploadDir, &c.localDownloadDir})
    AddBackslash(*dir);

  door.speedClass = SpeedClass(call.baud);

  // A log that cannot be written is said once, here, where the system operator looks when the
  // log stays empty: on the local screen and in QWKERROR.LOG.
  SharedFile log;
  // Opened only to find out whether it works. The complaint is logged before tk.log.path changes
  // below, or it would go to the very file that cannot be opened.
  if (!c.logFile.empty() && !OpenSharedText(tk, log, c.logFile, 'X')) {
    ShowCause(tk, "The log file " + OpenFailureText(c.logFile) + "; this call is not logged");
    PauseSeconds(tk, 3);
  }
  log.Close();
  tk.log.path = c.logFile;
  tk.log.level = c.logLevel;
  tk.log.longStyle = c.logSeparator || c.longLogStyle;

  LoadColourTable(tk, door.homeDir + "KIVO.COL", door.colours);
}

}  // namespace kivo
