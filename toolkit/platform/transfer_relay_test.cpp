#include "toolkit/platform/transfer_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "toolkit/platform/clock.h"
#include "toolkit/platform/line.h"
#include "toolkit/platform/process.h"

namespace kivo {
namespace {

// The caller's side of a socket line, and the door's line over the other end.
class TransferRelayTest : public ::testing::Test {
 protected:
  TransferRelayTest() {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    caller = pair[0];
    line = std::make_unique<PosixLine>(clock, pair[1], pair[1], true);
    line->SerialInit();
  }
  ~TransferRelayTest() override {
    line.reset();
    if (caller >= 0) close(caller);
  }

  // Runs the shell command behind a relay; its run result.
  std::uint16_t Run(const std::string& command) {
    TransferRelay relay;
    EXPECT_TRUE(relay.Open());
    ChildStreams streams{relay.programEnd(), relay.programEnd(), -1};
    const std::uint16_t result = RunChildProcess("/bin/sh", {"sh", "-c", command}, {}, streams, {},
                                                 [&](pid_t pid) { relay.Run(*line, pid); });
    hungUp = relay.hungUp();
    return result;
  }

  std::string Received() {
    std::string got;
    char buffer[4096];
    pollfd p{caller, POLLIN, 0};
    while (poll(&p, 1, 200) > 0) {
      ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  RealClock clock;
  int caller = -1;
  std::unique_ptr<PosixLine> line;
  bool hungUp = false;
};

// Bytes go both ways unchanged, the program's last bytes included, also when it ends at once
// after writing them; what the caller sent before the program started is not lost either.
TEST_F(TransferRelayTest, RelaysBothWaysUpToTheProgramsLastByte) {
  const std::string typed = std::string("abc\xff\x00\r\n", 7) + "end\n";
  ASSERT_EQ(write(caller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(Run("head -c 11 | od -An -tx1 | tr -d ' \\n'; printf '\\377OO'"), 0);
  EXPECT_EQ(Received(), "616263ff000d0a656e640a\xffOO");
  EXPECT_FALSE(hungUp);
}

// Much more than any buffer holds: the relay waits for the caller's reads, nothing is lost.
TEST_F(TransferRelayTest, ManyBytesArriveWhole) {
  constexpr std::size_t kSize = 3000000;
  std::size_t got = 0;
  bool allFf = true;
  std::thread reader([&] {
    char buffer[65536];
    while (got < kSize) {
      ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) allFf = allFf && buffer[i] == '\xff';
      got += static_cast<std::size_t>(n);
    }
  });
  EXPECT_EQ(Run("head -c 3000000 /dev/zero | tr '\\0' '\\377'"), 0);
  reader.join();
  EXPECT_EQ(got, kSize);
  EXPECT_TRUE(allFf);
}

// The caller hangs up while the program waits for input: it is told as a closed terminal tells
// it, and the door goes on within seconds.
TEST_F(TransferRelayTest, HangUpEndsTheProgram) {
  close(caller);
  caller = -1;
  EXPECT_EQ(Run("exec sleep 30"), runresult::kSignalBase + SIGHUP);
  EXPECT_TRUE(hungUp);
}

// One that ignores SIGHUP is killed after a grace time.
TEST_F(TransferRelayTest, ProgramThatIgnoresTheHangUpIsKilled) {
  std::thread hangUp([&] {
    char c;
    while (read(caller, &c, 1) == 1 && c != '!') {
    }
    close(caller);
    caller = -1;
  });
  EXPECT_EQ(Run("trap '' HUP; echo !; exec sleep 30"), runresult::kSignalBase + SIGKILL);
  hangUp.join();
  EXPECT_TRUE(hungUp);
}

}  // namespace
}  // namespace kivo
