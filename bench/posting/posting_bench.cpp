// posting_bench: how fast the door posts a caller's reply packet into large bases, and how much
// memory it needs, beside crashmail tossing the same messages into the same JAM bases.
//
//   posting_bench [replies] [JAM messages] [scratch directory] [rounds]
//
// Writes one board (mkboard's writer for the files, the message-base writers for the messages):
// twenty JAM echomail areas holding JAM messages (default 100,000) in all, 300 to 1,500 bytes
// each, and a full Hudson base on four boards (32,000 numbers less the replies, 150 to 480
// bytes each, within the base's 65,535 text blocks). Then, for a packet of replies (default
// 1,000) and one of a tenth of them, each round runs on a fresh copy of the board:
//
//   kivo -U, JAM     the real door as a local call, posting a reply packet (a zip of BENCH.MSG)
//                    into the JAM areas, the caller answering its prompts through standard input;
//   kivo -U, Hudson  the same with a packet for the Hudson boards;
//   crashmail TOSS   crashmail tossing the same messages, as a type 2+ packet from the uplink,
//                    into a copy of the same JAM bases;
//   kivo -U, empty   the door with a packet of no replies: the call's own cost (its start-up
//                    banner pauses 2 seconds), taken off the door's times in the "net" column.
//
// Each step runs in a child process whose wall time and peak resident memory (VmHWM at its exit,
// read through ptrace) are measured; copying the board is not. Each round's times are printed; the
// best of each step gives replies per second, the peak memory is the highest of all rounds. A given
// scratch directory is created when missing and kept afterwards (keep its path short: the board's
// files hold host paths of at most 60 characters).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_setup.h"
#include "bench/common/board_generator.h"
#include "msgbase/hudson_base.h"
#include "msgbase/hudson_records.h"
#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"
#include "tests/testing/fido_peers.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/shared_files.h"
#include "toolkit/toolkit.h"
#include "tools/mkboard/board_description.h"
#include "tools/mkboard/board_writer.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using testing::EchoMessage;
using testing::ReadFile;
using testing::TestReply;
using testing::WriteFile;

constexpr int kHudsonBoardsUsed = 4;
constexpr int kJamAreas = 20;
constexpr int kFirstJamArea = kHudsonBoardsUsed + 1;
constexpr const char* kBbsId = "BENCH";
constexpr const char* kCaller = bench::kBenchCaller;

using bench::Joined;
using bench::Rng;
using bench::TextLines;

struct Board {
  std::string root;  // the board being run; holds host paths of itself
  std::string master;
  std::string node, door, log, local, jam;
  std::map<std::string, std::string> env;
};

std::string JamBasePath(const std::string& root, int area) {
  return root + "/RA/JAM/AREA" + std::to_string(area);
}

std::string Description(const std::string& root) {
  std::string d = "[board]\nname = Posting Bench BBS\naddress = 2:280/1\npaths = unix\n\n";
  d += "[door]\nbbsId = " + std::string(kBbsId) + "\nlogLevel = R\nshowTitleScreen = off\n";
  d += "localUploadDir = " + root + "/LOCAL/\n\n";
  for (int n = 1; n <= kHudsonBoardsUsed + kJamAreas; ++n) {
    d += "[area " + std::to_string(n) + "]\n";
    if (n <= kHudsonBoardsUsed) {
      d += "name = Hudson echo " + std::to_string(n) + "\nbase = hudson\n";
    } else {
      d += "name = JAM echo " + std::to_string(n) + "\nbase = jam\njam = JAM/AREA" +
           std::to_string(n) + "\n";
    }
    d += "type = echomail\necho-info = yes\nread-security = 10\nwrite-security = 10\n\n";
  }
  d += "[caller]\nname = " + std::string(kCaller) + "\nsecurity = 100\nlocal = yes\n";
  return d;
}

