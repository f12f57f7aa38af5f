// Several nodes of one board at once: real kivo -U calls, each in its own node directory with
// its own local upload folder, post replies into the same Hudson and JAM bases and look them up
// in the same MESSAGES.DUP at the same moment. And a door run by an ordinary account on board
// files it may read but not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/board_builder.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/run_program.h"
#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Exists;
using kivo::testing::Lines;
using kivo::testing::Match;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::TestReply;
using kivo::testing::WriteFile;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The local upload folder is drive U, which each node maps onto a folder of its own.
kivo::testing::BoardBuilder NodesBoard() {
  kivo::testing::BoardBuilder b;
  b.Door().Set("bbsId", "KIVOSAMP").Set("logLevel", "E").Set("showTitleScreen", "off");
  b.Door().Set("localUploadDir", "U:\\").Set("dupCheck", "on");
  b.HudsonArea(1, "General chat");
  b.JamArea(3, "Linux echo", "JAM\\LINUX", "echomail").Set("echo-info", "yes");
  b.Caller().Set("name", "John Caller").Set("security", "100");
  b.Caller().Add("select", "1 g").Add("select", "3 a");
  return b;
}

class NodesTest : public kivo::testing::SampleBoardTest {
 protected:
  struct Node {
    std::string dir, upload;
    std::map<std::string, std::string> env;
  };

  // Node k (from 1) of the board: NODE1 as mkboard wrote it, the others with copies of its
  // drop files.
  Node MakeNode(int k) {
    Node n;
    n.dir = dir / ("board/NODE" + std::to_string(k));
    n.upload = dir / ("board/UPLOAD" + std::to_string(k));
    if (k > 1 && !Exists(n.dir)) fs::copy(node, n.dir);
    fs::create_directories(n.upload);
    n.env = env;
    n.env["KIVO_DRIVE_U"] = n.upload + "/";
    return n;
  }

  // The reply packet of a node: half of its replies in the Hudson area, half in the JAM one,
  // each with a subject of its own.
  static std::vector<TestReply> Replies(const std::string& tag, int count) {
    std::vector<TestReply> replies;
    for (int i = 0; i < count; ++i) {
      TestReply r;
      r.conference = i % 2 == 0 ? 1 : 3;
      r.subject = tag + " #" + std::to_string(i);
      r.text = "Reply " + std::to_string(i) + " of " + tag + ".\n";
      replies.push_back(r);
    }
    return replies;
  }
  void Pack(const Node& n, const std::vector<TestReply>& replies) {
    const std::string packet = n.upload + "/packet";
    fs::create_directories(packet);
    WriteFile(packet + "/KIVOSAMP.MSG", kivo::testing::ReplyMessageFile("KIVOSAMP", replies));
    fs::remove(n.upload + "/KIVOSAMP.REP");
    ASSERT_EQ(Shell("cd '" + packet + "' && zip -q ../KIVOSAMP.REP KIVOSAMP.MSG"), 0);
  }

  // kivo -U on every node at once, each call's pauses answered; each must end with 0 (a call
  // that did not is reported with what its caller saw).
  void UploadAtOnce(const std::vector<Node>& nodes) {
    std::vector<int> status(nodes.size(), -1);
    std::vector<std::string> shown(nodes.size());
    std::vector<std::thread> calls;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      calls.emplace_back([&, i] {
        PtyRun run("kivo", {"-U"}, nodes[i].dir, nodes[i].env, Match::kPlainWithoutBlanks);
        while (run.ReadUntil("Press space to continue")) {
          run.Mark();
          run.TypeIfRunning(" ");
        }
        status[i] = run.Wait();
        if (status[i] != 0) shown[i] = run.shown();
      });
    }
    for (auto& c : calls) c.join();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(status[i], 0) << nodes[i].dir << ":\n" << shown[i];
    }
  }

  std::vector<std::uint32_t> Signatures() const {
    const std::string bytes = ReadFile(door + "/MESSAGES.DUP");
    std::vector<std::uint32_t> s;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
      s.push_back(kivo::GetU32(reinterpret_cast<const std::uint8_t*>(bytes.data()), at));
    return s;
  }
};

