/*
 * Runs PosixLine against real sockets, pipes and a pseudo-terminal, with the test holding the
 * other end. The tests check that bytes pass unchanged both ways, that a closed far end becomes a
 * lost carrier, that terminal modes are put back, and how line settings are read. The helpers poll
 * with time limits, so a failing line ends in a failed expectation instead of a hang.
 */
#include "toolkit/platform/line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kivo {
namespace {

// Waits (up to a second) until the line shows one of the status bits, or loses them.
bool WaitFor(Line& line, std::uint16_t bit, bool set = true) {
  // Makes 100 rounds of about 10 ms at most. SerialStatus itself reads from the system, so each
  // round sees fresh state. A line that has hung up offers no descriptors, and the sleep then
  // paces the loop.
  for (int i = 0; i < 100; ++i) {
    if (((line.SerialStatus() & bit) != 0) == set) return true;
    pollfd p[2];
    int n = line.WaitDescriptors(p, 2);
    if (n > 0) {
      poll(p, static_cast<nfds_t>(n), 10);
    } else {
      usleep(10000);
    }
  }
  return false;
}

std::string ReadSome(int fd) {
  pollfd p{fd, POLLIN, 0};
  // Keeps silence apart from the end of the stream: "<nothing>" means a second passed without an
  // event, while an empty string means read returned 0.
  if (poll(&p, 1, 1000) <= 0) return "<nothing>";
  char buf[256];
  ssize_t n = read(fd, buf, sizeof buf);
  return n < 0 ? "<error>" : std::string(buf, static_cast<std::size_t>(n));
}

void Send(Line& line, std::string_view text) {
  for (char c : text) line.SerialSend(static_cast<std::uint8_t>(c));
  // These short texts stay far below the size at which SerialSend flushes by itself, so without
  // this call they would remain queued.
  line.SerialWaitSent();
}

TEST(PosixLineTest, SocketCarriesBytesBothWaysAndHangsUpOnDtr) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // One descriptor serves both ways and the line owns it, so the test closes just sv[1].
  PosixLine line(SystemClock(), sv[0], sv[0], true);
  EXPECT_EQ(line.kind(), PosixLine::Kind::Socket);
  SerialInitAnswer a = line.SerialInit();
  EXPECT_EQ(a.signature, kSerialSignature);
  EXPECT_EQ(a.revision, 5);
  EXPECT_EQ(a.highestFunction, 0x1B);
  std::uint16_t status = line.SerialStatus();
  EXPECT_TRUE(status & linestatus::kCarrier);
  EXPECT_TRUE(status & linestatus::kRoom);
  EXPECT_TRUE(status & linestatus::kEmpty);
  EXPECT_FALSE(status & linestatus::kDataWaiting);

  Send(line, "hello\x1b[0m\xB3");
  EXPECT_EQ(ReadSome(sv[1]), "hello\x1b[0m\xB3");  // unchanged, 8-bit clean
  ASSERT_EQ(write(sv[1], "k\xE1", 2), 2);
  ASSERT_TRUE(WaitFor(line, linestatus::kDataWaiting));
  EXPECT_EQ(line.SerialReceive(), 'k');
  EXPECT_EQ(line.SerialReceive(), 0xE1);

  EXPECT_TRUE(line.DtrHangsUp());
  EXPECT_FALSE(line.HasModem());
  line.SerialSetDtr(false);
  EXPECT_FALSE(line.SerialStatus() & linestatus::kCarrier);
  EXPECT_EQ(ReadSome(sv[1]), "");  // the caller's side sees the end
  close(sv[1]);
}

TEST(PosixLineTest, CarrierGoesWhenTheOtherSideCloses) {
  // A socket, an input pipe whose writer closes, an output pipe whose reader closes.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PosixLine sock(SystemClock(), sv[0], sv[0], true);
  sock.SerialInit();
  close(sv[1]);
  EXPECT_TRUE(WaitFor(sock, linestatus::kCarrier, false));

  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  {
    // The line does not own its descriptors, because out[1] is used again by the second line
    // below; the loop at the end closes them.
    PosixLine line(SystemClock(), in[0], out[1], false);
    EXPECT_EQ(line.kind(), PosixLine::Kind::Pipe);
    line.SerialInit();
    ASSERT_EQ(write(in[1], "ab", 2), 2);
    close(in[1]);
    // What came before the end is still delivered, then the carrier is gone.
    ASSERT_TRUE(WaitFor(line, linestatus::kDataWaiting));
    EXPECT_EQ(line.SerialReceive(), 'a');
    EXPECT_EQ(line.SerialReceive(), 'b');
    EXPECT_TRUE(WaitFor(line, linestatus::kCarrier, false));
    // Returns 0 at once: with the buffer empty and the carrier gone there is nothing to wait for.
    EXPECT_EQ(line.SerialReceive(), 0);
    pollfd p[2];
    EXPECT_EQ(line.WaitDescriptors(p, 2), 0);  // nothing left to wait on: no spinning
  }
  int in2[2];
  // The writing end in2[1] stays open, so the loss seen below can come from the output side alone.
  ASSERT_EQ(pipe(in2), 0);
  {
    PosixLine line(SystemClock(), in2[0], out[1], false);
    line.SerialInit();
    close(out[0]);
    // The loss also clears the queue, so SerialWaitSent inside Send returns at once instead of
    // using up its 10 seconds.
    Send(line, "x");  // the write fails: a lost carrier, not a signal
    EXPECT_TRUE(WaitFor(line, linestatus::kCarrier, false));
  }
  for (int fd : {in[0], out[1], in2[0], in2[1]}) close(fd);
}

