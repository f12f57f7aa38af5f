// The start and the end of a call, with the real kivo on a sample board written by mkboard: a
// local call in a pseudo-terminal, as the system operator would start the door at the board's
// own keyboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "door/door_user.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::CrLfLines;
using kivo::testing::Exists;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::WriteFile;

// Exit codes as the board sees them (the low 8 bits).
constexpr int kCarrierLost = 1001 & 0xFF;
constexpr int kStartupFilesBad = 5001 & 0xFF;

constexpr const char* kBoard = R"(
[board]
name = Call Test BBS
sysop = Sam Sysop
address = 2:280/1
paths = dos
drive = C

[door]
logLevel = E
showTitleScreen = off

[area 1]
name = General chat
base = hudson
read-security = 10

[area 2]
name = Linux echo
base = jam
jam = JAM\LINUX
type = echomail
read-security = 10

[message]
area = 1
from = Sam Sysop
to = All
subject = Welcome
| Hello.

[message]
area = 2
from = Sam Sysop
to = All
subject = Kernels
| Hello.

[caller]
name = Anna Berg
local = yes
security = 100
record = 0
door-user = no
)";

std::vector<std::string> WorkDirectories(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (e.is_directory() && name.size() > 1 && name[0] == '$') found.push_back(name);
  }
  return found;
}

// Seconds since midnight, local time: the work directory's name is "$" and this number.
int SecondsNow() {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// Work directories of earlier calls for the next `seconds` seconds, each with a file in it.
void LeaveOldWorkDirectories(const std::string& dir, int seconds, bool asFiles = false) {
  int now = SecondsNow();
  for (int s = now; s < now + seconds && s < 86400; ++s) {
    std::string path = dir + "/$" + std::to_string(s);
    if (asFiles) {
      WriteFile(path, "not a directory");
    } else {
      fs::create_directory(path);
      WriteFile(path + "/OLD", "left over");
    }
  }
}

// Sets or clears the immutable flag of a file; false where that is not allowed (not root).
bool SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// True when some line of the log ends with the text (the header before it is the clock's).
bool Logged(const std::string& log, const std::string& text) {
  for (const auto& line : CrLfLines(log)) {
    if (line.size() >= text.size() &&
        line.compare(line.size() - text.size(), text.size(), text) == 0) {
      return true;
    }
  }
  return false;
}

// A local call: the door is started at the board's own keyboard.
class CallTest : public kivo::testing::SampleBoardTest {
 public:
  void SetUp() override { WriteBoard(kBoard); }

  std::string Log() const { return ReadFile(door + "/KIVO.LOG"); }
  std::string StartupLog() const { return ReadFile(node + "/QWKERROR.LOG"); }
  std::string Board(const std::string& name) const { return ra + "/" + name; }
};

TEST_F(CallTest, NewCallerStartsAndTheCallEndsCleanly) {
  ASSERT_FALSE(Exists(door + "/USERS.DAT"));
  std::string exitInfo = ReadFile(node + "/EXITINFO.BBS");
  ASSERT_EQ(exitInfo.size(), 2363u);
  exitInfo[1318] = '\xFF';  // the minutes used are written back at the end
  exitInfo[1319] = '\xFF';
  WriteFile(node + "/EXITINFO.BBS", exitInfo);

  // Directories of earlier calls: the one of this call's name is removed with its contents.
  constexpr int kLeftOver = 20;
  LeaveOldWorkDirectories(node, kLeftOver);
  ASSERT_EQ(WorkDirectories(node).size(), std::size_t{kLeftOver});

  PtyRun run("kivo", {}, node, env);
  ASSERT_TRUE(run.ReadUntil("KIVO - The Kivomail")) << run.shown();
  // The caller's record exists from the first screen of a new caller on; the work directory
  // is made afresh in the start directory.
  ASSERT_TRUE(run.ReadUntil("Press F, Enter or Space")) << run.shown();
  int fresh = 0;
  for (const auto& name : WorkDirectories(node))
    fresh += Exists(node + "/" + name + "/OLD") ? 0 : 1;
  EXPECT_EQ(fresh, 1);
  EXPECT_EQ(WorkDirectories(node).size(), std::size_t{kLeftOver});
  ASSERT_TRUE(Exists(door + "/USERS.DAT"));
  EXPECT_EQ(ReadFile(door + "/USERS.DAT").size(), 3374u);
  run.Type("\r");  // no pointer reset
  ASSERT_TRUE(run.ReadUntil("Press X, Y or Z")) << run.shown();
  run.Type("x");
  ASSERT_TRUE(run.ReadUntil("Press A, L or Z")) << run.shown();
  // The caller hangs up: the call's end procedure still runs and saves what was chosen.
  run.HangUp();
  EXPECT_EQ(run.Wait(), kCarrierLost);

  EXPECT_EQ(WorkDirectories(node).size(), std::size_t{kLeftOver - 1});
  std::string users = ReadFile(door + "/USERS.DAT");
  ASSERT_EQ(users.size(), 3374u);
  kivo::DoorUserBytes bytes{};
  std::copy(users.begin(), users.end(), bytes.begin());
  kivo::DoorUser saved = kivo::DecodeDoorUser(bytes);
  EXPECT_EQ(saved.name, "Anna Berg");
  EXPECT_EQ(saved.userSerial, 1);
  EXPECT_EQ(saved.recordNumber, 0);
  EXPECT_EQ(saved.protocol, 'X');
  EXPECT_EQ(saved.archiver, 'Z');

  std::string log = Log();
  EXPECT_TRUE(Logged(log, " Kivomail (Anna Berg)")) << log;
  EXPECT_TRUE(Logged(log, " 2 areas initialized")) << log;
  EXPECT_TRUE(Logged(log, " Newuser record created")) << log;
  EXPECT_FALSE(Logged(log, "<!> Fatal error loading startup files")) << log;
  // The new caller's first screens come before the menu.
  EXPECT_TRUE(Logged(log, " The local call's input ended")) << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(
               " End of call, carrier lost, after \\d+:\\d\\d, 0 messages packed, 0 posted\r\n$")))
      << log;
  // The long header of the board's log style: "> DD-Mon HH:MM:SS QD01 ".
  ASSERT_FALSE(CrLfLines(log).empty());
  EXPECT_EQ(CrLfLines(log)[0].substr(0, 2), "> ");
  EXPECT_EQ(CrLfLines(log)[0].substr(17, 5), " QD01");
  EXPECT_FALSE(Exists(node + "/QWKERROR.LOG"));

  std::string written = ReadFile(node + "/EXITINFO.BBS");
  ASSERT_EQ(written.size(), 2363u);
  EXPECT_NE(written.substr(1318, 2), std::string("\xFF\xFF"));
}

