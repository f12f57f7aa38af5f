// Files put in the place of others are on the disk before they take the old one's name: run
// under strace, the utilities and the door flush every file they rename over USERS.DAT,
// MESSAGES.DUP, KIVO.CFG and the packet in the local download folder after its last write and
// before the rename (a power cut after the rename must not leave an empty or short file under
// the old name), and a file rewritten in place is flushed after its last write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testing/board_builder.h"
#include "tests/testing/door_files.h"
#include "tests/testing/fido_peers.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/run_program.h"
#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::ReadFile;
using kivo::testing::WriteFile;

// The strace options: every write, flush and rename, descriptors shown with their paths, each
// process in a file of its own (the -o name, a dot and its process id), so that no call is
// split by another process's line.
const std::vector<std::string> kTrace = {"-ff",
                                         "-qq",
                                         "-y",
                                         "-e",
                                         "trace=write,pwrite64,writev,fsync,fdatasync,rename,"
                                         "renameat,renameat2",
                                         "-o"};

// What a trace shows a program did to the files: each step in order.
struct Step {
  enum Kind { kWrite, kFlush, kRename } kind;
  std::string path;  // the file written or flushed; the rename's source
  std::string to;    // the rename's target
};

// The path of the first descriptor of a call ("fsync(3</a/b>)"), empty without one.
std::string DescriptorPath(const std::string& call) {
  const std::size_t open = call.find('<');
  const std::size_t close = call.find('>', open);
  return open == std::string::npos || close == std::string::npos
             ? std::string()
             : call.substr(open + 1, close - open - 1);
}

// The first two quoted arguments of a call (a rename's two paths).
std::vector<std::string> Quoted(const std::string& call) {
  std::vector<std::string> quoted;
  for (std::size_t at = call.find('"'); at != std::string::npos && quoted.size() < 2;) {
    const std::size_t end = call.find('"', at + 1);
    if (end == std::string::npos) break;
    quoted.push_back(call.substr(at + 1, end - at - 1));
    at = call.find('"', end + 1);
  }
  return quoted;
}

// The steps of the trace of each process whose file begins with `log`, process after process:
// lines "name(arguments) = result"; failed calls are left out.
std::vector<Step> ReadTrace(const std::string& log) {
  std::vector<Step> steps;
  std::string all;
  const fs::path prefix(log);
  for (const auto& e : fs::directory_iterator(prefix.parent_path())) {
    if (e.path().filename().string().rfind(prefix.filename().string() + ".", 0) == 0)
      all += ReadFile(e.path()) + "\n";
  }
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    const std::size_t result = line.rfind(") = ");
    if (paren == std::string::npos || result == std::string::npos) continue;
    if (line.compare(result + 4, 1, "-") == 0) continue;
    const std::string name = line.substr(0, paren);
    const std::string call = line.substr(paren, result - paren + 1);
    if (name == "write" || name == "pwrite64" || name == "writev") {
      steps.push_back({Step::kWrite, DescriptorPath(call), ""});
    } else if (name == "fsync" || name == "fdatasync") {
      steps.push_back({Step::kFlush, DescriptorPath(call), ""});
    } else if (name.rfind("rename", 0) == 0) {
      const std::vector<std::string> paths = Quoted(call);
      if (paths.size() == 2) steps.push_back({Step::kRename, paths[0], paths[1]});
    }
  }
  return steps;
}

std::string Name(const std::string& path) {
  return fs::path(path).filename().string();
}

// The path names the file: it ends in "/" and the name (which may begin with a folder).
bool Names(const std::string& path, const std::string& name) {
  const std::string end = "/" + name;
  return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
}

// What is wrong with the renames onto the files named (by file name, or folder and file name),
// and with the files
// rewritten in place: a rename whose source was written after its last flush, or never flushed;
// a file in place whose last write has no flush after it; a file named that nothing renamed
// over or wrote.
std::vector<std::string> Problems(const std::vector<Step>& steps,
                                  const std::vector<std::string>& renamedOnto,
                                  const std::vector<std::string>& rewrittenInPlace) {
  std::vector<std::string> problems;
  std::map<std::string, bool> flushed;  // by path: no write since the last flush
  std::map<std::string, bool> seen;
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::kWrite:
        flushed[s.path] = false;
        break;
      case Step::kFlush:
        flushed[s.path] = true;
        break;
      case Step::kRename:
        for (const std::string& name : renamedOnto) {
          if (!Names(s.to, name)) continue;
          seen[name] = true;
          if (!flushed.count(s.path) || !flushed[s.path])
            problems.push_back(Name(s.path) + " renamed over " + name + " without a flush");
        }
        break;
    }
  }
  for (const std::string& name : renamedOnto) {
    if (!seen[name]) problems.push_back("nothing renamed over " + name);
  }
  for (const std::string& name : rewrittenInPlace) {
    bool written = false;
    for (const auto& [path, clean] : flushed) {
      if (!Names(path, name)) continue;
      written = true;
      if (!clean) problems.push_back(name + " not flushed after its last write");
    }
    if (!written) problems.push_back("nothing wrote " + name);
  }
  return problems;
}

