/*
 * Gives a benchmark its working and program folders, and measures a step in a forked child. The
 * fork lets wait4 report the child's own peak memory and keeps the step's memory changes out of
 * the parent.
 */
#include "bench/common/bench_setup.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kivo::bench {

std::string ScratchDirectory(const std::string& given, const std::string& benchName) {
  namespace fs = std::filesystem;
  if (given.empty()) {
    std::string pattern = (fs::temp_directory_path() / ("kivo-" + benchName + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so pattern itself holds the new name.
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  std::error_code ec;
  fs::create_directories(given, ec);
  const fs::path absolute = fs::absolute(given, ec);
  return ec ? std::string() : absolute.string();
}

std::string ProgramsDirectory() {
  const char* bin = std::getenv("KIVO_BIN");
  return bin != nullptr && *bin != '\0' ? bin : KIVO_BENCH_BIN;
}

ChildRun RunInChild(const std::function<int()>& body) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  // _exit does not flush output buffered before the fork, so the parent's text is not printed
  // twice.
  if (pid == 0) _exit(body());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  // Exit code 3 gives 3; death by signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace kivo::bench
