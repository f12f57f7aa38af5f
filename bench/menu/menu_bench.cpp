// menu_bench [rounds] [scratch directory]: how fast the main menu and its screens answer a key.
//
// Writes a sample board of 400 message areas (Hudson boards and JAM bases, every fourth one
// selected, a few readable by the sysop only) and starts the real kivo without a mode for a
// remote caller at 38400 bps in ANSI mode: the bench is the caller, on the other side of the
// pseudo-terminal that is the door's line. At the main menu it then types, each time after a
// pause of 50 to 1000 ms (so that some keys come while the door's wait between two polls is at
// its longest):
//
//   I, N        the -INDEX screen and back to the menu
//   V, space    the settings screen and back
//   C, N, P, Q  the conference list, its next page, the first page again, back to the menu
//
// For each key it measures the time from writing the key to the first byte of the answer
// (the menu answering) and to the last byte of the screen it draws (the answer complete), and
// prints the median and the largest of each, rounds (default 20) times every key. Target: the
// first byte within 50 ms. A given scratch directory is created when missing and kept.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/common/bench_setup.h"
#include "tools/mkboard/board_description.h"
#include "tools/mkboard/board_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kAreas = 400;

std::string Description() {
  std::string d =
      "[board]\nname = Bench BBS\n\n[door]\nbbsId = BENCH\nlogLevel = C\nshowTitleScreen = off\n";
  for (int n = 1; n <= kAreas; ++n) {
    d += "\n[area " + std::to_string(n) + "]\nname = Bench area number " + std::to_string(n) + "\n";
    d += n <= 200 ? "base = hudson\n" : "base = jam\njam = JAM\\A" + std::to_string(n) + "\n";
    d += n % 17 == 0 ? "read-security = 255\n" : "read-security = 10\n";
  }
  d += "\n[caller]\nname = Bench Caller\nsecurity = 100\nbaud = 38400\nansi = yes\nminutes = 120\n";
  for (int n = 4; n <= kAreas; n += 4) d += "select = " + std::to_string(n) + " pk\n";
  return d;
}

std::map<std::string, std::string> ReadEnv(const std::string& path) {
  std::map<std::string, std::string> env;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

// The door on the slave side of a pseudo-terminal; the bench reads and writes the master.
class Door {
 public:
  Door(const std::string& kivo, const std::string& dir,
       const std::map<std::string, std::string>& env) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      unsetenv("KIVO_LINE");
      unsetenv("KIVO_CONSOLE");
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      execl(kivo.c_str(), "kivo", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Door() {
    if (master_ >= 0) close(master_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // Reads until the output since the last Send holds text (true) or ms have passed.
  bool ReadUntil(const std::string& text, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (output_.find(text, from_) == std::string::npos) {
      const int left = static_cast<int>(Ms(end - Clock::now()).count());
      if (left <= 0 || !Pump(left)) return false;
    }
    last_ = Clock::now();
    return true;
  }

  // Writes a key; the time until the first byte that follows it, and until text has come.
  std::pair<double, double> Answer(char key, const std::string& text) {
    Drain();
    from_ = output_.size();
    first_ = Clock::time_point{};
    const auto sent = Clock::now();
    if (write(master_, &key, 1) != 1) return {-1, -1};
    if (!ReadUntil(text, 10000)) return {-1, -1};
    // Whatever belongs to the same screen and is still under way.
    while (Pump(30)) {
    }
    return {Ms(first_ - sent).count(), Ms(last_ - sent).count()};
  }

 private:
  // Takes what the door wrote within ms; false when nothing came.
  bool Pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[8192];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    const auto now = Clock::now();
    if (first_ == Clock::time_point{}) first_ = now;
    last_ = now;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  void Drain() {
    while (Pump(0)) {
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  std::size_t from_ = 0;
  Clock::time_point first_, last_;
};

struct Series {
  std::vector<double> first, complete;
};

void Print(const char* what, Series s) {
  if (s.first.empty()) return;
  std::sort(s.first.begin(), s.first.end());
  std::sort(s.complete.begin(), s.complete.end());
  std::printf(
      "  %-28s first byte median %6.2f ms, max %6.2f ms;  complete median %7.2f ms, max %7.2f ms\n",
      what, s.first[s.first.size() / 2], s.first.back(), s.complete[s.complete.size() / 2],
      s.complete.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::string scratch = kivo::bench::ScratchDirectory(argc > 2 ? argv[2] : "", "menu");
  if (scratch.empty()) return 1;
  const std::string programs = kivo::bench::ProgramsDirectory();
  const std::string root = scratch + "/board";

  kivo::mkboard::Description description;
  std::string error;
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!kivo::mkboard::ParseDescription(Description(), description, error) ||
      !kivo::mkboard::WriteBoard(description, root, error)) {
    std::fprintf(stderr, "board: %s\n", error.c_str());
    return 1;
  }
  for (const char* file : {"SCREENS.PAC", "MAINMENU.HLP", "SELECT.HLP", "KEYWORD.HLP"}) {
    fs::copy_file(programs + "/" + file, root + "/DOOR/" + file,
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "no %s/%s: %s\n", programs.c_str(), file, ec.message().c_str());
      return 1;
    }
  }

  Door door(programs + "/kivo", root + "/NODE1", ReadEnv(root + "/board.env"));
  if (!door.started() || !door.ReadUntil("minutes remaining", 20000)) {
    std::fprintf(stderr, "the door did not come to its menu\n");
    return 1;
  }

  struct Step {
    char key;
    const char* until;
    const char* what;
  };
  const std::vector<Step> steps = {
      {'I', "(Y/N): ", "I: -INDEX screen"},
      {'N', "minutes remaining", "N: the menu again"},
      {'V', "Press space to continue", "V: settings screen"},
      {' ', "minutes remaining", "space: the menu again"},
      {'C', "(Q)uit.", "C: conference list"},
      {'N', "(Q)uit.", "N: its next page"},
      {'P', "(Q)uit.", "P: the first page again"},
      {'Q', "minutes remaining", "Q: the menu again"},
  };
  std::vector<Series> series(steps.size());
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pause(50, 1000);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
      const auto [first, complete] = door.Answer(steps[i].key, steps[i].until);
      if (first < 0) {
        std::fprintf(stderr, "no answer to %s in round %d\n", steps[i].what, r + 1);
        return 1;
      }
      series[i].first.push_back(first);
      series[i].complete.push_back(complete);
    }
  }
  door.Answer('Q', "Returning to");

  Series all;
  for (const Series& s : series) {
    all.first.insert(all.first.end(), s.first.begin(), s.first.end());
    all.complete.insert(all.complete.end(), s.complete.begin(), s.complete.end());
  }
  std::printf("menu bench: kivo at 38400 bps on a pseudo-terminal, %d areas, %d rounds\n", kAreas,
              rounds);
  for (std::size_t i = 0; i < steps.size(); ++i) Print(steps[i].what, series[i]);
  Print("every key", all);
  std::printf("target: the first byte of the answer within 50 ms of the key\n");
  return 0;
}
