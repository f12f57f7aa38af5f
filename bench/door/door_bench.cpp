// door_bench: the download as a caller gets it, against the packing bench and cp.
//
//   door_bench [--rounds N] [--messages 10000,100000] [--areas 200,2000] [--scratch DIR]
//              [--wrap 'COMMAND ...']
//
// Writes one board for every pair of a message count and an area count (mkboard's writer for the
// board's files, the benchmarks' generator for the messages): areas 1 to 4 in the Hudson base
// with 32% of the messages (at most 32,000), the other areas JAM bases sharing the rest. The
// caller is local and takes every message of every area (no limits, indexes on, no new-files
// scan). In each round, for each board:
//
//   door     the real kivo -D as a local call in a pseudo-terminal, from its start to the
//            question "Do you wish to receive this packet?"; the bench answers No twice and the
//            door ends. The call is split by what the bench sees:
//              start-up  from the start to the banner on the screen, and from the end of the
//                        banner's pause (the work directory made in the node directory) to the
//                        download's own work directory; the pause itself is left out
//              scan      from there to DOOR.ID in the work directory: the areas' scan and
//                        MESSAGES.DAT (DOOR.ID is looked for every millisecond, not watched:
//                        a watch costs the door an event for every file it makes)
//              pack      from there to the question: the control files and the summary
//   packing  the packing bench's step on the same board (every message packed, no screen), in
//            a child process
//   cp       cp -r of the board's message bases (the Hudson base and the JAM bases)
//
// The best of the rounds (default 3) of each step is shown, with the peak resident memory (the
// door's VmHWM at the question, the packing child's maximum resident set), the messages found in
// each packet, and the ratios against the targets:
//
//   door scan + pack        at most 1.3 x the packing bench on the same board
//   start-up, most areas    at most 10 x the start-up with the fewest areas (same messages)
//   door scan + pack        at most 1.5 x cp of the base files at 100,000 messages
//
// --wrap puts a command before kivo (a profiler: --wrap 'perf record -g -o door.data --'); the
// times are then the profiler's. A given scratch directory is created when missing and kept
// afterwards, and the boards found there are used again (keep its path short: the board's files
// hold host paths of at most 60 characters).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/bench_setup.h"
#include "bench/common/board_generator.h"
#include "bench/common/board_packing.h"
#include "door/door_user.h"
#include "msgbase/jam_records.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"
#include "tools/mkboard/board_description.h"
#include "tools/mkboard/board_writer.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHudsonBoardsUsed = 4;
constexpr int kHudsonShare = 32000;
constexpr int kTimeoutSeconds = 60;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<int> Numbers(const std::string& list) {
  std::vector<int> out;
  std::stringstream s(list);
  std::string item;
  while (std::getline(s, item, ',')) {
    if (std::atoi(item.c_str()) > 0) out.push_back(std::atoi(item.c_str()));
  }
  return out;
}

struct Board {
  int messages = 0;
  int areas = 0;
  std::string root, ra, node;
  std::map<std::string, std::string> env;
};

std::string Description(const Board& b) {
  std::string d = "[board]\nname = Door Bench BBS\naddress = 2:280/1\npaths = unix\n\n";
  d += "[door]\nbbsId = BENCH\nlogLevel = R\nshowTitleScreen = off\nnewFilesAllowed = off\n\n";
  for (int n = 1; n <= b.areas; ++n) {
    d += "[area " + std::to_string(n) + "]\n";
    if (n <= kHudsonBoardsUsed) {
      d += "name = Hudson board " + std::to_string(n) + "\nbase = hudson\n";
    } else {
      d += "name = JAM area " + std::to_string(n) + "\nbase = jam\njam = JAM/A" +
           std::to_string(n) + "\n";
    }
    d += "read-security = 0\n\n";
  }
  d += "[caller]\nname = " + std::string(bench::kBenchCaller) + "\nsecurity = 100\nlocal = yes\n";
  d += "minutes = 120\n";
  return d;
}

