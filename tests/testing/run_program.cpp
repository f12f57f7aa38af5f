/*
 * Starts a program in a forked child with its output sent to files, polls for its end and reads
 * the files back. PreparedExec gathers the argument and environment arrays before the fork, so
 * that the child only has to switch directory, redirect its descriptors and exec.
 */
#include "tests/testing/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kivo::testing {

std::string ProgramPath(const std::string& name) {
  const char* bin = std::getenv("KIVO_BIN");
  return std::string(bin ? bin : KIVO_DEFAULT_BIN) + "/" + name;
}

PreparedExec::PreparedExec(const std::string& program, const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env)
    : program_(program) {
  strings_ = argv;
  const std::size_t argc = strings_.size();
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // A variable named in env is left out here whether it gets a new value or none, so the loop
    // below never makes a duplicate.
    if (env.count(entry.substr(0, entry.find('='))) == 0) strings_.push_back(entry);
  }
  for (const auto& [k, v] : env) {
    if (v) strings_.push_back(k + "=" + *v);
  }
  // Pointers are taken only once strings_ has stopped growing, since a reallocation would leave
  // them dangling.
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    (i < argc ? argv_ : envp_).push_back(strings_[i].data());
  }
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

void PreparedExec::Exec() const {
  execvpe(program_.c_str(), argv_.data(), envp_.data());
  // _exit keeps the child from running the parent's exit handlers and flushing its copied stdio
  // buffers.
  _exit(127);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir,
                         const std::map<std::string, std::optional<std::string>>& env,
                         int timeoutSeconds) {
  std::string outPath = dir + "/.program-out";
  std::string errPath = dir + "/.program-err";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const PreparedExec exec(program, argv, env);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    // Files, unlike pipes, cannot fill up and block a program while the parent only waits.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    exec.Exec();
  }
  ProgramResult result;
  // 100 polls of 10 ms make a second, so 30 seconds are 3000 polls.
  for (int i = 0; i < timeoutSeconds * 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      break;
    }
    usleep(10000);
  }
  // Still -1 means time ran out: the child is killed and reaped before its files are read, and the
  // status stays -1.
  if (result.status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  auto slurp = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return result;
}

}  // namespace kivo::testing