struct Failure {
  const char* name;
  std::function<void(CallTest&, std::map<std::string, std::string>&)> damage;
  const char* shown;
  int code;
  const char* qwkErrorLog;    // a line of QWKERROR.LOG, or null
  const char* configuredLog;  // a line of the configured log, or null
};

TEST_F(CallTest, WorkDirectoryThatCannotBeMadeEndsTheCallBeforeItBegins) {
  // A file at the name is removed and the call goes on; one that cannot be removed (immutable,
  // for a test run as root) or a start directory without write rights is in the way.
  LeaveOldWorkDirectories(node, 20, /*asFiles=*/true);
  std::vector<std::string> fixed;
  for (const auto& e : fs::directory_iterator(node))
    if (e.path().filename().string()[0] == '$' && SetImmutable(e.path(), true))
      fixed.push_back(e.path());
  if (fixed.empty()) fs::permissions(node, fs::perms::owner_write, fs::perm_options::remove);
  struct Undo {
    std::vector<std::string>& fixed;
    std::string node;
    ~Undo() {
      for (const auto& path : fixed) SetImmutable(path, false);
      fs::permissions(node, fs::perms::owner_write, fs::perm_options::add);
    }
  } undo{fixed, node};
  PtyRun run("kivo", {}, node, env);
  ASSERT_TRUE(run.ReadUntil("KIVO 1.6 was not able to create the work directory that it"))
      << run.shown();
  ASSERT_TRUE(run.ReadUntil("required - please inform the Sysop.")) << run.shown();
  ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  run.Type(" ");
  EXPECT_EQ(run.Wait(), 0);
  std::string log = Log();
  EXPECT_TRUE(Logged(log, " <!> Could not create workspace")) << log;
  // The start-up's end procedure was still in force: no caller's record, no areas.
  EXPECT_TRUE(Logged(log, " <!> Fatal error loading startup files")) << log;
  EXPECT_FALSE(Logged(log, " 2 areas initialized")) << log;
  EXPECT_FALSE(Exists(door + "/USERS.DAT"));
}

// The failures before the configuration is loaded (drop files, RA, KIVO.CFG) are the start-up
// test's; these are the failures of the call's own start.
TEST_F(CallTest, FailuresOfTheCallsStartEndWithTheirMessageAndCode) {
  const Failure failures[] = {
      {"bad SCREENS.PAC",
       [](CallTest& t, auto&) {
         std::string pac = ReadFile(t.door + "/SCREENS.PAC");
         pac[pac.size() / 2] ^= 0x20;
         WriteFile(t.door + "/SCREENS.PAC", pac);
       },
       "<!> Screens.pac file is corrupt, exiting.", kStartupFilesBad, nullptr,
       "<!> Screens.pac is corrupt"},
      {"no MESSAGES.RA", [](CallTest& t, auto&) { fs::remove(t.Board("MESSAGES.RA")); },
       " <!> Could not open the message configuration, please inform the Sysop.", 0, nullptr,
       "<!> Could not open C:\\RA\\MESSAGES.RA"},
      {"no Hudson base", [](CallTest& t, auto&) { fs::remove(t.Board("MSGBASE/MSGINFO.BBS")); },
       " <!> Could not open the message base, please inform the Sysop.", 0, nullptr,
       "<!> Could not open the hudson message base"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    TearDown();
    fs::remove_all(dir / "board");
    SetUp();
    std::map<std::string, std::string> e = env;
    f.damage(*this, e);
    PtyRun run("kivo", {}, node, e);
    EXPECT_TRUE(run.ReadUntil(f.shown)) << run.shown();
    EXPECT_EQ(run.Wait(), f.code);
    if (f.qwkErrorLog) {
      EXPECT_TRUE(Logged(StartupLog(), f.qwkErrorLog)) << StartupLog();
      EXPECT_FALSE(Exists(door + "/KIVO.LOG"));
    }
    if (f.configuredLog) {
      std::string log = Log();
      EXPECT_TRUE(Logged(log, std::string(" ") + f.configuredLog)) << log;
      EXPECT_FALSE(Exists(node + "/QWKERROR.LOG"));
    }
    if (f.code == kStartupFilesBad && f.configuredLog) {
      EXPECT_TRUE(Logged(Log(), "<!> Fatal error loading startup files")) << Log();
    }
    // No call got far enough to make a caller's record; nothing is left behind.
    EXPECT_FALSE(Exists(door + "/USERS.DAT"));
    EXPECT_TRUE(WorkDirectories(node).empty());
  }
}

}  // namespace