std::map<std::string, std::string> BoardEnvironment(const std::string& root) {
  std::map<std::string, std::string> env;
  std::stringstream s(ReadFile(root + "/board.env"));
  std::string line;
  while (std::getline(s, line)) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

// The caller's record: every area selected, no limits, indexes, nothing but the messages.
bool PrepareCaller(const std::string& usersDat) {
  std::fstream f(usersDat, std::ios::in | std::ios::out | std::ios::binary);
  DoorUserBytes bytes{};
  if (!f.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) return false;
  DoorUser user = DecodeDoorUser(bytes);
  user.ignoreLimits = true;
  user.createIndexes = true;
  user.scanNewFiles = false;
  user.collectBulletins = false;
  user.collectNews = false;
  for (int n = 1; n <= static_cast<int>(userfile::kAreaCount); ++n) user.areaSelection[n] = 0x04;
  bytes = EncodeDoorUser(user);
  f.seekp(0);
  return static_cast<bool>(f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int BuildBoard(const Board& b, const std::string& programs) {
  mkboard::Description description;
  std::string error;
  if (!mkboard::ParseDescription(Description(b), description, error) ||
      !mkboard::WriteBoard(description, b.root, error)) {
    std::fprintf(stderr, "board: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  for (const char* file : {"SCREENS.PAC", "MAINMENU.HLP", "SELECT.HLP", "KEYWORD.HLP"}) {
    fs::copy_file(programs + "/" + file, b.root + "/DOOR/" + file,
                  fs::copy_options::overwrite_existing, ec);
    if (ec && std::string(file) == "SCREENS.PAC") {
      std::fprintf(stderr, "no %s/%s: %s\n", programs.c_str(), file, ec.message().c_str());
      return 1;
    }
  }
  if (!PrepareCaller(b.root + "/DOOR/USERS.DAT")) {
    std::fprintf(stderr, "no caller's record in %s/DOOR/USERS.DAT\n", b.root.c_str());
    return 1;
  }
  RealClock clock;
  Toolkit tk(clock);
  bench::Rng rng;
  bench::HudsonFill hudson;
  hudson.messages = std::min(kHudsonShare, b.messages * 32 / 100);
  hudson.boards = std::min(kHudsonBoardsUsed, b.areas);
  if (bench::FillHudsonBase(tk, b.ra + "/MSGBASE/", hudson, rng) != hudson.messages) return 1;
  const int jamAreas = b.areas - hudson.boards;
  const int jam = b.messages - hudson.messages;
  bench::JamFill fill;
  fill.attribute = kJamLocal | kJamTypeEcho;
  for (int a = 0; a < jamAreas; ++a) {
    const int n = hudson.boards + 1 + a;
    if (!bench::FillJamArea(b.ra + "/JAM/A" + std::to_string(n), bench::Share(jam, jamAreas, a),
                            fill, rng)) {
      return 1;
    }
  }
  return 0;
}

using Run = bench::ChildRun;
using bench::RunInChild;

Run Copy(const std::vector<std::string>& from, const std::string& to) {
  return RunInChild([&] {
    std::vector<char*> argv{const_cast<char*>("cp"), const_cast<char*>("-r")};
    for (const std::string& f : from) argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(const_cast<char*>(to.c_str()));
    argv.push_back(nullptr);
    execvp("cp", argv.data());
    return 127;
  });
}

// Messages in a packet: the header blocks of MESSAGES.DAT.
long CountPacketMessages(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::uint8_t block[128];
  long count = 0;
  if (std::fread(block, 1, 128, f) != 128) count = -1;  // producer block
  while (count >= 0 && std::fread(block, 1, 128, f) == 128) {
    if (block[122] != 0xE1) break;  // the network-area map
    const long blocks =
        std::strtol(std::string(reinterpret_cast<char*>(block) + 116, 6).c_str(), nullptr, 10);
    if (blocks < 1) break;
    ++count;
    std::fseek(f, (blocks - 1) * 128, SEEK_CUR);
  }
  std::fclose(f);
  return count;
}

long PeakKb(pid_t pid) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = text.find("VmHWM:");
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 6);
}

// The 80 x 25 screen that the terminal output leaves, kept up as the output comes: cursor moves
// (ESC [ row ; col H), clears (ESC [ 2 J, ESC [ K), CR, LF and backspace are followed, other
// sequences skipped, a UTF-8 character takes one cell. The door's local mirror paints only the
// cells that changed, so a text is looked for on the rows, not in the stream.
class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  Screen() { Clear(); }
  void Add(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Put(static_cast<unsigned char>(data[i]));
  }
  bool Shows(const std::string& text) const {
    for (const std::string& row : rows_) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Text() const {
    std::string text;
    for (const std::string& row : rows_)
      text += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
    return text;
  }

 private:
  void Clear() { rows_.assign(kRows, std::string(kColumns, ' ')); }
  void Put(unsigned char c) {
    if (state_ == 1) {
      state_ = c == '[' ? 2 : 0;
      numbers_.assign(1, 0);
      return;
    }
    if (state_ == 2) {
      if (c >= '0' && c <= '9') {
        numbers_.back() = numbers_.back() * 10 + (c - '0');
      } else if (c == ';') {
        numbers_.push_back(0);
      } else if (c >= '@' && c <= '~') {
        state_ = 0;
        Sequence(c);
      }
      return;
    }
    if (c == 0x1b) {
      state_ = 1;
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      row_ = std::min(row_ + 1, kRows - 1);
    } else if (c == '\b') {
      column_ = std::max(column_ - 1, 0);
    } else if (c >= 0x20 && (c < 0x80 || c >= 0xC0)) {  // not a UTF-8 continuation byte
      rows_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] =
          c < 0x80 ? static_cast<char>(c) : '?';
      if (column_ < kColumns - 1) ++column_;
    }
  }
  void Sequence(unsigned char final) {
    if (final == 'H') {
      row_ = std::clamp((numbers_[0] == 0 ? 1 : numbers_[0]) - 1, 0, kRows - 1);
      const int column = numbers_.size() > 1 && numbers_[1] != 0 ? numbers_[1] : 1;
      column_ = std::clamp(column - 1, 0, kColumns - 1);
    } else if (final == 'J' && numbers_[0] == 2) {
      Clear();
    } else if (final == 'K' && numbers_[0] == 0) {
      std::string& row = rows_[static_cast<std::size_t>(row_)];
      std::fill(row.begin() + column_, row.end(), ' ');
    }
  }

  std::vector<std::string> rows_;
  std::vector<int> numbers_;
  int row_ = 0;
  int column_ = 0;
  int state_ = 0;
};

struct DoorRun {
  double startup = 0, scan = 0, pack = 0, pause = 0, total = 0;
  long peakKb = 0;
  long packed = -1;
  bool complete = false;
  std::string failure;
};

// One kivo -D local call on the board, to the question and out again.
DoorRun RunDoor(const Board& b, const std::string& kivo, const std::vector<std::string>& wrap) {
  DoorRun r;
  const int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify < 0) {
    r.failure = "no inotify";
    return r;
  }
  // Deletions too: two creations of the same name in a row would be merged into one event when
  // the first has not been read yet.
  const int nodeWatch = inotify_add_watch(notify, b.node.c_str(), IN_CREATE | IN_DELETE);
  std::string workDir;

  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(b.node.c_str()) != 0) _exit(126);
    unsetenv("KIVO_LINE");
    unsetenv("KIVO_CONSOLE");
    unsetenv("RA");
    for (const auto& [k, v] : b.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& w : wrap) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(kivo.c_str()));
    argv.push_back(const_cast<char*>("-D"));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    close(notify);
    r.failure = "no pseudo-terminal";
    return r;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  Clock::time_point banner{}, pauseEnd{}, flow{}, doorId{}, question{};
  int workDirectories = 0;
  Screen screen;
  // The caller's answers after the question: No (not this packet), No (not marked read), and
  // the space at the pause.
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"Do you wish to receive this packet?", "N"},
      {"Do you wish to mark these messages as being read?", "N"},
      {"Press space to continue", " "},
  };
  std::size_t answered = 0;
  bool ended = false;
  int status = 0;
  char chunk[65536];
  const auto deadline = start + std::chrono::seconds(kTimeoutSeconds);
  while (!ended && Clock::now() < deadline) {
    pollfd fds[2] = {{notify, POLLIN, 0}, {master, POLLIN, 0}};
    // While the scan runs DOOR.ID is looked for every millisecond: a watch on the work
    // directory would cost the door an event for each index file it makes.
    const bool scanning = !workDir.empty() && doorId == Clock::time_point{};
    poll(fds, 2, scanning ? 1 : 20);
    const auto now = Clock::now();
    // The directory events first: they happened before the output read with them.
    for (;;) {
      alignas(inotify_event) char events[8192];
      const ssize_t got = read(notify, events, sizeof events);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        const std::string name = e->len > 0 ? e->name : "";
        if (e->wd == nodeWatch && (e->mask & IN_CREATE) && (e->mask & IN_ISDIR) &&
            name.size() > 1 && name[0] == '$') {
          // The first is the call's work directory after the banner's pause, the second the
          // download's, made afresh.
          ++workDirectories;
          if (workDirectories == 1) pauseEnd = now;
          if (workDirectories == 2) {
            flow = now;
            workDir = b.node + "/" + name;
          }
        }
      }
    }
    struct stat st;
    if (!workDir.empty() && doorId == Clock::time_point{} &&
        stat((workDir + "/DOOR.ID").c_str(), &st) == 0) {
      doorId = now;
    }
    for (;;) {
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      screen.Add(chunk, static_cast<std::size_t>(got));
    }
    if (banner == Clock::time_point{} && screen.Shows("KIVO - The Kivomail")) banner = now;
    if (answered < answers.size() && screen.Shows(answers[answered].first)) {
      if (answered == 0) {
        question = now;
        r.peakKb = PeakKb(pid);
        if (!workDir.empty()) r.packed = CountPacketMessages(workDir + "/MESSAGES.DAT");
        // A profiler in front: the door is its child.
        if (!wrap.empty()) r.peakKb = 0;
      }
      if (write(master, answers[answered].second.data(), 1) != 1) break;
      ++answered;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.failure = "the door did not end (its screen is in door-screen.txt)";
    std::ofstream(b.root + "/door-screen.txt") << screen.Text();
  }
  close(master);
  close(notify);
  const Clock::time_point none{};
  if (banner == none || pauseEnd == none || flow == none || doorId == none || question == none) {
    if (r.failure.empty()) {
      r.failure = "not seen:";
      if (banner == none) r.failure += " the banner";
      if (pauseEnd == none) r.failure += " the work directory";
      if (flow == none) r.failure += " the download's work directory";
      if (doorId == none) r.failure += " DOOR.ID";
      if (question == none) r.failure += " the question";
      r.failure += " (the screen is in door-screen.txt)";
      std::ofstream(b.root + "/door-screen.txt") << screen.Text();
    }
    return r;
  }
  r.startup = Seconds(banner - start) + Seconds(flow - pauseEnd);
  r.pause = Seconds(pauseEnd - banner);
  r.scan = Seconds(doorId - flow);
  r.pack = Seconds(question - doorId);
  r.total = Seconds(question - start);
  r.complete =
      r.failure.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.packed == b.messages;
  if (!r.complete && r.failure.empty()) {
    r.failure = "packed " + std::to_string(r.packed) + " of " + std::to_string(b.messages) +
                ", exit status " + std::to_string(status);
  }
  return r;
}

