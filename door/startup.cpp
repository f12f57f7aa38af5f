#include "door/startup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/ucontext.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "door/configuration.h"
#include "door/door_context.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/drop_files.h"
#include "toolkit/find_drop_files.h"
#include "toolkit/init_toolkit.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

constexpr std::string_view kStartupFailed = "<!> Fatal error loading startup files";

// For the fatal-signal handler: the toolkit whose log gets the report, and the terminals whose
// modes are put back before the process ends.
Toolkit* g_faultToolkit = nullptr;
struct SavedTerminal {
  int fd = -1;
  termios mode{};
};
SavedTerminal g_terminals[2];

void SaveTerminal(int slot, int fd) {
  if (::isatty(fd) && ::tcgetattr(fd, &g_terminals[slot].mode) == 0) g_terminals[slot].fd = fd;
}

std::uintptr_t CodeAddress(void* context, siginfo_t* info) {
  (void)info;
#if defined(__x86_64__)
  auto* uc = static_cast<ucontext_t*>(context);
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  auto* uc = static_cast<ucontext_t*>(context);
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#else
  (void)context;
  return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  int code = FaultCodeOfSignal(sig);
  for (const SavedTerminal& t : g_terminals)
    if (t.fd >= 0) ::tcsetattr(t.fd, TCSANOW, &t.mode);
  // The process is lost either way: a report that cannot be written (a fault inside the
  // allocator, say) ends it by the default action, as SA_RESETHAND restored it.
  if (g_faultToolkit) RuntimeFaultReport(*g_faultToolkit, code, CodeAddress(context, info));
  ::_exit(code & 0xFF);
}

std::string Hex4(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return s;
}

// What the local window shows, row by row without trailing blanks; blank rows left out.
std::string ScreenText(const LocalScreen& screen) {
  std::string text;
  for (int row = 1; row < LocalScreen::kRows; ++row) {
    std::string line;
    for (int col = 1; col <= LocalScreen::kColumns; ++col) {
      std::uint8_t ch = screen.GetCell(row, col).ch;
      line.push_back(ch == 0 ? ' ' : static_cast<char>(ch));
    }
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) text += line + "\n";
  }
  return text;
}

// Step 9: the drop files of the call, read into the call record; then into their folder.
void ReadCallDropFiles(Toolkit& tk, const DoorArguments& args) {
  if (args.dropFileMissing) FailLocally(tk, "Missing drop file.", exitcode::kNoDropFileNamed);
  std::string named;
  if (args.dropFile) {
    named = *args.dropFile;
  } else if (const char* env = std::getenv("KIVO_DROPFILE")) {
    named = env;
  }
  DropFileSet files = FindDropFiles(named);
  for (const std::string& name : files.names) ReadDropFile(tk, files.folder + name);
  if (files.folder.empty()) return;
  if (const char* ra = std::getenv("RA"); ra != nullptr && IsRelative(ra)) {
    std::string anchored = WorkingDirectory() + "/" + ra;
    ::setenv("RA", anchored.c_str(), 1);
  }
  if (!ChangeDirectory(files.folder)) {
    FailLocally(tk, "Cannot open \"" + UpperCaseText(files.folder) + "\".",
                exitcode::kDropFileMissing);
  }
  // Written back from here, by its name in the folder: a whole path may be longer than the
  // record holds.
  tk.call.dropFilePath = files.names.back();
}

}  // namespace

std::string FindHomeDir() {
  std::string dir;
  if (const char* home = std::getenv("KIVO_HOME"); home && *home) {
    dir = home;
    // A relative name means the directory the door starts in: the call itself runs in its
    // work directory, where the door's files (USERS.DAT above all) would be lost.
    if (IsRelative(dir)) {
      std::string cwd = WorkingDirectory();
      if (!cwd.empty()) dir = cwd + "/" + dir;
    }
  } else {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
      dir.assign(buffer, static_cast<std::size_t>(n));
      dir.erase(dir.find_last_of('/') + 1);
    } else {
      dir = WorkingDirectory();
    }
  }
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) AddBackslash(dir);
  return dir;
}

