/*
 * Splits and expands program arguments, and runs a host program to its end with a 16-bit result.
 * SplitArguments marks quoted arguments so that ExpandWildcards leaves them alone. RunChildProcess
 * opens files and builds the argument array before the fork, so the child allocates no memory
 * between fork and exec. A close-on-exec pipe tells a start that failed from a program that ran.
 * Errors from either side of the fork pass through DosErrorFromErrno into the result.
 */
#include "toolkit/platform/process.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "toolkit/platform/host_path.h"

namespace kivo {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Closes a descriptor on scope exit.
struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  explicit OwnedFd(int f) : fd(f) {}
  ~OwnedFd() {
    // -1 owns nothing. Code that closes the descriptor by hand must set the field to -1, or this
    // would close a number that may be in use again.
    if (fd >= 0) close(fd);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
};

// Opens one redirection target; -1 with err set on failure.
int OpenRedirection(const std::string& path, int flags, int& err) {
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) err = errno;
  return fd;
}

// In the child: puts source on target (source -1: /dev/null). Only async-signal-safe calls.
bool PlaceStream(int source, int target, int nullFlags) {
  if (source < 0) {
    // Opened without O_CLOEXEC, because the descriptor may already be the target and must then
    // survive the exec.
    int fd = open("/dev/null", nullFlags);
    if (fd < 0) return false;
    if (fd != target) {
      if (dup2(fd, target) < 0) return false;
      close(fd);
    }
    return true;
  }
  if (source == target) {
    int flags = fcntl(target, F_GETFD);
    return flags >= 0 && fcntl(target, F_SETFD, flags & ~FD_CLOEXEC) == 0;
  }
  // The copy made by dup2 does not carry the close-on-exec flag, so the stream stays open in the
  // new program.
  return dup2(source, target) >= 0;
}

}  // namespace