struct Result {
  Board board;
  DoorRun door;  // the best of each part, of the calls that came to the question
  bool haveDoor = false;
  Run packing, copy;
  long doorPeakKb = 0, packingPeakKb = 0;
  long packingPacked = -1;
  bool complete = true;
  std::string failure;
};

void KeepBest(DoorRun& best, const DoorRun& r, bool first) {
  if (first) {
    best = r;
    return;
  }
  best.startup = std::min(best.startup, r.startup);
  best.scan = std::min(best.scan, r.scan);
  best.pack = std::min(best.pack, r.pack);
  best.pause = std::min(best.pause, r.pause);
  best.total = std::min(best.total, r.total);
}

const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  signal(SIGPIPE, SIG_IGN);
  int rounds = 3;
  std::vector<int> messageCounts = {10000, 100000};
  std::vector<int> areaCounts = {200, 2000};
  std::string scratch;
  std::vector<std::string> wrap;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--rounds") {
      rounds = std::max(1, std::atoi(value.c_str()));
    } else if (key == "--messages") {
      messageCounts = Numbers(value);
    } else if (key == "--areas") {
      areaCounts = Numbers(value);
    } else if (key == "--scratch") {
      scratch = value;
    } else if (key == "--wrap") {
      std::stringstream s(value);
      std::string word;
      while (s >> word) wrap.push_back(word);
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if ((argc - 1) % 2 != 0 || messageCounts.empty() || areaCounts.empty()) {
    std::fprintf(stderr,
                 "usage: door_bench [--rounds N] [--messages 10000,100000] [--areas 200,2000] "
                 "[--scratch DIR] [--wrap 'COMMAND ...']\n");
    return 2;
  }
  for (int a : areaCounts) {
    if (a > static_cast<int>(userfile::kAreaCount)) {
      std::fprintf(stderr, "at most %zu areas\n", userfile::kAreaCount);
      return 2;
    }
  }
  const bool keep = !scratch.empty();
  scratch = bench::ScratchDirectory(scratch, "door");
  if (scratch.empty()) return 1;
  const std::string programs = bench::ProgramsDirectory();
  const std::string kivo = programs + "/kivo";
  if (access(kivo.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no %s (KIVO_BIN names the directory of the programs)\n", kivo.c_str());
    return 1;
  }
  std::printf("door bench in %s, kivo from %s\n", scratch.c_str(), programs.c_str());

  std::vector<Result> results;
  for (int messages : messageCounts) {
    for (int areas : areaCounts) {
      Result result;
      Board& b = result.board;
      b.messages = messages;
      b.areas = areas;
      b.root = scratch + "/b" + std::to_string(messages) + "x" + std::to_string(areas);
      b.ra = b.root + "/RA";
      b.node = b.root + "/NODE1";
      if ((b.ra + "/JAM/A" + std::to_string(areas) + ".jhr").size() > 60) {
        std::fprintf(stderr, "the scratch directory's path is too long for the board's files\n");
        return 1;
      }
      // A board built by an earlier run in the same scratch directory is used again: the
      // calls change nothing in its bases.
      const std::string built = b.root + "/built";
      b.env = BoardEnvironment(b.root);
      if (fs::exists(built) && !b.env.empty()) {
        std::printf("board of %d messages in %d areas from an earlier run\n", messages, areas);
        results.push_back(result);
        continue;
      }
      std::error_code ec;
      fs::remove_all(b.root, ec);
      const Run build = RunInChild([&] { return BuildBoard(b, programs); });
      if (build.status != 0) {
        std::fprintf(stderr, "building the board of %d messages in %d areas failed\n", messages,
                     areas);
        return 1;
      }
      std::ofstream(built) << "door bench board\n";
      b.env = BoardEnvironment(b.root);
      std::printf("board of %d messages in %d areas built in %.1f s\n", messages, areas,
                  build.seconds);
      std::fflush(stdout);
      results.push_back(result);
    }
  }

  std::printf("per round and board: door start-up/scan/pack s (pause s), packing s, cp s\n");
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d:\n", round + 1);
    for (Result& result : results) {
      const Board& b = result.board;
      std::error_code ec;
      const std::string work = b.root + "/packing-work";
      const std::string copy = b.root + "/copy";
      if (round == 0) {
        // The page cache warmed for every contender alike.
        fs::remove_all(b.root + "/warm", ec);
        fs::create_directories(b.root + "/warm");
        Copy({b.ra + "/MSGBASE", b.ra + "/JAM"}, b.root + "/warm");
      }
      const DoorRun door = RunDoor(b, kivo, wrap);
      fs::remove_all(work, ec);
      const Run packing =
          RunInChild([&] { return bench::PackAllMessages(b.ra + "/", b.ra + "/MSGBASE/", work); });
      const long packingPacked = CountPacketMessages(work + "/MESSAGES.DAT");
      fs::remove_all(copy, ec);
      fs::create_directories(copy);
      const Run cp = Copy({b.ra + "/MSGBASE", b.ra + "/JAM"}, copy);
      std::printf("  %7d messages %5d areas: %.3f/%.3f/%.3f (%.2f)  %.3f  %.3f%s\n", b.messages,
                  b.areas, door.startup, door.scan, door.pack, door.pause, packing.seconds,
                  cp.seconds, door.failure.empty() ? "" : ("  door: " + door.failure).c_str());
      std::fflush(stdout);
      // Only calls that came to the question count.
      if (door.complete) {
        KeepBest(result.door, door, !result.haveDoor);
        result.haveDoor = true;
      }
      if (round == 0 || packing.seconds < result.packing.seconds) result.packing = packing;
      if (round == 0 || cp.seconds < result.copy.seconds) result.copy = cp;
      result.doorPeakKb = std::max(result.doorPeakKb, door.peakKb);
      result.packingPeakKb = std::max(result.packingPeakKb, packing.peakKb);
      result.packingPacked = packingPacked;
      result.complete = result.complete && door.complete && packing.status == 0 &&
                        packingPacked == b.messages && cp.status == 0;
      if (!door.complete && result.failure.empty()) result.failure = door.failure;
    }
  }

  std::printf(
      "\nbest of %d rounds (seconds); door: start-up (pause left out), scan, pack, scan + pack;\n"
      "packing: the packing bench's step on the same board; cp: cp -r of the message bases\n",
      rounds);
  std::printf("%8s %5s %8s %7s %7s %8s %8s %7s %8s %8s %7s %9s %9s\n", "messages", "areas",
              "start-up", "scan", "pack", "door s+p", "packing", "cp", "door/pk", "door/cp",
              "pk/cp", "door KB", "pack KB");
  for (const Result& r : results) {
    const double doorPacking = r.door.scan + r.door.pack;
    std::printf("%8d %5d %8.3f %7.3f %7.3f %8.3f %8.3f %7.3f %8.2f %8.2f %7.2f %9ld %9ld%s\n",
                r.board.messages, r.board.areas, r.door.startup, r.door.scan, r.door.pack,
                doorPacking, r.packing.seconds, r.copy.seconds, doorPacking / r.packing.seconds,
                doorPacking / r.copy.seconds, r.packing.seconds / r.copy.seconds, r.doorPeakKb,
                r.packingPeakKb, r.complete ? "" : ("  (incomplete: " + r.failure + ")").c_str());
  }

  std::printf("\ntargets:\n");
  for (const Result& r : results) {
    const double ratio = (r.door.scan + r.door.pack) / r.packing.seconds;
    std::printf("  door scan + pack / packing bench, %6d messages %4d areas: %5.2f (<= 1.3) %s\n",
                r.board.messages, r.board.areas, ratio, Verdict(ratio <= 1.3));
  }
  const int fewest = *std::min_element(areaCounts.begin(), areaCounts.end());
  const int most = *std::max_element(areaCounts.begin(), areaCounts.end());
  if (fewest != most) {
    for (int messages : messageCounts) {
      const Result* low = nullptr;
      const Result* high = nullptr;
      for (const Result& r : results) {
        if (r.board.messages != messages) continue;
        if (r.board.areas == fewest) low = &r;
        if (r.board.areas == most) high = &r;
      }
      const double ratio = high->door.startup / low->door.startup;
      std::printf("  start-up %d areas / %d areas, %6d messages:        %5.2f (<= 10) %s\n", most,
                  fewest, messages, ratio, Verdict(ratio <= 10));
    }
  }
  for (const Result& r : results) {
    if (r.board.messages != 100000) continue;
    const double ratio = (r.door.scan + r.door.pack) / r.copy.seconds;
    std::printf("  door scan + pack / cp, %6d messages %4d areas:            %5.2f (<= 1.5) %s\n",
                r.board.messages, r.board.areas, ratio, Verdict(ratio <= 1.5));
  }
  if (!keep) fs::remove_all(scratch);
  return 0;
}