bool IsRelative(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  return !(path.size() >= 2 && path[1] == ':');
}

std::string WorkDirName(Clock& clock) {
  return "$" + std::to_string(SecondsSinceMidnight(clock));
}

char DoorModeFrom(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0' || argv[1][1] == '\0') return 0;
  char c = argv[1][1];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

DoorArguments ParseDoorArguments(int argc, const char* const* argv) {
  DoorArguments args;
  constexpr std::string_view kOption = "--dropfile";
  std::vector<const char*> rest;
  rest.push_back(argc > 0 ? argv[0] : "kivo");
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string> path;
    if (arg == kOption) {
      if (i + 1 < argc && argv[i + 1] != nullptr) path = argv[++i];
    } else if (arg.substr(0, kOption.size() + 1) == "--dropfile=") {
      path = std::string(arg.substr(kOption.size() + 1));
    } else {
      rest.push_back(argv[i]);
      continue;
    }
    if (!path || path->empty()) args.dropFileMissing = true;
    if (path) args.dropFile = path;
  }
  args.mode = DoorModeFrom(static_cast<int>(rest.size()), rest.data());
  return args;
}

void StartupFailureHook(DoorContext& door, int code) {
  Toolkit& tk = door.tk;
  LogLine(tk, 'C', kStartupFailed);
  tk.settings.exitCode = static_cast<std::int16_t>(code);
  if (tk.terminal) tk.terminal->Release();
  std::string text = ScreenText(tk.screen);
  if (!text.empty()) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
}

std::string FaultLine(int code, std::uintptr_t address) {
  std::string number = ZeroPadNumber(static_cast<std::uint16_t>(code % 1000), 3);
  auto low = static_cast<std::uint32_t>(address);
  return "    ERR: #" + number + " at " + Hex4(low >> 16) + ":" + Hex4(low & 0xFFFF);
}

void RuntimeFaultReport(Toolkit& tk, int code, std::uintptr_t address) {
  LogLine(tk, 'C', "<!> Runtime error detected");
  LogLine(tk, 'C', "    VER: " + std::string(kDoorVersion));
  LogLine(tk, 'C', FaultLine(code, address));
}

int FaultCodeOfSignal(int signal) {
  switch (signal) {
    case SIGFPE:
      return 200;  // division by zero
    default:
      return 216;  // general protection fault
  }
}

void InstallFatalSignalHandlers(Toolkit& tk) {
  g_faultToolkit = &tk;
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

void StartDoor(DoorContext& door, int argc, const char* const* argv, Devices* devices) {
  Toolkit& tk = door.tk;
  // Nothing the door creates is writable by others, whatever umask the board starts it with;
  // the group keeps its rights (several nodes under one group).
  ::umask(::umask(0) | 007);
  // 1. The tagline picker draws from the pseudo-random generator.
  std::srand(static_cast<unsigned>(SecondsSinceMidnight(tk.clock)) ^
             static_cast<unsigned>(tk.clock.MonotonicMs()));
  // 2-5.
  door.workDir = WorkDirName(tk.clock);
  door.homeDir = FindHomeDir();
  tk.log.path = "QWKERROR.LOG";
  const DoorArguments args = ParseDoorArguments(argc, argv);
  door.doorMode = args.mode;
  // 6-8.
  InitToolkit(tk);
  tk.settings.exitHook = [&door](int code) { StartupFailureHook(door, code); };
  tk.settings.doorName = std::string(kDoorName);
  tk.settings.dropFileRead = true;
  // 9.
  ReadCallDropFiles(tk, args);
  if (devices) {
    SaveTerminal(0, STDIN_FILENO);
    SetUpDevices(tk, *devices);
    if (devices->consoleFd() >= 0) SaveTerminal(1, devices->consoleFd());
  }
  // 10.
  LoadConfiguration(door);
  // 11.
  if (!door.config.multitaskerSupport) tk.settings.multitasker = 0;
  tk.settings.keyWaitSpinLimit = door.config.idleSliceLimit;
  tk.settings.inputBackground = door.colours[1];
}

}  // namespace kivo
