// Child programs: the archivers and transfer protocols the system operator configured, and the
// interactive shell of the sysop key. A command line is expanded, its program looked up, shell
// scripts and the shell run through the command interpreter, redirections applied; around the
// child the local screen is saved and restored, the line re-armed and the time charged.
//
// Program lookup: a name with a directory (or drive) is taken as given, a bare name is searched
// on PATH (never in the current directory, which is the call's work directory); a name without
// extension is tried as it is, then with .BAT and .sh. A found executable is kind 1, a file ending
// in .BAT or .sh (any case) a script, kind 2, run by the interpreter; an empty name is the
// interpreter itself, kind 3. The interpreter is COMSPEC (with its options), else SHELL, else
// /bin/sh. Results are those of toolkit/platform/process.h: 0 means the child ran and ended
// with exit code 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/platform/process.h"
#include "toolkit/toolkit.h"

namespace kivo {

// Where a child's standard streams go: transfer protocols talk to the caller over the line,
// everything else (archivers, the shell) uses the local console, or nothing when there is none.
enum class ChildSide { LocalConsole, CallerLine };

// Kinds of program.
namespace programkind {
inline constexpr int kProgram = 1;
inline constexpr int kScript = 2;
inline constexpr int kShell = 3;
}  // namespace programkind

// The door's entry point: runs the command line (program, a blank, arguments) and returns the
// run result. Failed starts are reported on the local screen with a 5-second pause; the whole
// minutes the child took are taken off minutesLeft (across midnight, never below 0).
std::uint16_t RunExternal(Toolkit& tk, std::string_view commandLine,
                          ChildSide side = ChildSide::LocalConsole, const ChildLimits& limits = {});

// The local report of a failed start (empty when the child ran): an empty line, " ■ Called (" +
// program + " " + arguments + ")", the " ■ Dos Error ══► " or " ■ System Error ══► " line with
// result div 256 "-" result mod 256, and another empty line.
std::vector<std::string> ExternalFailureReport(const std::string& program,
                                               const std::string& arguments, std::uint16_t result);

// Resolves and starts a child. Swapping does not exist on this system: swapMethods and
// memoryThreshold are accepted and have no effect; a new environment block is never built (the
// child inherits the door's environment).
std::uint16_t ExecProgram(Toolkit& tk, std::string_view program, std::string_view arguments,
                          std::uint16_t swapMethods, std::uint16_t memoryThreshold,
                          bool newEnvironment, ChildSide side = ChildSide::LocalConsole,
                          const ChildLimits& limits = {});

// The toolkit's progress report, local only: " ■ DOS Shell" for the shell (unless its
// arguments hold "/C"), then " ■ Executing " program, a blank and the arguments. Returns 0.
// ExecProgram calls tk.execProgress instead when one is set.
int ExecProgress(Toolkit& tk, int kind, int method, const std::string& program,
                 const std::string& arguments);

// Finds the command interpreter once per run (tk.shell).
void FindShell(Toolkit& tk);

// How a program name resolves: kind and host path, or a result code (not found, malformed).
struct ResolvedProgram {
  std::uint16_t result = 0;  // 0 when found
  int kind = 0;
  std::string hostPath;
};
ResolvedProgram ResolveProgram(std::string_view name);

// Takes the redirections (< name, > name, >> name, >& name) out of arguments. False for an empty
// name or a second redirection of one stream. Names are host paths afterwards.
bool TakeRedirections(std::string& arguments, Redirections& redirections);

// A command template with its file: the first "*F" (either case) replaced by fileName; a
// template without one gets a blank and fileName appended, unless appendName is false (the
// receiving programs of Zmodem and Ymodem take the name from the sender and refuse one on their
// command line).
std::string BuildCommandLine(std::string_view commandTemplate, std::string_view fileName,
                             bool appendName = true);

// "Code - " and a run result's high and low byte, two digits each ("Code - 00-02").
std::string ResultCodeText(std::uint16_t result);

// After a transfer program on the caller's line: what the caller's side sends while it finishes
// (the end of the protocol, its repeats, a cancel sequence) is not meant for the door's
// questions. Waits until the line has been quiet for 1.5 seconds (at most 6 seconds) and drops
// what arrived; then arms tk.protocolInput, which keeps the frames that still come from the
// next prompts. A ZFIN the caller's side repeats meanwhile is answered as the door's side of the
// transfer answers it: "OO" after the door sent, its own ZFIN after it received.
enum class TransferRole { Sender, Receiver };
void SettleLine(Toolkit& tk, TransferRole role);

// Expands *B (baud), *P (port + 1), *N (node) and *G (ASC or ANS) in place, either case.
void ExpandLineMacros(const CallRecord& call, std::string& text);

}  // namespace kivo