// The sanitizers' options for a traced program: the leak check cannot run under ptrace.
std::string TracedSanitizerOptions() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options ? options : "") + (options && *options ? ":" : "") + "detect_leaks=0";
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

class FileSwapsTest : public kivo::testing::SampleBoardTest {
 public:
  void SetUp() override {
    if (kivo::testing::FindProgram("strace").empty()) GTEST_SKIP() << "strace is not installed";
  }
};

TEST_F(FileSwapsTest, TheUtilitiesFlushBeforeTheyRename) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> renamedOnto, inPlace;
    std::function<void(const std::string& home)> setUp;
  };
  auto users = [](const std::string& home, bool previous) {
    std::string all;
    for (int i = 0; i < 50; ++i) {
      const std::string name = "Caller " + std::to_string(i);
      const std::string date = i % 2 ? "01-01-90" : "None";  // every second one is purged
      all += previous ? kivo::testing::PreviousDoorUserRecord(name, date)
                      : kivo::testing::DoorUserRecord(name, date);
    }
    WriteFile(home + "/USERS.DAT", all);
  };
  const Case cases[] = {
      {"kivomaint",
       {"30"},
       {"USERS.DAT", "MESSAGES.DUP"},
       {},
       [&](const std::string& h) {
         kivo::testing::WriteDoorConfig(h, 150, 100);
         users(h, false);
         WriteFile(h + "/MESSAGES.DUP", kivo::testing::Signatures(1, 5000));
       }},
      {"kivoupdate",
       {},
       {"USERS.DAT"},
       {"KIVO.CFG"},
       [&](const std::string& h) {
         kivo::testing::WriteDoorConfig(h, 102, 100);
         users(h, true);
       }},
      {"kivoconvert",
       {},
       {"KIVO.CFG"},
       {},
       [](const std::string& h) { WriteFile(h + "/KIVO.CFG", std::string(2724, '\0')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    kivo::testing::TempDir home;
    c.setUp(home.path());
    const std::string trace = home / "strace.log";
    std::vector<std::string> args = kTrace;
    args.push_back(trace);
    args.push_back(kivo::testing::ProgramPath(c.program));
    args.insert(args.end(), c.args.begin(), c.args.end());
    const kivo::testing::ProgramResult r = kivo::testing::RunProgram(
        kivo::testing::FindProgram("strace"), args, home.path(),
        {{"KIVO_HOME", home.path()}, {"ASAN_OPTIONS", TracedSanitizerOptions()}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Lines(Problems(ReadTrace(trace), c.renamedOnto, c.inPlace)), "");
  }
}

// A local caller's packet: copied into the download folder under a name of its own, then
// renamed.
TEST_F(FileSwapsTest, TheDoorFlushesThePacketBeforeItTakesItsName) {
  kivo::testing::BoardBuilder board;
  board.Door().Set("bbsId", "SWAPBBS").Set("showTitleScreen", "off");
  board.Door().Set("localDownloadDir", "C:\\LOCAL\\");
  board.HudsonArea(1, "General chat");
  board.Message(1, "Sam Sysop", "All", "Welcome", {"Welcome to the board."});
  board.Caller().Set("name", "Anna Berg").Add("select", "1 a").Set("local", "yes");
  WriteBoard(board);
  fs::create_directories(dir / "board/LOCAL");
  const std::string bin = dir / "strace-bin";
  fs::create_directories(bin);
  std::string options;
  for (const std::string& o : kTrace) options += " " + o;
  WriteFile(bin + "/kivo", "#!/bin/sh\nexec strace" + options + " \"$TRACE\" \"$KIVO\" \"$@\"\n");
  fs::permissions(bin + "/kivo", fs::perms::owner_all);
  std::map<std::string, std::string> traced = env;
  traced["TRACE"] = dir / "strace.log";
  traced["KIVO"] = kivo::testing::ProgramPath("kivo");
  traced["ASAN_OPTIONS"] = TracedSanitizerOptions();
  std::unique_ptr<kivo::testing::PtyRun> run;
  {
    kivo::testing::ScopedEnv programs("KIVO_BIN", bin);
    run =
        std::make_unique<kivo::testing::PtyRun>("kivo", std::vector<std::string>{"-D"}, node,
                                                traced, kivo::testing::Match::kPlainWithoutBlanks);
  }
  ASSERT_TRUE(run->ReadUntil("Do you wish to receive this packet?")) << run->shown();
  run->Mark();
  run->Type("Y");
  ASSERT_TRUE(run->ReadUntil("Press space to continue")) << run->shown();
  run->Type(" ");
  EXPECT_EQ(run->Wait(), 0) << run->shown();
  ASSERT_TRUE(kivo::testing::Exists(dir / "board/LOCAL/SWAPBBS.QWK"));
  // (The archiver's own renames in the work directory are its business.)
  EXPECT_EQ(Lines(Problems(ReadTrace(dir / "strace.log"), {"LOCAL/SWAPBBS.QWK"}, {})), "");
}

}  // namespace