TEST_F(NodesTest, NodesPostingAtOnceRecordEverySignatureOnce) {
  WriteBoard(NodesBoard());
  constexpr int kReplies = 60;
  std::vector<std::vector<TestReply>> last;
  std::vector<Node> nodes;
  std::size_t posted = 0;
  for (int count : {2, 4, 8}) {
    while (static_cast<int>(nodes.size()) < count)
      nodes.push_back(MakeNode(static_cast<int>(nodes.size()) + 1));
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(std::to_string(count) + " nodes, round " + std::to_string(round));
      last.clear();
      for (int k = 0; k < count; ++k) {
        last.push_back(Replies(
            "N" + std::to_string(count) + "." + std::to_string(round) + "." + std::to_string(k + 1),
            kReplies));
        Pack(nodes[static_cast<std::size_t>(k)], last.back());
      }
      const std::vector<Node> these(nodes.begin(), nodes.begin() + count);
      UploadAtOnce(these);
      posted += static_cast<std::size_t>(count) * kReplies;

      const std::vector<std::uint32_t> signatures = Signatures();
      EXPECT_EQ(signatures.size(), posted);
      EXPECT_EQ(std::set<std::uint32_t>(signatures.begin(), signatures.end()).size(),
                signatures.size());
      const kivo::testing::HudsonFiles hudson = kivo::testing::ReadHudson(ra + "/MSGBASE");
      const kivo::testing::JamFiles jam = kivo::testing::ReadJam(ra + "/JAM/LINUX");
      EXPECT_EQ(Lines(hudson.Problems()), "");
      EXPECT_EQ(Lines(jam.problems), "");
      for (const auto& packet : last) {
        for (const TestReply& r : packet) {
          const std::size_t stored =
              r.conference == 1 ? hudson.Find(1, r.subject).size() : jam.Find(r.subject).size();
          EXPECT_EQ(stored, 1u) << r.subject;
        }
      }
    }
  }

  // Every caller sends the same packet again, all at once: every reply is a duplicate.
  const std::size_t hudsonBefore = kivo::testing::ReadHudson(ra + "/MSGBASE").headers.size();
  const std::size_t jamBefore = kivo::testing::ReadJam(ra + "/JAM/LINUX").messages.size();
  const std::size_t postedZero = Count(ReadFile(door + "/KIVO.LOG"), "Posted 0 messages");
  for (std::size_t k = 0; k < nodes.size(); ++k) Pack(nodes[k], last[k]);
  UploadAtOnce(nodes);
  EXPECT_EQ(kivo::testing::ReadHudson(ra + "/MSGBASE").headers.size(), hudsonBefore);
  EXPECT_EQ(kivo::testing::ReadJam(ra + "/JAM/LINUX").messages.size(), jamBefore);
  EXPECT_EQ(Signatures().size(), posted);
  EXPECT_EQ(Count(ReadFile(door + "/KIVO.LOG"), "Posted 0 messages"), postedZero + nodes.size());
}

// USERS.DAT of mode 0444 and a door run by an ordinary account: the replies are posted, the
// caller's record is not saved (the log says so), and the call ends as usual.
TEST_F(NodesTest, AUsersDatTheDoorMayNotWriteEndsTheCallAsUsual) {
  WriteBoard(NodesBoard());
  Node n = MakeNode(1);
  Pack(n, Replies("Read-only", 2));
  const std::string users = door + "/USERS.DAT";
  const std::string before = ReadFile(users);
  ASSERT_EQ(::chmod(users.c_str(), 0444), 0);
  // The drop file the door writes back carries an old date, so that its writing shows.
  const std::string exitInfo = n.dir + "/EXITINFO.BBS";
  fs::last_write_time(exitInfo, fs::file_time_type::clock::now() - std::chrono::hours(48));

  kivo::testing::TempDir bin;
  std::unique_ptr<kivo::testing::ScopedEnv> asUser;
  if (::geteuid() == 0) {
    // The superuser may write any file: the door runs as "nobody", on a board that account owns.
    const std::string kivo = kivo::testing::ProgramPath("kivo");
    if (Shell("setpriv --reuid=nobody --regid=nogroup --clear-groups test -x '" + kivo +
              "' 2>/dev/null") != 0) {
      GTEST_SKIP() << "the account nobody cannot run " << kivo
                   << " (setpriv missing, or a folder on the way closed to others)";
    }
    ASSERT_EQ(Shell("chown -R nobody:nogroup '" + dir.path() + "'"), 0);
    WriteFile(bin / "kivo",
              "#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup "
              "--clear-groups '" +
                  kivo + "' \"$@\"\n");
    ASSERT_EQ(::chmod((bin / "kivo").c_str(), 0755), 0);
    asUser = std::make_unique<kivo::testing::ScopedEnv>("KIVO_BIN", bin.path());
  }
  UploadAtOnce({n});
  asUser.reset();
  const std::string log = ReadFile(door + "/KIVO.LOG");
  EXPECT_NE(log.find("Posted 2 messages"), std::string::npos) << log;
  EXPECT_NE(log.find("<!> Could not open USERS.DAT: the caller's record is not saved"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Runtime error"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(users), before);
  for (const auto& entry : fs::directory_iterator(n.dir))
    EXPECT_NE(entry.path().filename().string()[0], '$') << "work directory left behind";
  EXPECT_GT(fs::last_write_time(exitInfo), fs::file_time_type::clock::now() - std::chrono::hours(1))
      << "EXITINFO.BBS not written back";
}

}  // namespace
