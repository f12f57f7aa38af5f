// telnet_bench [megabytes] [rounds] [scratch directory]: what the telnet line costs.
//
// Transfer: a file of random bytes (default 10 MB, so about 1 in 256 is 0xFF) goes from the
// door's side to the caller with the real sz and rz over a loopback TCP connection, four ways
// in the same run:
//   clean      sz on the socket itself, rz on the other end (how a door ran before the relay);
//   relay      the door's line on the clean socket, sz behind the door's relay (every line but
//              a modem's);
//   clean-pty  sz on the clean socket; the caller a terminal program (the tests' own caller
//              without telnet) running rz on a pseudo-terminal of its own;
//   telnet-socket  the door's telnet line (KIVO_LINE=telnet:fd:N), sz behind the relay through
//              the telnet layer, BINARY agreed; the tests' own telnet caller relaying to rz on a
//              socket pair (no terminal on either side);
//   telnet     the same door; the caller the terminal program of clean-pty speaking telnet.
// Each is run `rounds` times (default 3); the median times and the ratios telnet-socket/clean
// and telnet/clean-pty (the same caller with and without telnet) are printed. Target: telnet
// within 1.3 times the clean socket.
//
// Keys: linecheck, the small door that answers every key, on the clean socket (fd:N) and on the
// telnet line; 200 keys each, one every 20 ms; the time from writing a key to its whole answer
// line. Target: the telnet median within 2 ms of the clean one.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/bench_setup.h"
#include "tests/testing/telnet_caller.h"
#include "toolkit/platform/clock.h"
#include "toolkit/platform/open_line.h"
#include "toolkit/platform/process.h"
#include "toolkit/platform/transfer_relay.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A program in dir with fd as its standard input and output; its pid.
pid_t Start(int fd, const std::string& dir, const std::vector<std::string>& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The door's side in a child process: the line the setting names, sz behind the relay.
pid_t StartDoorSide(const std::string& setting, const std::string& dir, const std::string& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    kivo::RealClock clock;
    auto line = kivo::OpenLine(clock, setting);
    if (line->SerialInit().signature != kivo::kSerialSignature) _exit(125);
    kivo::TransferRelay relay;
    if (!relay.Open()) _exit(124);
    line->BeginTransfer();
    const std::uint16_t result = kivo::RunChildProcess(
        "/usr/bin/sz", {"sz", "-b", "-q", file}, {}, {relay.programEnd(), relay.programEnd(), -1},
        {}, [&](pid_t child) { relay.Run(*line, child); });
    line->EndTransfer();
    line->SerialWaitSent();
    _exit(result & 0xFF);
  }
  return pid;
}

struct Pair {
  int door = -1;
  int caller = -1;
};

Pair LoopbackPair() {
  Pair p;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), length);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  p.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  connect(p.caller, reinterpret_cast<sockaddr*>(&address), length);
  p.door = accept4(listener, nullptr, nullptr, 0);
  close(listener);
  return p;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) ==
         std::string(std::istreambuf_iterator<char>(y), {});
}

// One transfer; its seconds, or -1 when it failed.
double Transfer(const std::string& way, const std::string& scratch) {
  const std::string from = scratch + "/from";
  const std::string to = scratch + "/to-" + way;
  fs::remove_all(to);
  fs::create_directories(to);
  const auto start = Steady::now();
  int doorStatus = 0;
  int callerStatus = 0;
  if (way == "clean") {
    Pair p = LoopbackPair();
    const pid_t door = Start(p.door, from, {"sz", "-b", "-q", "PACKET.QWK"});
    const pid_t caller = Start(p.caller, to, {"rz", "-b", "-q"});
    close(p.door);
    close(p.caller);
    doorStatus = WaitFor(door);
    callerStatus = WaitFor(caller);
  } else if (way == "relay") {
    Pair p = LoopbackPair();
    const pid_t door = StartDoorSide("fd:" + std::to_string(p.door), from, "PACKET.QWK");
    const pid_t caller = Start(p.caller, to, {"rz", "-b", "-q"});
    close(p.door);
    close(p.caller);
    doorStatus = WaitFor(door);
    callerStatus = WaitFor(caller);
  } else if (way == "telnet-socket") {
    // The door's telnet line; the caller's telnet with rz on a socket pair, no terminal.
    kivo::testing::TelnetCaller::Options options;
    options.programOnPty = false;
    kivo::testing::TelnetCaller caller(options);
    const pid_t door =
        StartDoorSide("telnet:fd:" + std::to_string(caller.doorEnd()), from, "PACKET.QWK");
    caller.CloseDoorEnd();
    callerStatus = caller.Run(to, {"rz", "-b", "-q"});
    caller.HangUp();
    doorStatus = WaitFor(door);
  } else {
    // The caller's terminal program, with rz on its own pseudo-terminal: on the clean socket
    // (the baseline of the telnet line) or speaking telnet.
    kivo::testing::TelnetCaller::Options options;
    options.telnet = way == "telnet";
    kivo::testing::TelnetCaller caller(options);
    const std::string socket = std::to_string(caller.doorEnd());
    const pid_t door = way == "telnet"
                           ? StartDoorSide("telnet:fd:" + socket, from, "PACKET.QWK")
                           : Start(caller.doorEnd(), from, {"sz", "-b", "-q", "PACKET.QWK"});
    caller.CloseDoorEnd();
    callerStatus = caller.Run(to, {"rz", "-b", "-q"});
    caller.HangUp();
    doorStatus = WaitFor(door);
  }
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  if (doorStatus != 0 || callerStatus != 0 || !SameFile(from + "/PACKET.QWK", to + "/PACKET.QWK")) {
    std::fprintf(stderr, "telnet_bench: the %s transfer failed (door %d, caller %d)\n", way.c_str(),
                 doorStatus, callerStatus);
    return -1;
  }
  return seconds;
}

