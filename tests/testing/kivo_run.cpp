/*
 * Runs programs on a pseudo-terminal and gathers their output in seen_, so that a test can wait
 * for text, type keys and check how the program ended. The waiting methods read through Pump,
 * which appends to seen_; ReadUntil then searches that stream from mark_ on, while
 * ReadUntilOnScreen searches the picture the output draws. Wait and RunsFor share reaped_ and
 * status_, since a child can be collected once. WriteBoard has to come before LocalDownload and
 * LocalUpload, which start their program with the env and node it fills in.
 */
#include "tests/testing/kivo_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/testing/run_program.h"

namespace kivo::testing {

// Drops each sequence from ESC [ through its final byte, '@' to '~': "\x1b[1;31mHi" becomes "Hi".
// A sequence cut off at the end takes the rest of the string with it; an ESC without '[' stays.
std::string Plain(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !(s[i] >= '@' && s[i] <= '~')) ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Replays the output on a grid of 25 by 80 cells and returns its rows without trailing blanks. The
// grid does not scroll: a line feed on the bottom row stays there and later text overwrites that
// row. Sequences other than H, 2J and K are skipped without effect.
std::string ScreenText(const std::string& output) {
  constexpr int kRows = 25;
  constexpr int kColumns = 80;
  // A cell is a string because one UTF-8 character may take up to four bytes.
  std::vector<std::vector<std::string>> cells(kRows, std::vector<std::string>(kColumns, " "));
  int row = 0;
  int col = 0;
  auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v >= hi ? hi - 1 : v); };
  for (std::size_t i = 0; i < output.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(output[i]);
    if (c == 0x1b && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t j = i + 2;
      // Starts with one 0 so that numbers[0] exists even for a sequence without parameters.
      std::vector<int> numbers{0};
      while (j < output.size() && !(output[j] >= '@' && output[j] <= '~')) {
        if (output[j] >= '0' && output[j] <= '9') {
          numbers.back() = numbers.back() * 10 + (output[j] - '0');
        } else if (output[j] == ';') {
          numbers.push_back(0);
        }
        ++j;
      }
      if (j >= output.size()) break;
      if (output[j] == 'H') {
        // Positions count from 1, and a missing or zero parameter means 1: "\x1b[5;10H" gives row
        // 4 and column 9, "\x1b[H" the top left cell.
        row = clamp((numbers[0] == 0 ? 1 : numbers[0]) - 1, kRows);
        col = clamp((numbers.size() > 1 && numbers[1] != 0 ? numbers[1] : 1) - 1, kColumns);
      } else if (output[j] == 'J' && numbers[0] == 2) {
        for (auto& r : cells) std::fill(r.begin(), r.end(), " ");
      } else if (output[j] == 'K' && numbers[0] == 0) {
        auto& r = cells[static_cast<std::size_t>(row)];
        std::fill(r.begin() + col, r.end(), " ");
      }
      i = j;
      continue;
    }
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      row = clamp(row + 1, kRows);
    } else if (c == '\b') {
      col = clamp(col - 1, kColumns);
    } else if (c >= 0x20) {
      // The lead byte tells the length of the character; a stray continuation byte (0x80 to 0xBF)
      // counts as one.
      std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
          output.substr(i, length);
      i += length - 1;
      // The column stops at 79: further characters replace the last cell instead of wrapping to
      // the next row.
      if (col < kColumns - 1) ++col;
    }
  }
  std::string text;
  for (const auto& r : cells) {
    std::string line;
    for (const auto& cell : r) line += cell;
    // On a blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

std::string NoBlanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

// A final CR LF adds no empty line: "a\r\nb" and "a\r\nb\r\n" both give a and b. Empty lines in
// between are kept.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

PtyRun::PtyRun(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, const std::map<std::string, std::string>& env, Match match)
    : match_(match) {
  std::map<std::string, std::optional<std::string>> variables{
      {"KIVO_LINE", std::nullopt}, {"KIVO_CONSOLE", std::nullopt}, {"RA", std::nullopt}};
  for (const auto& [k, v] : env) variables[k] = v;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Built before the fork, so that the child has little more to do than change directory and exec.
  const PreparedExec exec(ProgramPath(program), argv, variables);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ == 0) {
    // _exit leaves without running the exit handlers or flushing the stdio buffers the child
    // copied from the test.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    exec.Exec();
  }
}

