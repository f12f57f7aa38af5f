// A real telnet client against the door's telnet line: C-Kermit (Debian's ckermit), scripted,
// connects over loopback telnet, answers the download's questions, receives the packet with
// the real rz through its REDIRECT command (Kermit does the telnet work around rz: IAC doubled
// and undone, BINARY), answers the pause, and sees the door end the call. C-Kermit needs a
// terminal of its own to redirect a program onto the connection, so it runs on a
// pseudo-terminal; it has no ZMODEM of its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/testing/board_builder.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::BoardBuilder;
using kivo::testing::Match;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::WriteFile;

bool HaveKermit() {
  return std::system("command -v kermit > /dev/null 2>&1") == 0;
}

class CKermitTest : public kivo::testing::SampleBoardTest {};

TEST_F(CKermitTest, DownloadsThePacketThroughTheTelnetLine) {
  if (!HaveKermit()) GTEST_SKIP() << "C-Kermit (ckermit) is not installed";
  const std::string sender = dir / "send.sh";
  WriteFile(sender, "cp \"$1\" \"$(dirname \"$0\")/sent.qwk\"\nexec sz -b -q \"$1\"\n");
  chmod(sender.c_str(), 0755);
  BoardBuilder board;
  board.Board().Set("name", "Kermit Test BBS").Set("sysop", "Sam Sysop").Set("address", "2:280/1");
  board.Door()
      .Set("bbsId", "KERM")
      .Set("logLevel", "E")
      .Set("showTitleScreen", "off")
      .Set("packCommands[3]", "zip -0 -q -j -MM *F *")
      .Set("sendCommands[3]", sender + " *F");
  board.HudsonArea(1, "General chat");
  board.Message(1, "Sam Sysop", "Anna Berg", "All ones",
                std::vector<std::string>(100, std::string(70, '\xff')));
  board.Caller()
      .Set("name", "Anna Berg")
      .Set("security", "100")
      .Set("record", "0")
      .Add("select", "1 a");
  board.Remote(38400);
  WriteBoard(board);

  // The board's side: a loopback port; the door starts once Kermit has connected.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  const std::string received = dir / "received";
  fs::create_directories(received);
  const std::string script = dir / "download.ksc";
  WriteFile(script,
            "set exit warning off\n"
            "set host 127.0.0.1 " +
                std::to_string(ntohs(address.sin_port)) +
                " /telnet\n"
                "if fail exit 2\n"
                "cd " +
                received +
                "\n"
                "set input timeout quit\n"
                "input 30 receive this packet?\n"
                "output Y\n"
                "input 10 Logoff after download?\n"
                "output N\n"
                "input 10 or press CTRL-X to abort\n"
                "redirect rz -b -q\n"
                "if fail exit 3\n"
                "input 30 Download successful\n"
                "input 10 Press space to continue\n"
                "output { }\n"
                "set input timeout proceed\n"
                "input 10 never shown\n"
                "exit 0\n");
  int master = -1;
  const pid_t kermit = forkpty(&master, nullptr, nullptr, nullptr);
  if (kermit == 0) {
    execlp("kermit", "kermit", "-Y", "-C", ("take " + script).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(kermit, 0);
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 30000), 1) << "C-Kermit did not connect";
  const int socket = accept4(listener, nullptr, nullptr, 0);
  close(listener);
  ASSERT_GE(socket, 0);
  auto doorEnv = env;
  doorEnv["KIVO_LINE"] = "telnet:fd:" + std::to_string(socket);
  PtyRun door("kivo", {"-D"}, node, doorEnv, Match::kPlain);
  close(socket);

  // Kermit's terminal is read so that it never blocks on its own output.
  std::string shown;
  int status = -1;
  for (int i = 0; i < 9000 && status < 0; ++i) {
    pollfd k{master, POLLIN, 0};
    if (poll(&k, 1, 10) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
    }
    int s = 0;
    if (waitpid(kermit, &s, WNOHANG) == kermit) status = WIFEXITED(s) ? WEXITSTATUS(s) : 1000;
  }
  if (status < 0) {
    kill(kermit, SIGKILL);
    waitpid(kermit, nullptr, 0);
  }
  close(master);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_EQ(door.Wait(), 0);
  const std::string sent = ReadFile(dir / "sent.qwk");
  EXPECT_GT(std::count(sent.begin(), sent.end(), '\xff'), 5000);
  EXPECT_TRUE(ReadFile(received + "/KERM.QWK") == sent) << "the packet differs";
}

}  // namespace
