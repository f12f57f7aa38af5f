// The console on the real line: a small door runs in a pseudo-terminal as a board would start
// it, with the caller on the other side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string Program(const char* name) {
  const char* bin = std::getenv("KIVO_BIN");
  return std::string(bin ? bin : "build/bin") + "/" + name;
}

class PtyDoor {
 public:
  explicit PtyDoor(const char* mode) {
    std::string path = Program("linecheck");
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      unsetenv("KIVO_LINE");
      unsetenv("KIVO_CONSOLE");
      execl(path.c_str(), "linecheck", mode, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyDoor() {
    if (master_ >= 0) close(master_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // Reads until text has come (true) or 10 seconds have passed.
  bool ReadUntil(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (seen_.find(text) != std::string::npos) return true;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return seen_.find(text) != std::string::npos;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
    return false;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void CloseCallerSide() {
    close(master_);
    master_ = -1;
  }
  // The exit status, or -1 when the program has not ended within 10 seconds.
  int Wait() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string seen_;
};

constexpr int kCarrierLost = 1001 & 0xFF;

TEST(LineTest, BytesSentArriveKeysTypedArriveAndHangingUpEndsWith1001) {
  PtyDoor door("remote");
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.ReadUntil("READY\n\r")) << door.seen();
  // The banner and status line are the sysop's: the caller gets the door's bytes only.
  EXPECT_EQ(door.seen().find("VANTOR"), std::string::npos);
  EXPECT_EQ(door.seen(), "READY\n\r");
  door.Type("a");
  ASSERT_TRUE(door.ReadUntil("KEY a\n\r")) << door.seen();
  door.Type("\x03\r");  // raw: Ctrl-C is an ordinary key
  ASSERT_TRUE(door.ReadUntil("KEY \x03\n\rKEY \r\n\r")) << door.seen();
  door.CloseCallerSide();
  EXPECT_EQ(door.Wait(), kCarrierLost);
}

TEST(LineTest, QuitEndsNormally) {
  PtyDoor door("remote");
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.ReadUntil("READY\n\r"));
  door.Type("q");
  ASSERT_TRUE(door.ReadUntil("BYE\n\r"));
  EXPECT_EQ(door.Wait(), 0);
}

TEST(LineTest, LocalCallMirrorsOnItsTerminalAndEndsWhenItCloses) {
  PtyDoor door("local");
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(door.ReadUntil("READY")) << door.seen();
  EXPECT_NE(door.seen().find("VANTOR"), std::string::npos);  // the banner on the sysop's screen
  door.Type("z");
  ASSERT_TRUE(door.ReadUntil("KEY")) << door.seen();
  door.CloseCallerSide();
  EXPECT_EQ(door.Wait(), kCarrierLost);
}

}  // namespace