// Writes the board into root with hudson + JAM messages; reserveBlocks Hudson text blocks stay
// free for the replies.
int BuildBoard(const std::string& root, int jamMessages, int hudsonMessages,
               std::uint32_t reserveBlocks, const std::string& programs) {
  mkboard::Description description;
  std::string error;
  if (!mkboard::ParseDescription(Description(root), description, error) ||
      !mkboard::WriteBoard(description, root, error)) {
    std::fprintf(stderr, "board: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(root + "/LOCAL", ec);
  for (const char* file : {"SCREENS.PAC", "MAINMENU.HLP", "SELECT.HLP", "KEYWORD.HLP"}) {
    fs::copy_file(programs + "/" + file, root + "/DOOR/" + file,
                  fs::copy_options::overwrite_existing, ec);
    if (ec && std::string(file) == "SCREENS.PAC") {
      std::fprintf(stderr, "no %s/%s: %s\n", programs.c_str(), file, ec.message().c_str());
      return 1;
    }
  }

  RealClock clock;
  Toolkit tk(clock);
  Rng rng;
  bench::HudsonFill hudson;
  hudson.messages = hudsonMessages;
  hudson.boards = kHudsonBoardsUsed;
  hudson.shape = bench::TextShape::kLines;
  hudson.attribute = 0x20;  // echomail
  hudson.reserveBlocks = reserveBlocks;
  if (bench::FillHudsonBase(tk, root + "/RA/MSGBASE/", hudson, rng) < 0) return 1;
  bench::JamFill fill;
  fill.attribute = kJamTypeEcho;
  fill.noChecksums = true;
  fill.shape = bench::TextShape::kLines;
  for (int a = 0; a < kJamAreas; ++a) {
    if (!bench::FillJamArea(JamBasePath(root, kFirstJamArea + a),
                            bench::Share(jamMessages, kJamAreas, a), fill, rng)) {
      return 1;
    }
  }
  return 0;
}

struct Run : bench::ChildRun {
  // kivo: from the caller's key at "File transfer completed" until the log says "Posted": the
  // unpacking and the posting of the replies. crashmail: the whole run.
  double posting = 0;
  bool complete = false;  // the step did all of its work
};

int Status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Run InChild(const std::function<int()>& body) {
  Run r;
  static_cast<bench::ChildRun&>(r) = bench::RunInChild(body);
  return r;
}

int Exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  return 127;
}

bool Shell(const std::vector<std::string>& argv) {
  return InChild([&] { return Exec(argv); }).status == 0;
}

// A program run as a traced child, so that its peak resident memory can be read at its exit:
// the VmHWM of its own image. (A forked child's rusage counts the memory of the bench that it
// was a copy of until exec; this does not.) Its children, such as unzip, are not counted.
class Watched {
 public:
  // Forks; the child runs prepare (directory, descriptors, environment) and then argv.
  bool Start(const std::vector<std::string>& argv, const std::function<void()>& prepare) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prepare();
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      _exit(Exec(argv));
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
      status_ = Status(status);
      ended_ = true;
      return false;
    }
    ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
           reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)));
    ptrace(PTRACE_CONT, pid_, nullptr, nullptr);
    return true;
  }
  // Handles what the child reports (waiting for it when block); true once it has ended.
  bool Poll(bool block) {
    while (!ended_) {
      int status = 0;
      const pid_t got = waitpid(pid_, &status, block ? 0 : WNOHANG);
      if (got == 0) return false;
      if (got < 0) {
        ended_ = true;
        break;
      }
      if (WIFSTOPPED(status)) {
        long signal = WSTOPSIG(status);
        if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
          peakKb_ = PeakKb();
          signal = 0;
        } else if (signal == SIGTRAP) {
          signal = 0;
        }
        ptrace(PTRACE_CONT, pid_, nullptr, reinterpret_cast<void*>(signal));
        continue;
      }
      status_ = Status(status);
      ended_ = true;
    }
    return true;
  }
  int status() const { return status_; }
  long peakKb() const { return peakKb_; }

 private:
  long PeakKb() const {
    const std::string text = ReadFile("/proc/" + std::to_string(pid_) + "/status");
    const std::size_t at = text.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + 6);
  }
  pid_t pid_ = -1;
  int status_ = -1;
  long peakKb_ = 0;
  bool ended_ = false;
};

