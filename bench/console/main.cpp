// bench_console [idle_seconds] [keys]: how much processor a door uses while it waits at GetKey,
// and how long a typed key takes to come back as the door's answer.
//
// A child process runs a door on the slave side of a pseudo-terminal (as a board starts a door
// on Linux) and echoes every key; the parent is the caller. Targets: under 1% of one core while
// idle, under 20 ms from key to answer.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/console.h"
#include "toolkit/platform/line.h"
#include "toolkit/terminate.h"
#include "toolkit/text_utils.h"

namespace {

using Ms = std::chrono::duration<double, std::milli>;

[[noreturn]] void RunDoor() {
  using namespace kivo;
  Toolkit tk(SystemClock());
  PosixLine line(tk.clock, 0, 1, false);
  tk.line = &line;
  tk.call.baud = 2400;
  tk.call.port = 0;
  tk.call.minutesLeft = 600;
  tk.settings.idleCheck = false;
  tk.settings.lastMinute = static_cast<std::uint16_t>(CurrentMinute(tk.clock));
  DetectMultitasker(tk);
  line.SerialInit();
  int code = kivo::RunDoor(tk, [&] {
    PutText(tk, "R");
    for (;;) {
      std::uint8_t key = GetKey(tk);
      if (key == '!') {
        // A screenful in colour, as the door sends its menus.
        std::string screen;
        for (int row = 0; row < 24; ++row)
          screen += "\x1b[0;1;44;33m" + std::string(70, '#') + "\n\r";
        for (int i = 0; i < 10; ++i) PutText(tk, screen);
        PutText(tk, "@");
        continue;
      }
      PutChar(tk, key);
    }
  });
  _exit(code & 0xFF);
}

// CPU time of a process in seconds, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t p = s.rfind(')');
  if (p == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::size_t i = p + 2;
  while (i < s.size()) {
    std::size_t j = s.find(' ', i);
    if (j == std::string::npos) j = s.size();
    fields.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  // Fields from the state on: utime is the 12th, stime the 13th after it.
  double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool ReadByte(int fd, char& c, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  return read(fd, &c, 1) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
  int keys = argc > 2 ? std::atoi(argv[2]) : 50;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (pid == 0) RunDoor();

  char c = 0;
  if (!ReadByte(master, c, 5000) || c != 'R') {
    std::fprintf(stderr, "the door did not start\n");
    kill(pid, SIGKILL);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the back-off settle

  double cpu0 = CpuSeconds(pid);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  double cpu1 = CpuSeconds(pid);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double idlePercent = 100.0 * (cpu1 - cpu0) / wall;

  // Keys typed after pauses of 50 to 1000 ms, so that some come while the door's back-off is at
  // its longest.
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pause(50, 1000);
  std::vector<double> latencies;
  for (int i = 0; i < keys; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    char key = static_cast<char>('a' + i % 26);
    auto sent = std::chrono::steady_clock::now();
    if (write(master, &key, 1) != 1) break;
    char echo = 0;
    if (!ReadByte(master, echo, 2000) || echo != key) {
      std::fprintf(stderr, "key %d did not come back\n", i);
      break;
    }
    latencies.push_back(Ms(std::chrono::steady_clock::now() - sent).count());
  }
  // Output: ten screens of about 2 KB each.
  double outputMs = -1;
  std::size_t got = 0;
  {
    char bang = '!';
    auto start = std::chrono::steady_clock::now();
    if (write(master, &bang, 1) == 1) {
      char b = 0;
      while (ReadByte(master, b, 5000)) {
        ++got;
        if (b == '@') {
          outputMs = Ms(std::chrono::steady_clock::now() - start).count();
          break;
        }
      }
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);

  std::sort(latencies.begin(), latencies.end());
  double mean = 0;
  for (double l : latencies) mean += l;
  if (!latencies.empty()) mean /= static_cast<double>(latencies.size());
  std::printf("idle at GetKey: %.3f%% of one core over %.1f s (target < 1%%)\n", idlePercent, wall);
  if (!latencies.empty()) {
    std::printf(
        "key latency over %zu keys: mean %.2f ms, median %.2f ms, max %.2f ms (target < 20 ms)\n",
        latencies.size(), mean, latencies[latencies.size() / 2], latencies.back());
  }
  if (outputMs >= 0) {
    std::printf("output: %zu bytes in %.1f ms (%.0f KB/s)\n", got, outputMs,
                static_cast<double>(got) / outputMs);
  }
  std::printf("door ended with %d after the caller hung up (1001 & 0xFF = %d)\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1001 & 0xFF);
  return 0;
}
