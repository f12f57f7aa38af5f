/*
 * Runs a configured command line as a child process, then puts the local screen, the caller's line
 * and the remaining minutes back in order. RunExternal splits the line and passes it to
 * ExecProgram, which resolves the program, takes out the redirections, builds argv and reports
 * progress before it opens the child console. Failed starts and exit codes come back in the same
 * 16-bit result, and a value above 255 is reported as a failure. The interpreter is looked up once
 * and kept in tk.shell for later runs. BuildCommandLine and ExpandLineMacros prepare command text,
 * and SettleLine absorbs what the caller's side still sends after a transfer.
 */
#include "toolkit/external.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "toolkit/child_console.h"
#include "toolkit/console.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/platform/line.h"
#include "toolkit/platform/local_terminal.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Characters that end a name in COMSPEC and in redirections. The DOS switch character "/" is not
// among them: here it separates directories.
bool EndsName(char c) {
  // Blanks and quotes are enders too, so quoting cannot hold together a name that contains a
  // blank.
  static constexpr std::string_view kEnders = ";,=+\"[]|<> \t";
  return kEnders.find(c) != std::string_view::npos;
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  // The sizes are unsigned: without this test the subtraction below would wrap for a text shorter
  // than its tail.
  if (text.size() < tail.size()) return false;
  return UpperCaseText(text.substr(text.size() - tail.size())) == UpperCaseText(tail);
}

bool IsScriptName(std::string_view name) {
  return EndsWithNoCase(name, ".BAT") || EndsWithNoCase(name, ".SH");
}

bool IsRegularFile(const std::string& hostPath) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts. Permission bits are not
  // looked at.
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries the name, then (without an extension) the script extensions. hostBase is a host path.
bool TryCandidates(const std::string& hostBase, bool hasExtension, ResolvedProgram& out) {
  // The order decides when several files exist: "pack" is tried as pack, then pack.BAT, then
  // pack.sh.
  std::vector<std::string> candidates{hostBase};
  if (!hasExtension) {
    candidates.push_back(hostBase + ".BAT");
    candidates.push_back(hostBase + ".sh");
  }
  for (const std::string& c : candidates) {
    std::string host = HostPath(c);
    // out is written only on a hit, so after a false return the caller still has to set the result
    // code.
    if (IsRegularFile(host)) {
      out.result = 0;
      out.hostPath = host;
      // The kind comes from the host name that was found, not from the name asked for: "pack"
      // found as pack.sh is a script.
      out.kind = IsScriptName(host) ? programkind::kScript : programkind::kProgram;
      return true;
    }
  }
  return false;
}

std::string Decimal(long value) {
  return std::to_string(value);
}

// The text before the first blank, and what follows it.
void SplitCommandLine(std::string_view commandLine, std::string& program, std::string& arguments) {
  // Only a space splits, and only one is removed: "zip  -q" gives "zip" and " -q". An empty line
  // gives an empty program, which ExecProgram takes as the interpreter itself.
  std::size_t blank = commandLine.find(' ');
  if (blank == std::string_view::npos) {
    program = std::string(commandLine);
    arguments.clear();
  } else {
    program = std::string(commandLine.substr(0, blank));
    arguments = std::string(commandLine.substr(blank + 1));
  }
}

std::string DosErrorText(std::uint16_t result) {
  switch (result & 0xFF) {
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 5:
      return "Access denied";
    case 6:
      return "Not enough handles";
    case 8:
      return "Not enough memory";
    default:
      // Prints the whole result, not just the low byte that was switched on: 0x031F gives "799",
      // not "31".
      return Decimal(result);
  }
}

}  // namespace