// A quote may start inside a word: x"y z"w is the one argument xy zw, marked quoted as a whole.
// Without a closing quote the argument runs to the end of the text.
std::vector<Argument> SplitArguments(std::string_view text) {
  std::vector<Argument> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) break;
    Argument arg;
    while (i < text.size() && !IsBlank(text[i])) {
      if (text[i] == '"') {
        arg.quoted = true;
        ++i;
        while (i < text.size() && text[i] != '"') arg.text.push_back(text[i++]);
        if (i < text.size()) ++i;  // the closing quote
      } else {
        arg.text.push_back(text[i++]);
      }
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::vector<std::string> ExpandWildcards(const std::vector<Argument>& arguments) {
  std::vector<std::string> out;
  for (const Argument& arg : arguments) {
    if (arg.quoted || arg.text.find_first_of("*?") == std::string::npos) {
      out.push_back(arg.text);
      continue;
    }
    glob_t g{};
    // GLOB_NOESCAPE makes a backslash an ordinary character. Names starting with a dot are not
    // matched by a leading * or ?.
    int rc = glob(arg.text.c_str(), GLOB_NOESCAPE, nullptr, &g);
    if (rc == 0 && g.gl_pathc > 0) {
      for (std::size_t k = 0; k < g.gl_pathc; ++k) out.emplace_back(g.gl_pathv[k]);
    } else {
      out.push_back(arg.text);
    }
    globfree(&g);
  }
  return out;
}

int DosErrorFromErrno(int err) {
  switch (err) {
    // A missing directory inside a path also gives ENOENT and so 2; 3 is for cases such as a path
    // component that is not a directory.
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return 3;
    case EACCES:
    case EPERM:
    case ETXTBSY:
    case EISDIR:
    case EROFS:
      return 5;
    case EMFILE:
    case ENFILE:
      return 6;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return 8;
    case ENOEXEC:
      return 11;
    default:
      return 31;
  }
}

std::uint16_t RunChildProcess(const std::string& hostProgram, const std::vector<std::string>& argv,
                              const Redirections& redirections, const ChildStreams& streams,
                              const ChildLimits& limits, const std::function<void(pid_t)>& attend) {
  auto refused = [](int err) {
    return static_cast<std::uint16_t>(runresult::kStartRefusedBase + DosErrorFromErrno(err));
  };

  int err = 0;
  OwnedFd in, out, errFd;
  if (!redirections.input.empty()) {
    // The input comes first, so a missing input file refuses the start before any output file is
    // created or emptied.
    in.fd = OpenRedirection(redirections.input, O_RDONLY, err);
    if (in.fd < 0) return refused(err);
  }
  if (!redirections.output.empty()) {
    int flags = O_WRONLY | O_CREAT | (redirections.appendOutput ? O_APPEND : O_TRUNC);
    out.fd = OpenRedirection(redirections.output, flags, err);
    if (out.fd < 0) return refused(err);
  }
  if (!redirections.error.empty()) {
    errFd.fd = OpenRedirection(redirections.error, O_WRONLY | O_CREAT | O_TRUNC, err);
    if (errFd.fd < 0) return refused(err);
  }
  // A redirection takes precedence over the caller's stream in the same slot.
  int sources[3] = {in.fd >= 0 ? in.fd : streams.in, out.fd >= 0 ? out.fd : streams.out,
                    errFd.fd >= 0 ? errFd.fd : streams.err};

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(hostProgram.c_str()));
  args.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return refused(errno);
  OwnedFd reportRead(report[0]);
  OwnedFd reportWrite(report[1]);

  // Set before the fork, so an interrupt typed while the child starts cannot end the door.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldInt {
  }, oldQuit{};
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigset_t all, oldMask;
  sigfillset(&all);
  // Blocked across the fork so that none of the door's handlers can run in the child before its
  // signals are back at their defaults.
  sigprocmask(SIG_BLOCK, &all, &oldMask);

  pid_t pid = fork();
  if (pid == 0) {
    // Move the sources out of the way first, so that placing one never overwrites another.
    int moved[3];
    for (int k = 0; k < 3; ++k) {
      // With in = 1 and out = 0, placing 1 on 0 directly would destroy the source of out; copies
      // numbered 10 and up avoid that. -1 stands for /dev/null, -2 for a failed copy.
      moved[k] = sources[k] >= 0 ? fcntl(sources[k], F_DUPFD_CLOEXEC, 10) : -1;
      if (sources[k] >= 0 && moved[k] < 0) moved[k] = -2;
    }
    bool ok = moved[0] != -2 && moved[1] != -2 && moved[2] != -2;
    ok = ok && PlaceStream(moved[0], 0, O_RDONLY);
    ok = ok && PlaceStream(moved[1], 1, O_WRONLY);
    ok = ok && PlaceStream(moved[2], 2, O_WRONLY);
    // The child gets its three streams and nothing else of the door (an inherited line
    // descriptor, for one); the report pipe still closes only with the exec.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Needed because an ignored signal stays ignored through an exec, and the parent has just
    // ignored two of these.
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD, SIGALRM, SIGTTOU, SIGTTIN,
                    SIGTSTP, SIGUSR1, SIGUSR2, SIGXFSZ}) {
      signal(sig, SIG_DFL);
    }
    if (ok && limits.fileSizeBytes > 0) {
      const struct rlimit most = {limits.fileSizeBytes, limits.fileSizeBytes};
      ok = setrlimit(RLIMIT_FSIZE, &most) == 0;
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int code = EBADF;
    if (ok) {
      execv(hostProgram.c_str(), args.data());
      code = errno;
    } else {
      code = errno;
    }
    ssize_t ignored = write(report[1], &code, sizeof code);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the door, which would otherwise
    // run or be flushed twice.
    _exit(127);
  }

  // Saved at once, since the next call may change errno.
  int forkErr = errno;
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  std::uint16_t result;
  if (pid < 0) {
    result = refused(forkErr);
  } else {
    // While the parent holds a write end, the read below would never see the end of the pipe after
    // a successful exec.
    close(reportWrite.fd);
    reportWrite.fd = -1;
    int childErr = 0;
    ssize_t got;
    do {
      got = read(reportRead.fd, &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof childErr) && attend) attend(pid);
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Checked before the exit status: a failed exec ends with 127, which would otherwise look like
    // the program's own result. The child has been reaped by then in this case too.
    if (got == static_cast<ssize_t>(sizeof childErr)) {
      result = refused(childErr);
    } else if (waited < 0) {
      result = refused(errno);
    } else if (WIFEXITED(status)) {
      result = static_cast<std::uint16_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      result = static_cast<std::uint16_t>(runresult::kSignalBase + (WTERMSIG(status) & 0xFF));
    } else {
      result = runresult::kSignalBase;
    }
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  // The child may have changed any directory (an archiver unpacks into the work directory).
  if (pid > 0) ForgetDirectoryListings();
  return result;
}

}  // namespace kivo