// A fresh copy of the master board where the board's files say it is.
bool FreshBoard(const Board& b) {
  std::error_code ec;
  fs::remove_all(b.root, ec);
  return Shell({"cp", "-a", b.master, b.root});
}

std::map<std::string, std::string> BoardEnvironment(const std::string& root) {
  std::map<std::string, std::string> env;
  const std::string text = ReadFile(root + "/board.env");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return env;
}

// Index records of the JAM bases in a directory.
std::uint64_t JamIndexRecords(const std::string& jamDir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(jamDir, ec)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".jdx" || ext == ".JDX") total += e.file_size() / kJamIndexSize;
  }
  return total;
}

std::uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// kivo -U as a local call on the board, the reply packet in the local upload directory. The
// caller's keys: a space whenever the log shows that the door came to one of its "Press space
// to continue" prompts, and one more after 3 seconds without output.
Run PostWithKivo(const Board& b, const std::string& kivo, const std::string& packet, int replies,
                 bool jam) {
  Run r;
  std::error_code ec;
  fs::copy_file(packet, b.local + "/" + kBbsId + ".REP", fs::copy_options::overwrite_existing, ec);
  if (ec) return r;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return r;
  // The door's banner pauses until the second turns twice: started just after a turn, every
  // run pauses the same time (near 2 seconds) and runs compare.
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  const auto intoSecond = wall - std::chrono::duration_cast<std::chrono::seconds>(wall);
  std::this_thread::sleep_for(std::chrono::seconds(1) - intoSecond + std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  Watched door;
  const bool started = door.Start({kivo, "-U"}, [&] {
    if (chdir(b.node.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : b.env) setenv(k.c_str(), v.c_str(), 1);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
  });
  close(in[0]);
  close(out[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  // The summary's "Posted N messages" (each reply's line is "Posted in N - area").
  auto summary = [](const std::string& log) {
    for (std::size_t at = log.find("Posted "); at != std::string::npos;
         at = log.find("Posted ", at + 1)) {
      if (at + 7 < log.size() && std::isdigit(static_cast<unsigned char>(log[at + 7]))) return true;
    }
    return false;
  };
  const char* prompts[] = {"Upload successful", "Upload unsuccessful", "Error decompressing",
                           "No messages in packet"};
  int keys = 0;
  auto quiet = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point answered{}, posted{};
  off_t logSize = -1;
  bool done = !started;
  char chunk[65536];
  while (!done) {
    pollfd p{out[0], POLLIN, 0};
    poll(&p, 1, 2);
    for (;;) {
      const ssize_t got = read(out[0], chunk, sizeof chunk);
      if (got <= 0) break;
      quiet = std::chrono::steady_clock::now();
    }
    if (door.Poll(false)) {
      done = true;
      break;
    }
    struct stat st {};
    if (stat(b.log.c_str(), &st) == 0 && st.st_size != logSize) {
      logSize = st.st_size;
      const std::string log = ReadFile(b.log);
      int want = 0;
      for (const char* prompt : prompts) want += log.find(prompt) != std::string::npos ? 1 : 0;
      if (summary(log)) ++want;
      for (; keys < want; ++keys) {
        if (write(in[1], " ", 1) != 1) break;
        if (keys == 0) answered = std::chrono::steady_clock::now();
      }
      if (posted.time_since_epoch().count() == 0 && summary(log)) {
        posted = std::chrono::steady_clock::now();
      }
    }
    if (std::chrono::steady_clock::now() - quiet > std::chrono::seconds(3)) {
      if (write(in[1], " ", 1) == 1) ++keys;
      quiet = std::chrono::steady_clock::now();
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (answered.time_since_epoch().count() != 0 && posted > answered) {
    r.posting = std::chrono::duration<double>(posted - answered).count();
  }
  close(in[1]);
  close(out[0]);
  r.peakKb = door.peakKb();
  r.status = door.status();
  // Every reply in the bases: the JAM index records and echo log lines, or the Hudson index.
  const std::string log = ReadFile(b.log);
  const std::uint64_t added = jam ? JamIndexRecords(b.jam) - JamIndexRecords(b.master + "/RA/JAM")
                                  : (FileSize(b.root + "/RA/MSGBASE/MSGIDX.BBS") -
                                     FileSize(b.master + "/RA/MSGBASE/MSGIDX.BBS")) /
                                        3;
  const std::string echoLog = b.root + "/RA/MSGBASE/ECHOMAIL.JAM";
  const std::string echo = fs::exists(echoLog) ? ReadFile(echoLog) : "";
  const long echoLines = static_cast<long>(std::count(echo.begin(), echo.end(), '\n'));
  r.complete = r.status == 0 &&
               log.find("Posted " + std::to_string(replies) + " messages") != std::string::npos &&
               added == static_cast<std::uint64_t>(replies) && echoLines == (jam ? replies : 0);
  return r;
}

// crashmail TOSS of the packet from the uplink into a copy of the board's JAM bases.
Run TossWithCrashmail(const std::string& scratch, const Board& b, const std::string& packet,
                      int messages) {
  const std::string bases = scratch + "/crashmail-jam";
  const std::string work = scratch + "/crashmail";
  std::error_code ec;
  fs::remove_all(bases, ec);
  fs::remove_all(work, ec);
  fs::create_directories(bases);
  std::vector<testing::JamArea> areas;
  for (int a = 0; a < kJamAreas; ++a) {
    const int n = kFirstJamArea + a;
    const std::string from = JamBasePath(b.master, n);
    const std::string to = bases + "/AREA" + std::to_string(n);
    for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) {
      fs::copy_file(testing::JamFile(from, ext), to + "." + ext, ec);
    }
    areas.push_back({"AREA" + std::to_string(n), to, false});
  }
  const std::uint64_t before = JamIndexRecords(bases);
  testing::FidoSystem system;
  system.logLevel = 3;
  const testing::CrashmailSetup setup = testing::WriteCrashmailSetup(work, system, areas);
  fs::copy_file(packet, setup.inbound + "/10000000.pkt");
  const std::vector<std::string> command = testing::CrashmailCommand(setup, {"TOSS"});
  Run r;
  const auto start = std::chrono::steady_clock::now();
  Watched tosser;
  if (tosser.Start(command, [&] {
        if (chdir(setup.dir.c_str()) != 0) _exit(126);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
      })) {
    tosser.Poll(true);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.posting = r.seconds;
  r.peakKb = tosser.peakKb();
  r.status = tosser.status();
  r.complete = r.status == 0 && JamIndexRecords(bases) == before + static_cast<unsigned>(messages);
  return r;
}

struct Replies {
  std::string zip;  // the reply packet
  std::string pkt;  // the same messages as crashmail's packet (JAM replies only)
  int count = 0;
};

// The reply packet of count replies to the conferences first .. first + areas - 1, and (for the
// JAM areas) the same messages as a FidoNet packet from the uplink.
Replies WriteReplies(const std::string& dir, const std::string& name, int count, int first,
                     int areas, bool withPacket) {
  Rng rng;
  rng.state ^= 0x5555;
  std::vector<TestReply> replies;
  std::vector<EchoMessage> echo;
  for (int i = 0; i < count; ++i) {
    TestReply r;
    r.conference = first + i % areas;
    r.to = i % 3 == 0 ? "Sender 1" : "All";
    r.from = kCaller;
    r.subject = "Bench reply " + std::to_string(i + 1);
    const std::vector<std::string> lines = TextLines(rng, 200, 1200);
    r.text = Joined(lines, '\n');
    replies.push_back(r);
    EchoMessage m;
    m.area = "AREA" + std::to_string(r.conference);
    m.fromName = "Uplink Caller";
    m.toName = r.to;
    m.subject = r.subject;
    m.lines = lines;
    m.serial = 0x20000000u + static_cast<std::uint32_t>(i);
    echo.push_back(m);
  }
  Replies out;
  out.count = count;
  const std::string work = dir + "/" + name;
  fs::create_directories(work);
  WriteFile(work + "/" + kBbsId + ".MSG", testing::ReplyMessageFile(kBbsId, replies));
  out.zip = work + "/" + kBbsId + ".REP";
  if (!Shell({"zip", "-q", "-j", out.zip, work + "/" + kBbsId + ".MSG"})) out.zip.clear();
  if (withPacket) {
    testing::FidoSystem system;
    out.pkt = work + "/replies.pkt";
    WriteFile(out.pkt, testing::EchomailPacket(system.uplink, system.address, echo));
  }
  return out;
}

long TreeSize(const std::string& dir) {
  long total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += static_cast<long>(entry.file_size());
  }
  return total;
}

struct Step {
  std::string name;
  int replies = 0;
  std::function<Run()> run;
  Run best;  // the round of the shortest posting
  double bestCall = 0;
  long peakKb = 0;
  bool complete = true;
  bool door = false;  // a kivo step: the empty packet's time is taken off for the net rate
};

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  signal(SIGPIPE, SIG_IGN);
  const int replies = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
  const int jamMessages = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100000;
  std::string scratch = argc > 3 ? argv[3] : "";
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  scratch = bench::ScratchDirectory(scratch, "posting");
  if (scratch.empty()) return 1;
  const std::string programs = bench::ProgramsDirectory();
  const std::string kivo = programs + "/kivo";
  const bool haveKivo = access(kivo.c_str(), X_OK) == 0;
  const bool haveCrashmail = !testing::FindProgram("crashmail").empty();
  std::printf("posting bench in %s\n", scratch.c_str());
  if (!haveKivo) std::printf("no %s: the door's steps are left out\n", kivo.c_str());
  if (!haveCrashmail) std::printf("crashmail is not installed: its steps are left out\n");

  Board b;
  b.root = scratch + "/board";
  b.master = scratch + "/master";
  b.node = b.root + "/NODE1";
  b.door = b.root + "/DOOR";
  b.log = b.door + "/KIVO.LOG";
  b.local = b.root + "/LOCAL";
  b.jam = b.root + "/RA/JAM";
  if (JamBasePath(b.root, 24).size() > 60) {
    std::fprintf(stderr, "the scratch directory's path is too long for the board's files\n");
    return 1;
  }

  // Hudson numbers to 32,000, text blocks to 65,535: the replies' room kept free.
  const int hudsonMessages = kHudsonMaxNumber - replies;
  const std::uint32_t reserve = static_cast<std::uint32_t>(replies) * 6;
  std::error_code ec;
  fs::remove_all(b.root, ec);
  fs::remove_all(b.master, ec);
  Run build =
      InChild([&] { return BuildBoard(b.root, jamMessages, hudsonMessages, reserve, programs); });
  if (build.status != 0) {
    std::fprintf(stderr, "building the board failed\n");
    return 1;
  }
  fs::rename(b.root, b.master);
  b.env = BoardEnvironment(b.master);
  std::printf(
      "board: %d JAM messages in %d areas, %d Hudson messages in %llu text blocks, "
      "%.1f MB, built in %.1f s\n",
      jamMessages, kJamAreas, hudsonMessages,
      static_cast<unsigned long long>(FileSize(b.master + "/RA/MSGBASE/MSGTXT.BBS") / 256),
      TreeSize(b.master) / 1e6, build.seconds);

  const std::string packets = scratch + "/packets";
  const int few = std::max(1, replies / 10);
  const Replies jamFew = WriteReplies(packets, "jam-few", few, kFirstJamArea, kJamAreas, true);
  const Replies jamAll = WriteReplies(packets, "jam-all", replies, kFirstJamArea, kJamAreas, true);
  const Replies hudFew = WriteReplies(packets, "hudson-few", few, 1, kHudsonBoardsUsed, false);
  const Replies hudAll = WriteReplies(packets, "hudson-all", replies, 1, kHudsonBoardsUsed, false);
  const Replies empty = WriteReplies(packets, "empty", 0, 1, 1, false);
  if (jamAll.zip.empty() || empty.zip.empty()) {
    std::fprintf(stderr, "zip did not write the reply packets\n");
    return 1;
  }

  std::vector<Step> steps;
  auto door = [&](const std::string& name, const Replies& packet, bool jam) {
    if (!haveKivo) return;
    Step s;
    s.name = name;
    s.replies = packet.count;
    s.door = true;
    s.run = [&b, &kivo, packet, jam]() {
      if (!FreshBoard(b)) return Run{};
      return PostWithKivo(b, kivo, packet.zip, packet.count, jam);
    };
    steps.push_back(s);
  };
  auto toss = [&](const std::string& name, const Replies& packet) {
    if (!haveCrashmail) return;
    Step s;
    s.name = name;
    s.replies = packet.count;
    s.run = [&b, &scratch, packet]() {
      return TossWithCrashmail(scratch, b, packet.pkt, packet.count);
    };
    steps.push_back(s);
  };
  door("kivo -U, JAM", jamFew, true);
  door("kivo -U, JAM", jamAll, true);
  toss("crashmail TOSS, JAM", jamFew);
  toss("crashmail TOSS, JAM", jamAll);
  door("kivo -U, Hudson", hudFew, false);
  door("kivo -U, Hudson", hudAll, false);
  door("kivo -U, empty packet", empty, false);

  std::printf("posting s (call s) per round, in the order of the table below:\n");
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d:", round + 1);
    for (Step& s : steps) {
      const Run r = s.run();
      std::printf(" %.3f (%.2f)", r.posting, r.seconds);
      std::fflush(stdout);
      s.peakKb = std::max(s.peakKb, r.peakKb);
      s.complete = s.complete && r.complete;
      if (round == 0 || r.posting < s.best.posting) s.best = r;
      if (round == 0 || r.seconds < s.bestCall) s.bestCall = r.seconds;
    }
    std::printf("\n");
  }
  double emptyPosting = 0;
  for (const Step& s : steps) {
    if (s.door && s.replies == 0) emptyPosting = s.best.posting;
  }
  std::printf(
      "best of %d rounds; posting: kivo from the caller's key after the transfer to the\n"
      "log's \"Posted\" line (unpacking included), crashmail its whole run; net: the\n"
      "empty packet's posting (%.3f s) taken off; call: the whole run\n",
      rounds, emptyPosting);
  std::printf("%-22s %7s %9s %10s %10s %8s %8s\n", "step", "replies", "posting s", "replies/s",
              "net rep/s", "call s", "peak KB");
  for (const Step& s : steps) {
    const double posting = std::max(1e-6, s.best.posting);
    const double perSecond = s.replies / posting;
    const double net =
        s.door ? s.replies / std::max(1e-6, s.best.posting - emptyPosting) : perSecond;
    std::printf("%-22s %7d %9.3f %10.0f %10.0f %8.2f %8ld%s\n", s.name.c_str(), s.replies,
                s.best.posting, perSecond, s.replies == 0 ? 0.0 : net, s.bestCall, s.peakKb,
                s.complete ? "" : "  (incomplete!)");
  }
  if (argc <= 3) fs::remove_all(scratch, ec);
  return 0;
}