ResolvedProgram ResolveProgram(std::string_view name) {
  ResolvedProgram out;
  if (name.find_first_of("*?") != std::string_view::npos) {
    out.result = runresult::kWildcardsInPath;
    return out;
  }
  // Both slashes separate directories, so DOS style and host style names split alike.
  std::size_t sep = name.find_last_of("/\\");
  std::string_view file = sep == std::string_view::npos ? name : name.substr(sep + 1);
  bool hasDrive = name.size() >= 2 && name[1] == ':';
  // A drive without a slash: "C:ZIP" has the file "ZIP" and, further down, the directory "C:".
  if (hasDrive && sep == std::string_view::npos) file = name.substr(2);
  // A name ending in a slash has no file part. An embedded NUL would cut the path short at
  // c_str(), and a different file would be tested.
  if (file.empty() || name.find('\0') != std::string_view::npos) {
    out.result = runresult::kMalformedPath;
    return out;
  }
  std::size_t dot = file.rfind('.');
  // The dot is looked for in the file part only, so "v1.2/zip" has no extension. A leading dot as
  // in ".tool" does not count as one either.
  bool hasExtension = dot != std::string_view::npos && dot > 0;

  if (sep != std::string_view::npos || hasDrive) {
    std::string dir = sep == std::string_view::npos ? std::string(name.substr(0, 2))
                                                    : std::string(name.substr(0, sep + 1));
    std::string hostDir = HostPath(dir);
    // Tested before the file, so that a bad directory gives its own code instead of kNotFound. An
    // empty host path skips the test and leaves the verdict to TryCandidates.
    if (!hostDir.empty() && !IsDirectory(hostDir)) {
      out.result = runresult::kDirectoryUnreadable;
      return out;
    }
    if (!TryCandidates(std::string(name), hasExtension, out)) out.result = runresult::kNotFound;
    return out;
  }

  const char* path = std::getenv("PATH");
  // An unset PATH acts like an empty one: the loop does not run and the result is kNotFound.
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    // For the last entry colon is npos, and substr then takes all that is left.
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty entry would mean the current directory: the work directory, which holds the
    // caller's files. It is never searched.
    if (dir.empty()) continue;
    std::string base(dir);
    if (base.back() != '/') base.push_back('/');
    base.append(file);
    // All extensions are tried in one directory before the next: pack.sh in an earlier entry wins
    // over a plain pack in a later one.
    if (TryCandidates(base, hasExtension, out)) return out;
  }
  out.result = runresult::kNotFound;
  return out;
}

void FindShell(Toolkit& tk) {
  if (tk.shell.searched) return;
  // Set before the search, so a failed search is remembered too and a later change of COMSPEC or
  // SHELL has no effect on this Toolkit.
  tk.shell.searched = true;
  tk.shell.path.clear();
  tk.shell.options.clear();

  auto tryShell = [&](std::string_view name) {
    if (name.empty()) return false;
    ResolvedProgram r = ResolveProgram(name);
    if (r.result != 0) return false;
    tk.shell.path = r.hostPath;
    return true;
  };

  if (const char* comspec = std::getenv("COMSPEC")) {
    std::string_view text(comspec);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // Splits the interpreter from its options: "/bin/sh -e" gives the name "/bin/sh" and the
    // options "-e".
    std::size_t end = 0;
    while (end < text.size() && !EndsName(text[end])) ++end;
    std::string_view options = text.substr(end);
    // Cut before the leading blanks are skipped, so those blanks count towards the 128 characters.
    if (options.size() > 128) options = options.substr(0, 128);
    while (!options.empty() && IsBlank(options.front())) options.remove_prefix(1);
    // If this name does not resolve, its options are dropped with it and SHELL is tried next.
    if (tryShell(text.substr(0, end))) {
      tk.shell.options = std::string(options);
      // The closing blank lets ExecProgram append the script path or the arguments directly when
      // it builds the text to show.
      if (!tk.shell.options.empty()) tk.shell.options.push_back(' ');
      return;
    }
  }
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && tryShell(shell)) return;
  // If this fails as well, the path stays empty and ExecProgram returns kNoInterpreter when it
  // needs a shell.
  tryShell("/bin/sh");
}