// A program not yet collected is killed and waited for, so that neither a process nor a zombie
// outlives the object.
PtyRun::~PtyRun() {
  if (master_ >= 0) close(master_);
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

namespace {

// How long ReadUntil and ReadUntilOnScreen read: by the clock, since a program that writes in
// many small pieces would use up any count of reads first.
std::chrono::steady_clock::time_point ReadDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(30);
}

}  // namespace

// Pump returns true on a timeout as well as on data, so false means the stream has ended and one
// last look decides.
bool PtyRun::ReadUntil(const std::string& text) {
  for (const auto end = ReadDeadline(); std::chrono::steady_clock::now() < end;) {
    if (Found(text)) return true;
    if (!Pump(10)) return Found(text);
  }
  return Found(text);
}

bool PtyRun::ReadUntilOnScreen(const std::string& text) {
  // No real size equals npos, so the first pass looks at the screen too. After that it is drawn
  // again only when output has come in.
  std::size_t looked = std::string::npos;
  for (const auto end = ReadDeadline(); std::chrono::steady_clock::now() < end;) {
    if (seen_.size() != looked) {
      looked = seen_.size();
      if (screen().find(text) != std::string::npos) return true;
    }
    if (!Pump(10)) return screen().find(text) != std::string::npos;
  }
  return false;
}

void PtyRun::Type(const std::string& keys) {
  ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void PtyRun::TypeIfRunning(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) < 0) {
    // The program has ended already.
  }
}

// The -1 tells Wait, RunsFor and the destructor that there is nothing left to read or close.
void PtyRun::HangUp() {
  close(master_);
  master_ = -1;
}

namespace {

// Starts a program of the caller's side in dir with fd as its standard input and output.
pid_t StartOn(int fd, const std::string& dir, const std::vector<std::string>& command) {
  const PreparedExec exec(command.at(0), command);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    exec.Exec();
  }
  return child;
}

}  // namespace

// The program reads and writes the terminal's master side itself, so what it takes from there does
// not reach seen_. An end by signal is returned as 1000 plus its number, 1009 for SIGKILL, clear
// of the exit statuses 0 to 255.
int PtyRun::RunOnLine(const std::string& dir, const std::vector<std::string>& command) {
  const int flags = fcntl(master_, F_GETFL);
  const pid_t child = StartOn(master_, dir, command);
  int status = 0;
  waitpid(child, &status, 0);
  // The program shared the descriptor's file status: whatever it left is undone.
  fcntl(master_, F_SETFL, flags);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Unlike RunOnLine, gives the program a socket and copies the bytes between it and master_ in both
// directions.
int PtyRun::RunRelayed(const std::string& dir, const std::vector<std::string>& command) {
  int pair[2];
  // The close-on-exec flag does not carry over to the dup2 copies, so the program keeps just its
  // descriptors 0 and 1 of the pair.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const pid_t child = StartOn(pair[1], dir, command);
  // While this copy stayed open, reading the other end would not report the end of the stream, and
  // the last copy loop would block.
  close(pair[1]);
  const int program = pair[0];
  int status = 0;
  bool ended = false;
  char buf[16384];
  auto copy = [&](int from, int to) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w <= 0) return false;
      done += w;
    }
    return true;
  };
  bool programOpen = true;
  while (!ended) {
    pollfd p[2] = {{master_, POLLIN, 0},
                   {program, static_cast<short>(programOpen ? POLLIN : 0), 0}};
    // The 50 ms limit lets the loop check for the program's end even when both sides are silent.
    if (poll(p, 2, 50) > 0) {
      if (p[1].revents & (POLLIN | POLLHUP)) programOpen = copy(program, master_);
      if (p[0].revents & POLLIN) copy(master_, program);
    }
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  // What the program wrote just before it ended may still lie in the socket.
  while (copy(program, master_)) {
  }
  close(program);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Keeps reading while it waits, as a program blocked on a full terminal buffer could not end.
// Gives up with -1 after 3000 rounds of at least 10 ms, some 30 seconds.
int PtyRun::Wait() {
  for (int i = 0; i < 3000; ++i) {
    if (master_ >= 0) Pump(0);
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    if (reaped_) {
      // Takes the output still buffered. On Linux the read fails with EIO once the other side of
      // the terminal is closed, which makes Pump return false.
      while (master_ >= 0 && Pump(0)) {
      }
      return WIFEXITED(status_) ? WEXITSTATUS(status_) : 1000 + WTERMSIG(status_);
    }
    usleep(10000);
  }
  return -1;
}

bool PtyRun::RunsFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    // Sleeps when there is nothing to read from, so that the loop does not spin.
    if (master_ < 0 || !Pump(10)) usleep(10000);
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    if (reaped_) return false;
  }
  return true;
}

