/*
 * Brings a call to the point where the door can talk to the caller, or ends the door with a
 * message on the local screen. The call record must be filled first, from the drop file or by the
 * door itself, because the status prefix, the line check and the flow control are all derived from
 * it. A rate of 0 marks a local call and skips the line altogether. Failures leave through
 * TerminateDoor, which throws, so later steps can rely on the earlier ones having succeeded.
 */
#include "toolkit/start_call.h"

#include <algorithm>

#include "toolkit/console.h"
#include "toolkit/drop_files.h"
#include "toolkit/platform/line.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"

namespace kivo {

namespace {

constexpr char kBar = static_cast<char>(0xB3);

// Writes to the local screen only. The pause comes before TerminateDoor because that call unwinds
// at once and would leave no time to read the message.
[[noreturn]] void FailStart(Toolkit& tk, std::string_view first, std::string_view second,
                            int code) {
  LocalWriteLine(tk, first);
  if (!second.empty()) LocalWriteLine(tk, second);
  PauseSeconds(tk, 3);
  TerminateDoor(tk, code);
}

std::string RateText(const CallRecord& call) {
  if (call.baud == 0) return "Local";
  return BlankPadNumber(call.baud, 5);
}

void RequestRip(Toolkit& tk) {
  SendRemoteText(tk, "\x1b[!");
  LocalWriteLine(tk, "Requesting RIP Graphics...");
  PauseMilliseconds(tk, 500);
  static constexpr char kAnswer[] = "RIPS";
  int matched = 0;
  // A byte that does not match has already been taken by GetKey and is lost: the answer "RIX" uses
  // up all three bytes and leaves the graphics mode as it was.
  while (matched < 4 && KeyReady(tk)) {
    if (GetKey(tk) != static_cast<std::uint8_t>(kAnswer[matched])) break;
    ++matched;
  }
  if (matched == 4) {
    tk.call.graphics = GraphicsMode::Rip;
    // The rest of the terminal's answer (its version, up to the CR) is no key of the caller's.
    for (int i = 0; i < 32 && RemoteCharReady(tk); ++i) {
      if (ReadRemoteChar(tk) == 13) break;
    }
  }
  tk.screen.ClearWindow();
}

}  // namespace

std::string StatusPrefix(const CallRecord& call, const DoorSettings& settings) {
  std::string prefix = " ";
  // One character for the node: 3 gives '3', and 10 gives ':', the character after '9'.
  prefix += static_cast<char>(48 + call.node);
  prefix += kBar;
  std::string name = call.userName.substr(0, 16);
  name.resize(16, ' ');
  prefix += name;
  prefix += kBar;
  prefix += RateText(call);
  prefix += kBar;
  int length = static_cast<int>(settings.doorName.size());
  // Centres the name in 28 columns, the odd blank going to the left: a 3-letter name gets 13
  // blanks before and 12 after.
  prefix.append(static_cast<std::size_t>(std::max(0, 14 - length / 2)), ' ');
  prefix += settings.doorName.substr(0, 30);
  prefix.append(static_cast<std::size_t>(std::max(0, 14 - (length + 1) / 2)), ' ');
  prefix += kBar;
  if (prefix.size() > 60) prefix.resize(60);
  return prefix;
}

void ShowToolkitBanner(Toolkit& tk) {
  tk.screen.ClearWindow();
  LocalWriteLine(tk, "VANTOR 3.00\xE1, Door Creation Software");
  LocalWriteLine(tk, "Linux edition: the caller's line and the sysop's console on POSIX terminals");
  LocalWriteLine(tk, "");
}

void StartCall(Toolkit& tk, std::string_view firstArgument) {
  tk.screen.SetWindow(1, LocalScreen::kRows - 1);
  ShowToolkitBanner(tk);
  if (!tk.settings.dropFileRead) {
    if (firstArgument.empty()) FailStart(tk, "Missing drop file.", {}, exitcode::kNoDropFileNamed);
    ReadDropFile(tk, firstArgument);
  }
  if (tk.call.baud == 0) tk.call.port = -1;
  tk.settings.statusPrefix = StatusPrefix(tk.call, tk.settings);

  if (tk.call.baud != 0) {
    // Without a line, a default answer takes the driver's place and fails the signature check
    // below, so tk.line is not followed when null.
    SerialInitAnswer answer = tk.line ? tk.line->SerialInit() : SerialInitAnswer{};
    if (answer.signature != kSerialSignature) {
      FailStart(tk, "Fossil Driver not loaded or requested port is unavailable", {},
                exitcode::kNoSerialDriver);
    }
    if (answer.highestFunction < 0x1B) {
      FailStart(tk, "Revision 5 type Fossil Driver is required.",
                "Current Fossil is Revision " + std::to_string(answer.revision),
                exitcode::kSerialDriverTooOld);
    }
    tk.line->SerialFlowControl(tk.call.baud >= 9600 ? flowcontrol::kCtsRts : flowcontrol::kNone);
  }

  ShowToolkitBanner(tk);
  DrawStatusLine(tk);
  if (tk.settings.requestRip) RequestRip(tk);
}

}  // namespace kivo