bool TakeRedirections(std::string& arguments, Redirections& redirections) {
  if (arguments.find_first_of("<>") == std::string::npos) return true;
  bool haveIn = false, haveOut = false, haveErr = false;
  std::string kept;
  std::size_t i = 0;
  while (i < arguments.size()) {
    char c = arguments[i];
    if (c != '<' && c != '>') {
      kept.push_back(c);
      ++i;
      continue;
    }
    enum { In, Out, Append, Err } which = c == '<' ? In : Out;
    ++i;
    if (which == Out && i < arguments.size() && arguments[i] == '>') {
      which = Append;
      ++i;
    } else if (which == Out && i < arguments.size() && arguments[i] == '&') {
      which = Err;
      ++i;
    }
    while (i < arguments.size() && IsBlank(arguments[i])) ++i;
    std::size_t start = i;
    while (i < arguments.size() && !EndsName(arguments[i])) ++i;
    std::string name = arguments.substr(start, i - start);
    // On a false return arguments is unchanged, but redirections may already hold names from
    // earlier in the text, so the caller must not use it.
    if (name.empty()) return false;
    std::string host = HostPath(name);
    switch (which) {
      case In:
        if (haveIn) return false;
        haveIn = true;
        redirections.input = host;
        break;
      case Out:
      case Append:
        // ">" and ">>" share one slot, so "a > b >> c" is refused just like two plain ones.
        if (haveOut) return false;
        haveOut = true;
        redirections.output = host;
        redirections.appendOutput = which == Append;
        break;
      case Err:
        if (haveErr) return false;
        haveErr = true;
        redirections.error = host;
        break;
    }
  }
  arguments = kept;
  return true;
}

void ExpandLineMacros(const CallRecord& call, std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '*' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    switch (UpperCaseChar(text[i + 1])) {
      case 'B':
        out += Decimal(call.baud);
        break;
      case 'P':
        // The stored port counts from 0, the macro from 1.
        out += Decimal(call.port + 1);
        break;
      case 'N':
        out += Decimal(call.node);
        break;
      case 'G':
        out += call.graphics == GraphicsMode::Ascii ? "ASC" : "ANS";
        break;
      default:
        // Both characters are consumed, so the second star of "**B" does not start a macro and the
        // text stays "**B".
        out.push_back('*');
        out.push_back(text[i + 1]);
        break;
    }
    ++i;
  }
  // The result is built aside, so inserted values are not scanned for macros again.
  text = out;
}

int ExecProgress(Toolkit& tk, int kind, int method, const std::string& program,
                 const std::string& arguments) {
  // For the shell, ExecProgram passes the COMSPEC options within arguments, so a "/C" there
  // suppresses the heading too. The match is case-sensitive.
  if (kind == programkind::kShell && arguments.find("/C") == std::string::npos) {
    LocalWriteLine(tk, " \xFE DOS Shell");
  }
  std::string line;
  if (method > 0) {
    LocalWriteLine(tk, method == 1   ? " \xFE Allocated EMS Memory"
                       : method == 2 ? " \xFE Allocated XMS Memory"
                                     : " \xFE Allocated Disk Swapfile");
    line = " \xFE Swapping ";
  } else {
    line = " \xFE Executing ";
  }
  LocalWriteLine(tk, line + program + " " + arguments);
  return 0;
}