TEST(PosixLineTest, PseudoTerminalIsRawForTheCallAndRestoredAfter) {
  // O_NOCTTY keeps the pair from becoming the test's controlling terminal, so closing the master
  // does not send it a SIGHUP.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  tcgetattr(slave, &before);
  // Echo has to be on at the start, or finding it off in raw mode would prove nothing.
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    PosixLine line(SystemClock(), slave, slave, false);
    EXPECT_EQ(line.kind(), PosixLine::Kind::Terminal);
    EXPECT_FALSE(line.DtrHangsUp());
    EXPECT_EQ(line.SerialInit().signature, kSerialSignature);
    termios raw{};
    tcgetattr(slave, &raw);
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    ASSERT_EQ(write(master, "\x03z\r", 3), 3);  // Ctrl-C is just a byte
    ASSERT_TRUE(WaitFor(line, linestatus::kDataWaiting));
    EXPECT_EQ(line.SerialReceive(), 3);
    EXPECT_EQ(line.SerialReceive(), 'z');
    EXPECT_EQ(line.SerialReceive(), '\r');
    Send(line, "a\n\r");
    EXPECT_EQ(ReadSome(master), "a\n\r");  // no echo, no translation
    line.SerialDeinit();
    termios after{};
    tcgetattr(slave, &after);
    // The old mode is back although the line object still exists; SerialDeinit restores it without
    // waiting for the destructor.
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_lflag & ICANON);
    // The line is taken up again after its release, and closing the master must still be noticed.
    line.SerialInit();
    close(master);
    EXPECT_TRUE(WaitFor(line, linestatus::kCarrier, false));
  }
  close(slave);
}

TEST(PosixLineTest, LineDescriptorsReadTheSetting) {
  struct Case {
    const char* where;
    bool ok;
    int in;
    int out;
  } cases[] = {{"", true, 0, 1},
               {"stdio", true, 0, 1},
               {"fd:7", true, 7, 7},
               {"fd:abc", false, -1, -1},
               {"fd:", false, -1, -1},
               {"fd:-3", false, -1, -1},
               {"/nonexistent/ttyS9", false, -1, -1}};
  for (const Case& c : cases) {
    // None of the cases expects -2 or true, so a value that the call failed to set would show.
    int in = -2, out = -2;
    bool opened = true;
    EXPECT_EQ(LineDescriptors(c.where, in, out, opened), c.ok) << c.where;
    EXPECT_EQ(in, c.in) << c.where;
    EXPECT_EQ(out, c.out) << c.where;
    EXPECT_FALSE(opened) << c.where;
  }
  int in = -1, out = -1;
  bool opened = false;
  ASSERT_TRUE(LineDescriptors("/dev/null", in, out, opened));
  EXPECT_TRUE(opened);
  EXPECT_EQ(in, out);
  // O_NONBLOCK served the open and must be off again afterwards.
  EXPECT_EQ(fcntl(in, F_GETFL) & O_NONBLOCK, 0);
  close(in);
}

TEST(PosixLineTest, LinesThatCannotBeOpenedFailTheDriverCheck) {
  // "fd:987" is a well-formed number and passes LineDescriptors; it is the constructor that finds
  // no such open descriptor. The other settings already fail in LineDescriptors.
  for (const char* where : {"fd:abc", "fd:", "fd:987", "/nonexistent/ttyS9"}) {
    auto line = PosixLine::FromSetting(SystemClock(), where);
    EXPECT_EQ(line->kind(), PosixLine::Kind::Closed) << where;
    EXPECT_NE(line->SerialInit().signature, kSerialSignature) << where;
    EXPECT_FALSE(line->SerialStatus() & linestatus::kCarrier);
  }
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto line = PosixLine::FromSetting(SystemClock(), "fd:" + std::to_string(sv[0]));
  EXPECT_EQ(line->kind(), PosixLine::Kind::Socket);
  EXPECT_EQ(line->SerialInit().signature, kSerialSignature);
  // An inherited "fd:N" descriptor is not closed with the line, so the test closes sv[0] itself.
  line.reset();
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
}  // namespace kivo