// Key latency of linecheck on the setting, run in dir (its QWKERROR.LOG goes there); milliseconds
// per key.
std::vector<double> Keys(bool telnet, const std::string& programs, const std::string& dir) {
  std::vector<double> times;
  Pair p = LoopbackPair();
  const pid_t door = fork();
  if (door == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("KIVO_LINE", ((telnet ? "telnet:fd:" : "fd:") + std::to_string(p.door)).c_str(), 1);
    unsetenv("KIVO_CONSOLE");
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    const std::string path = programs + "/linecheck";
    execl(path.c_str(), "linecheck", "remote", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(p.door);
  std::string seen;
  auto readUntil = [&](const std::string& text) {
    char buffer[4096];
    while (seen.find(text) == std::string::npos) {
      pollfd fd{p.caller, POLLIN, 0};
      if (poll(&fd, 1, 5000) <= 0) return false;
      const ssize_t n = read(p.caller, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };
  if (readUntil("READY")) {
    // The telnet line's negotiations at the start are left unanswered: the keys are plain.
    for (int i = 0; i < 200; ++i) {
      usleep(20000);
      const char key = "abcdefghijklmnoprstuvwxyz"[i % 25];  // not q, which ends linecheck
      seen.clear();
      const auto start = Steady::now();
      if (write(p.caller, &key, 1) != 1) break;
      if (!readUntil(std::string("KEY ") + key + "\n")) break;
      times.push_back(Ms(Steady::now() - start).count());
    }
  }
  if (write(p.caller, "q", 1) != 1) {
  }
  close(p.caller);
  WaitFor(door);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string scratch = kivo::bench::ScratchDirectory(argc > 3 ? argv[3] : "", "telnet");
  const std::string programs = kivo::bench::ProgramsDirectory();
  if (scratch.empty() || megabytes <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: telnet_bench [megabytes] [rounds] [scratch directory]\n");
    return 2;
  }
  fs::create_directories(scratch + "/from");
  {
    std::mt19937 random(19);
    std::string bytes(static_cast<std::size_t>(megabytes) << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(scratch + "/from/PACKET.QWK", std::ios::binary) << bytes;
  }

  std::printf("Transfer of %d MB with sz and rz over loopback TCP, %d rounds (median):\n",
              megabytes, rounds);
  std::map<std::string, double> median;
  for (const std::string way : {"clean", "relay", "telnet-socket", "clean-pty", "telnet"}) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      const double s = Transfer(way, scratch);
      if (s < 0) return 1;
      times.push_back(s);
    }
    const double m = Median(times);
    std::printf("  %-7s %7.3f s  %6.1f MB/s\n", way.c_str(), m, megabytes / m);
    median[way] = m;
  }
  std::printf("  telnet-socket / clean = %.2f, telnet / clean-pty = %.2f (target: at most 1.30)\n",
              median["telnet-socket"] / median["clean"], median["telnet"] / median["clean-pty"]);

  const std::vector<double> cleanKeys = Keys(false, programs, scratch);
  const std::vector<double> telnetKeys = Keys(true, programs, scratch);
  if (cleanKeys.size() < 200 || telnetKeys.size() < 200) {
    std::fprintf(stderr, "telnet_bench: linecheck did not answer every key (%zu, %zu)\n",
                 cleanKeys.size(), telnetKeys.size());
    return 1;
  }
  const double a = Median(cleanKeys);
  const double b = Median(telnetKeys);
  std::printf("Key to answer, linecheck, 200 keys (median / largest):\n");
  std::printf("  clean   %6.2f ms / %6.2f ms\n", a,
              *std::max_element(cleanKeys.begin(), cleanKeys.end()));
  std::printf("  telnet  %6.2f ms / %6.2f ms\n", b,
              *std::max_element(telnetKeys.begin(), telnetKeys.end()));
  std::printf("  telnet - clean = %.2f ms (target: at most 2 ms)\n", b - a);
  return 0;
}