std::uint16_t ExecProgram(Toolkit& tk, std::string_view program, std::string_view arguments,
                          std::uint16_t swapMethods, std::uint16_t memoryThreshold,
                          bool newEnvironment, ChildSide side, const ChildLimits& limits) {
  (void)swapMethods;
  (void)memoryThreshold;
  (void)newEnvironment;
  FindShell(tk);

  ResolvedProgram resolved;
  if (program.empty()) {
    resolved.kind = programkind::kShell;
  } else {
    resolved = ResolveProgram(program);
    if (resolved.result != 0) return resolved.result;
  }
  bool needsShell = resolved.kind != programkind::kProgram;
  // Only scripts and the shell itself need an interpreter; a plain program starts without one.
  if (needsShell && tk.shell.path.empty()) return runresult::kNoInterpreter;

  std::string given(arguments);
  Redirections redirections;
  // Done before the arguments are split, so that redirections reach neither argv nor the progress
  // line.
  if (!TakeRedirections(given, redirections)) return runresult::kBadRedirection;

  std::vector<Argument> split;
  std::string shownProgram;
  std::string shownArguments;
  if (needsShell) {
    shownProgram = tk.shell.path;
    split = SplitArguments(tk.shell.options);
    shownArguments = tk.shell.options;
    if (resolved.kind == programkind::kScript) {
      split.push_back(Argument{resolved.hostPath, true});
      shownArguments += resolved.hostPath + " ";
    }
    shownArguments += given;
  } else {
    shownProgram = resolved.hostPath;
    shownArguments = given;
  }

  std::vector<Argument> userArgs = SplitArguments(given);
  // With COMSPEC "/bin/sh -e", the command "job.sh first" becomes /bin/sh, -e, the host path of
  // job.sh, first. The options and the script path skip wildcard expansion.
  std::vector<std::string> argv{shownProgram};
  for (const Argument& a : split) argv.push_back(a.text);
  // The interpreter expands wildcards in its own command text; programs and scripts get them
  // expanded here.
  if (resolved.kind == programkind::kShell) {
    for (const Argument& a : userArgs) argv.push_back(a.text);
  } else {
    for (std::string& a : ExpandWildcards(userArgs)) argv.push_back(std::move(a));
  }

  int answer = tk.execProgress ? tk.execProgress(tk, resolved.kind, 0, shownProgram, shownArguments)
                               : ExecProgress(tk, resolved.kind, 0, shownProgram, shownArguments);
  // A nonzero answer stops the start and becomes the run result. The child console is not open
  // yet, so nothing has to be undone.
  if (answer != 0) return static_cast<std::uint16_t>(answer);

  // The returns above all come before this call, so each prepared console also reaches
  // FinishChildConsole.
  ChildConsole console = PrepareChildConsole(tk, side);
  std::uint16_t result = RunWithConsole(tk, shownProgram, argv, redirections, console, limits);
  FinishChildConsole(tk, side, console);
  return result;
}

std::vector<std::string> ExternalFailureReport(const std::string& program,
                                               const std::string& arguments, std::uint16_t result) {
  std::string called = " \xFE Called (" + program + " " + arguments + ")";
  std::string code = Decimal(result / 256) + "-" + Decimal(result % 256);
  // Only in this range is the low byte a DOS error: 0x0308 gives "3-8" and "Not enough memory".
  if (result >= 0x0300 && result < 0x0400) {
    return {"", called, " \xFE Dos Error \xCD\xCD\x10 " + code + ", " + DosErrorText(result), ""};
  }
  if (result > 255) return {"", called, " \xFE System Error \xCD\xCD\x10 " + code, ""};
  // Up to 255 the value is the child's own exit code. Even a nonzero one gives no report, and so
  // no pause in RunExternal.
  return {};
}