bool PtyRun::ReadUntilFileHolds(const std::string& path, const std::string& text) {
  for (int i = 0; i < 300; ++i) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    // The program may write the text between the look above and its end, so the file is read once
    // more.
    if (!RunsFor(100)) return ReadFile(path).find(text) != std::string::npos;
  }
  return false;
}

bool Shows(const std::string& output, const std::string& text, Match match) {
  switch (match) {
    case Match::kRaw:
      return output.find(text) != std::string::npos;
    case Match::kPlain:
      return Plain(output).find(text) != std::string::npos;
    // Blanks go from both sides, so a text matches even where the program moved the cursor instead
    // of writing spaces.
    case Match::kPlainWithoutBlanks:
      return NoBlanks(Plain(output)).find(NoBlanks(text)) != std::string::npos;
  }
  return false;
}

bool PtyRun::Found(const std::string& text) const {
  return Shows(seen_.substr(mark_), text, match_);
}

// False means the end of the stream or a read error; a timeout or an interrupted read counts as
// true, so callers need their own time limit.
bool PtyRun::Pump(int ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  seen_.append(buf, static_cast<std::size_t>(n));
  return true;
}

void SampleBoardTest::WriteBoard(const std::string& description) {
  namespace fs = std::filesystem;
  WriteFile(dir / "sample.board", description);
  // A test may write its board again over the one before.
  const std::string command = ProgramPath("mkboard") + " --replace " + dir / "sample.board" + " " +
                              dir / "board" + " > " + dir / "mkboard.out" + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(dir / "mkboard.out");
  // Variables of a board written earlier must not linger.
  env.clear();
  const std::string envText = ReadFile(dir / "board/board.env");
  for (std::size_t pos = 0; pos < envText.size();) {
    std::size_t end = envText.find('\n', pos);
    if (end == std::string::npos) end = envText.size();
    const std::string line = envText.substr(pos, end - pos);
    const std::size_t eq = line.find('=');
    // Splits at the first '=', so "A=b=c" sets A to "b=c"; a line without one is skipped.
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    pos = end + 1;
  }
  ASSERT_TRUE(env.count("RA") && env.count("KIVO_HOME"));
  node = dir / "board/NODE1";
  door = dir / "board/DOOR";
  ra = dir / "board/RA";
  fs::copy_file(ProgramPath("SCREENS.PAC"), door + "/SCREENS.PAC");
}

std::string SampleBoardTest::LocalDownload() {
  PtyRun run("kivo", {"-D"}, node, env, Match::kPlainWithoutBlanks);
  EXPECT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  run.Mark();
  run.Type("Y");
  EXPECT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  return run.shown();
}

std::string SampleBoardTest::LocalUpload() {
  PtyRun run("kivo", {"-U"}, node, env, Match::kPlainWithoutBlanks);
  EXPECT_TRUE(run.ReadUntil("File transfer completed")) << run.shown();
  EXPECT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  // The same prompt comes again after the summary; without the mark the later wait would find this
  // first one.
  run.Mark();
  run.Type(" ");
  EXPECT_TRUE(run.ReadUntil("UPLOAD MAIL")) << run.shown();
  // The local screen repaints only the cells that change: the summary is read off the screen.
  EXPECT_TRUE(run.ReadUntilOnScreen("Messages rejected")) << run.shown();
  EXPECT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  // Taken before the key is typed, while the summary still stands on the screen. The blanks are
  // gone, so callers compare with text such as "Messagesrejected".
  const std::string summary = NoBlanks(run.screen());
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  return summary;
}

}  // namespace kivo::testing