std::uint16_t RunExternal(Toolkit& tk, std::string_view commandLine, ChildSide side,
                          const ChildLimits& limits) {
  LocalCursor cursor = SaveLocalCursor(tk);
  // Taken before the output is drained, so the time for draining and for the pause after a failure
  // is charged along with the child's.
  std::int32_t started = SecondsSinceMidnight(tk.clock);
  // Everything written so far is on both screens before the child starts: the painter holds
  // back changes that follow a paint closely, and the line keeps what is queued. A message
  // such as "Compressing your mail packet..." would otherwise appear only after the child.
  if (tk.terminal != nullptr) tk.terminal->Paint();
  if (tk.line != nullptr && tk.call.baud != 0) tk.line->Flush();
  DrainOutput(tk);
  // Must come before the screen is prepared for the child, or the caller's screen could not be
  // brought back.
  SaveLocalScreen(tk);
  PrepareLocalForChild(tk);
  if (tk.settings.statusDuringExternal) DrawStatusLine(tk);

  std::string program;
  std::string arguments;
  SplitCommandLine(commandLine, program, arguments);
  std::uint16_t result =
      ExecProgram(tk, program, arguments, tk.settings.swapMethods, 0xFFFF, false, side, limits);

  std::vector<std::string> report = ExternalFailureReport(program, arguments, result);
  for (const std::string& line : report) LocalWriteLine(tk, line);
  // The pause comes before the screen is restored, while the report can still be read.
  if (!report.empty()) PauseSeconds(tk, 5);

  RearmLine(tk);
  RestoreLocalScreen(tk);
  RestoreLocalAfterChild(tk, cursor);

  std::int32_t elapsed = SecondsSinceMidnight(tk.clock) - started;
  // Across midnight the difference is negative: 23:59:00 to 00:03:00 is 180 - 86340 = -86160, plus
  // 86400 gives 240 seconds, or 4 minutes.
  if (elapsed < 0) elapsed += 24 * 3600;
  int minutes = elapsed / 60;
  int left = tk.call.minutesLeft - minutes;
  // Clamped while still a signed int: 1 minute left less 10 is -9, which would wrap to a large
  // number in the unsigned field.
  tk.call.minutesLeft = static_cast<std::uint16_t>(left < 0 ? 0 : left);
  DrawStatusLine(tk);
  return result;
}

std::string BuildCommandLine(std::string_view commandTemplate, std::string_view fileName,
                             bool appendName) {
  // Written as i + 1 < size so that an empty template does not underflow and a star at the end is
  // not read past.
  for (std::size_t i = 0; i + 1 < commandTemplate.size(); ++i) {
    if (commandTemplate[i] == '*' &&
        (commandTemplate[i + 1] == 'F' || commandTemplate[i + 1] == 'f')) {
      std::string line(commandTemplate.substr(0, i));
      line += fileName;
      line += commandTemplate.substr(i + 2);
      // Returns at the first match: later "*F" pairs stay, the inserted name is not scanned, and
      // appendName plays no part.
      return line;
    }
  }
  std::string line(commandTemplate);
  if (appendName) {
    line += ' ';
    line += fileName;
  }
  return line;
}

std::string ResultCodeText(std::uint16_t result) {
  // Two digits are a minimum: the longest text, "Code - 255-255", has 14 characters and fits with
  // its NUL.
  char text[24];
  std::snprintf(text, sizeof text, "Code - %02u-%02u", result >> 8, result & 0xFFu);
  return text;
}

void SettleLine(Toolkit& tk, TransferRole role) {
  constexpr std::int64_t kQuietMs = 1500;
  constexpr std::int64_t kMostMs = 6000;
  ProtocolInputFilter& filter = tk.protocolInput;
  filter.AnswerEndWith(role == TransferRole::Sender ? "OO" : ProtocolInputFilter::ZfinHeader());
  const std::int64_t start = tk.clock.MonotonicMs();
  // Silence is counted from the start, so even a quiet line is watched for the full 1.5 seconds.
  std::int64_t quietSince = start;
  filter.Arm(start);
  for (;;) {
    const std::int64_t now = tk.clock.MonotonicMs();
    // The second limit ends the wait when the caller's side never falls silent.
    if (now - quietSince >= kQuietMs || now - start >= kMostMs) break;
    PauseMilliseconds(tk, 100);
    // Frames go into the filter, everything else is dropped here; a stray byte that passed the
    // filter does not end its watch, since the caller's side is still finishing.
    bool came = false;
    while (KeyReady(tk)) {
      GetKey(tk);
      came = true;
      filter.Arm(tk.clock.MonotonicMs());
    }
    // Bytes the filter swallowed do not show up as keys; its own input time makes them count as
    // activity too, or repeated frames would pass for silence.
    if (came || filter.lastInputMs() > quietSince) quietSince = tk.clock.MonotonicMs();
  }
  // The receiver may still repeat its end frame later: the filter keeps it from the next prompts
  // until the caller's own first key.
  filter.Arm(tk.clock.MonotonicMs());
}

}  // namespace kivo
