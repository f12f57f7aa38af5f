// The operator utilities as the system operator runs them: kivoconvert, kivoupdate, jlrfix and
// kivomaint on an mkboard board of an older installation, then the real kivo on the result; every
// program's --help and --version; a full disk and a kill at any moment of a rewrite, which must
// leave each file whole; and the door directory that cmake --install lays out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "door/door_config.h"
#include "door/door_user.h"
#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"
#include "tests/testing/board_builder.h"
#include "tests/testing/door_files.h"
#include "tests/testing/fido_peers.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/run_program.h"
#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::DoorUserRecord;
using kivo::testing::Exists;
using kivo::testing::Match;
using kivo::testing::PreviousDoorUserRecord;
using kivo::testing::ProgramPath;
using kivo::testing::ProgramResult;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::RunProgram;
using kivo::testing::Signatures;
using kivo::testing::WriteDoorConfig;
using kivo::testing::WriteFile;

using Env = std::map<std::string, std::optional<std::string>>;

// MM-DD-YY of the day `days` before today.
std::string DaysAgo(int days) {
  // The cast to time_t comes before the multiplication, so the seconds are not worked out in int.
  // A day counts as 24 hours even over a clock change, which can shift the date by one; the 40
  // days used below stand ten clear of the 30 given to kivomaint.
  const std::time_t then = std::time(nullptr) - std::time_t(days) * 24 * 3600;
  std::tm t{};
  localtime_r(&then, &t);
  // MM-DD-YY takes 8 characters and the closing null, so 16 bytes hold it with room to spare.
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y", &t);
  return text;
}

// An older KIVO.CFG (2724 bytes): every field empty or 0 converts as well as any.
void WriteOlderConfig(const std::string& home) {
  // The length is given explicitly because the content is all null bytes; a plain string literal
  // would end at the first one.
  WriteFile(home + "/KIVO.CFG", std::string(2724, '\0'));
}

// An installation of the previous releases: KIVO.CFG in the 01.10 layout, USERS.DAT in the
// 2388-byte records. Anna has read Old news (Hudson) and Kernels (JAM); her JAM last-read record,
// like Other Reader's before it, was left by another program without a user identifier.
kivo::testing::BoardBuilder OldBoard() {
  // The builder is returned by value and nothing is written yet, so a test can add users or remove
  // settings before it calls WriteBoard.
  kivo::testing::BoardBuilder b;
  b.Board().Set("name", "Moving BBS").Set("sysop", "Sam Sysop");
  b.Door().Set("config-layout", "old").Set("user-layout", "old").Set("bbsId", "MOVED");
  b.Door().Set("logLevel", "E").Set("showTitleScreen", "off");
  // With a limit of 2, kivomaint has to cut the five signatures the first test writes down to the
  // last two.
  b.Door().Set("localDownloadDir", "C:\\LOCAL\\").Set("dupLimit", "2");
  b.Area(1).Set("name", "General chat").Set("read-security", "10");
  b.JamArea(2, "Linux echo", "JAM\\LINUX", "echomail", 10, 0);
  b.Message(1, "Sam Sysop", "All", "Old news", {"Read long ago."});
  b.Message(1, "Sam Sysop", "All", "Welcome", {"Welcome to the board."});
  b.Message(2, "Linus Fan", "All", "Kernels", {"The new kernel is out."});
  b.Message(2, "Linus Fan", "Anna Berg", "Your patch", {"Thanks for the patch."});
  b.Caller().Set("name", "Anna Berg").Set("record", "0").Add("select", "1 g").Add("select", "2 a");
  // Area 1 is read up to message 1, so Old news is behind the pointer and Welcome is new. The
  // pointer for the JAM area does not come from here: the first test writes that last-read file
  // itself.
  b.Caller().Set("last-read", "1 1").Set("local", "yes");
  b.User("Gone Gary").Set("deleted", "yes");
  return b;
}

class UtilitiesTest : public kivo::testing::SampleBoardTest {
 public:
  // Runs a utility of the build with the board's environment, in dir (the door's directory
  // when empty).
  ProgramResult Utility(const std::string& name, const std::vector<std::string>& args = {},
                        const std::string& in = "") {
    // Built anew at each call, so whatever a test has changed in env by then reaches the program.
    Env e;
    for (const auto& [k, v] : env) e[k] = v;
    return RunProgram(ProgramPath(name), args, in.empty() ? door : in, e);
  }
};

// Four utilities run in turn on the same files, each leaving its result for the next, and then the
// door takes a call on what they made. The messages in the packet, the last-read file and the user
// record show whether the converted data still means what it did.
TEST_F(UtilitiesTest, AnOldInstallationMovesOverAndTheDoorRunsACallOnIt) {
  kivo::testing::BoardBuilder board = OldBoard();
  // 40 days is past the 30 passed to kivomaint, so Ian goes for his age while Gone Gary goes for
  // his deleted mark; together they make the 2 records deleted.
  board.User("Idle Ian").Set("last-download", DaysAgo(40));
  WriteBoard(board);
  fs::create_directories(dir / "board/LOCAL");
  // Both sizes are asserted first, since on a board already in the new layout the conversions
  // would prove nothing. The three records are Anna, Gary and Ian: 3 * 2388 = 7164 bytes.
  ASSERT_EQ(ReadFile(door + "/KIVO.CFG").size(), 2724u);
  ASSERT_EQ(ReadFile(door + "/USERS.DAT").size(), 3 * 2388u);
  const std::string jlr = kivo::testing::JamFile(ra + "/JAM/LINUX", "jlr");
  const std::uint32_t anna = kivo::JamNameCrc("Anna Berg");
  const std::uint32_t other = kivo::JamNameCrc("Other Reader");
  // Both records carry the same identifier, 0xFFFFFFFF, and differ only in the name CRC, with the
  // other reader's first. Anna's pointers stand at 1 of the area's 2 messages, so only Your patch
  // is new to her.
  WriteFile(jlr,
            kivo::testing::JamLastReadFile({{other, 0xFFFFFFFF, 0, 0}, {anna, 0xFFFFFFFF, 1, 1}}));
  WriteFile(door + "/MESSAGES.DUP", Signatures(1, 5));

  ProgramResult r = Utility("kivoconvert");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Configuration updated"), std::string::npos) << r.out;
  r = Utility("kivoupdate");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("3 records converted."), std::string::npos) << r.out;
  // jlrfix gets no argument; the directory it is started in leads it to LINUX.JLR. Its 2 fixes are
  // the two records, whose user identifier becomes the name CRC, as the checks after the call
  // confirm.
  r = Utility("jlrfix", {}, ra + "/JAM");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Fixes applied = 2"), std::string::npos) << r.out;
  r = Utility("kivomaint", {"30"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Gone Gary"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Idle Ian"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 records deleted."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Purging 3 signatures"), std::string::npos) << r.out;
  // Five signatures less the 3 purged leaves numbers 4 and 5: the newest stay, in their old order.
  EXPECT_EQ(ReadFile(door + "/MESSAGES.DUP"), Signatures(4, 2));

  // The call: the converted configuration names the packet and the local directory, the
  // converted record the areas, the board's pointers what is new.
  PtyRun run("kivo", {"-D"}, node, env, Match::kPlainWithoutBlanks);
  // Each key is sent only after its prompt has appeared, so the dialogue does not depend on how
  // fast the door runs.
  ASSERT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
  run.Type("Y");
  ASSERT_TRUE(run.ReadUntil("Download successful")) << run.shown();
  ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  run.Type(" ");
  // The files are looked at only after the door has ended, when it can no longer be writing to
  // them.
  EXPECT_EQ(run.Wait(), 0) << run.shown();

  // The file name comes from the bbsId MOVED and the directory from the local download setting, so
  // finding the packet here shows that both came through the conversion.
  const std::string packet = dir / "board/LOCAL/MOVED.QWK";
  ASSERT_TRUE(Exists(packet));
  kivo::testing::Unzip(packet, dir / "unpacked");
  const auto messages =
      kivo::testing::SplitQwkMessages(ReadFile(dir / "unpacked/MESSAGES.DAT"), 128);
  // The areas hold four messages; Old news and Kernels lie at or below Anna's pointers, which
  // leaves one new message in each area.
  ASSERT_EQ(messages.size(), 2u);
  // Offset 71 with 25 characters is the subject in a QWK message header, counted from 0.
  EXPECT_EQ(messages[0].Field(71, 25), "Welcome");
  EXPECT_EQ(messages[1].Field(71, 25), "Your patch");

  // Anna's own JAM record moved on; Other Reader's, found first before the fix, is untouched.
  const auto records = kivo::testing::JamLastReads(ReadFile(jlr));
  // Still two records: the door found Anna's by its repaired identifier and did not append a third
  // for her.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].userId, other);
  EXPECT_EQ(records[0].highestRead, 0u);
  EXPECT_EQ(records[1].userId, anna);
  EXPECT_EQ(records[1].highestRead, 2u);

  const std::vector<kivo::DoorUser> users = kivo::testing::ReadDoorUsers(door + "/USERS.DAT");
  // Exactly one record of the new size: the file was converted and the two deleted users are
  // really gone from it, not just marked.
  ASSERT_EQ(ReadFile(door + "/USERS.DAT").size(), kivo::userfile::kRecordSize);
  const kivo::DoorUser& anne = users.at(0);
  EXPECT_EQ(anne.name, "Anna Berg");
  // The index is the area number, so the choices "1 g" and "2 a" from the old record must turn up
  // at 1 and 2.
  EXPECT_EQ(anne.areaSelection[1], kivo::areaselect::kGeneral);
  EXPECT_EQ(anne.areaSelection[2], kivo::areaselect::kAll);
  EXPECT_EQ(anne.downloadCount, 1);
  EXPECT_EQ(anne.layoutMarker, kivo::userfile::kLayoutMarkerValue);  // completed by the door
}

// The working directory and the home are separate and both start empty, so a log, configuration or
// scratch file created in either one shows up. They are shared by all the programs: after a
// failure, the first name reported is the one that left the file, and later ones fail with it.
TEST_F(UtilitiesTest, EveryProgramAnswersHelpAndVersionWithoutTouchingAFile) {
  kivo::testing::TempDir cwd, home;
  const Env e = {{"KIVO_HOME", home.path()}, {"RA", home.path()}};
  for (const std::string name :
       {"kivo", "kivomaint", "kivoupdate", "kivoconvert", "jlrfix", "kivocfg", "mkboard"}) {
    const ProgramResult help = RunProgram(ProgramPath(name), {"--help"}, cwd.path(), e);
    EXPECT_EQ(help.status, 0) << name << help.err;
    // Leaving out the first letter accepts both Usage and usage.
    EXPECT_NE(help.out.find("sage: " + name), std::string::npos) << name << "\n" << help.out;
    EXPECT_EQ(help.err, "") << name;
    const ProgramResult version = RunProgram(ProgramPath(name), {"--version"}, cwd.path(), e);
    EXPECT_EQ(version.status, 0) << name;
    EXPECT_EQ(version.out, name + " 1.6\n");
    EXPECT_TRUE(fs::is_empty(cwd.path())) << name;
    EXPECT_TRUE(fs::is_empty(home.path())) << name;
  }
}

// The programs run with a file size limit (in blocks of the shell's ulimit), as on a full disk.
TEST_F(UtilitiesTest, AFullDiskLeavesEveryFileAsItWas) {
  // Each case pairs a limit with the message expected when that program's new file hits it. The
  // programs must report the failure, exit with 1 and leave the directory exactly as it was, with
  // no scratch file.
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* blocks;  // the limit: below the new file, above what comes before it
    std::function<void(const std::string& home)> setUp;
    const char* message;
  };
  auto users = [](const std::string& home, int count, bool previous) {
    std::string all;
    for (int i = 0; i < count; ++i) {
      const std::string name = "Caller " + std::to_string(i);
      all += previous ? PreviousDoorUserRecord(name) : DoorUserRecord(name);
    }
    WriteFile(home + "/USERS.DAT", all);
  };
  // The set-up functions hold the users lambda by reference, so it has to stay in scope as long as
  // this list is used.
  const std::vector<Case> cases = {
      {"kivomaint",
       {"30"},
       "20",
       [&](const std::string& h) {
         WriteDoorConfig(h, 150, 4000);
         users(h, 10, false);
       },
       "Could not write USERS.$$$: there is no room for the new file."},
      {"kivomaint",
       {"30"},
       "10",
       [&](const std::string& h) {
         WriteDoorConfig(h, 150, 4000);
         // One user keeps the new USERS.DAT under the limit, so the failure falls on the signature
         // file. The case before does the opposite, with ten users.
         users(h, 1, false);
         WriteFile(h + "/MESSAGES.DUP", Signatures(1, 5000));
       },
       "Could not write MESSAGES.$$$: there is no room for the new file."},
      {"kivoupdate",
       {},
       "20",
       [&](const std::string& h) {
         WriteDoorConfig(h, 102, 4000);
         users(h, 10, true);
       },
       "Could not write USERS.$$$: there is no room for the new file."},
      {"kivoconvert",
       {},
       "2",
       [&](const std::string& h) { WriteOlderConfig(h); },
       "Sorry, cannot write the configuration file"},
  };
  for (const Case& c : cases) {
    kivo::testing::TempDir home;
    c.setUp(home.path());
    // Keyed by file name, so one comparison of the maps catches a changed, a missing and an
    // additional file alike.
    std::map<std::string, std::string> before;
    for (const auto& f : fs::directory_iterator(home.path()))
      before[f.path().filename()] = ReadFile(f.path());
    // Past the limit the kernel sends SIGXFSZ, which would end the program. An ignored signal
    // stays ignored across exec, as does the limit, so the write fails with an error the program
    // can handle, much as on a full disk. The first word after the script becomes $0, the program,
    // and the rest become "$@".
    std::vector<std::string> args = {
        "-c", std::string("trap '' XFSZ; ulimit -f ") + c.blocks + "; exec \"$0\" \"$@\"",
        ProgramPath(c.program)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = RunProgram("/bin/sh", args, home.path(), {{"KIVO_HOME", home.path()}});
    EXPECT_EQ(r.status, 1) << c.program << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.program << "\n" << r.out;
    std::map<std::string, std::string> after;
    for (const auto& f : fs::directory_iterator(home.path()))
      after[f.path().filename()] = ReadFile(f.path());
    EXPECT_EQ(after, before) << c.program << ": a file changed or was left behind";
  }
}

// --- Killed at any moment -------------------------------------------------------------------

pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& dir, const std::string& home) {
  // The child leaves this block only through execv or _exit, so it never runs on into the tests.
  // The parent gets the pid back at once and has to wait for it.
  pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and buffered output inherited from the test program. 126 and
    // 127 are both non-zero, so a program that could not be started fails the check on the
    // complete run.
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("KIVO_HOME", home.c_str(), 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    // execv wants non-const pointers but does not write through them. They point into the caller's
    // strings, which live until the new program replaces this process.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Takes a snapshot of the files directly in dir, by name; it does not descend, and a subdirectory
// would be read as if it were a file.
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& f : fs::directory_iterator(dir)) files[f.path().filename()] = ReadFile(f.path());
  return files;
}

// For each program one complete run supplies the new files and the time a run takes. Then 25 runs
// from the same starting files are killed at random moments within that time, and each watched
// file is compared with its old and new content.
TEST_F(UtilitiesTest, AKilledRewriteLeavesEachFileWholeOldOrNew) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> watched;  // the files rewritten
    std::function<void(const std::string& home)> setUp;
    // For a file rewritten in place record by record: whether what a kill left is acceptable.
    std::function<bool(const std::string& old, const std::string& now, const std::string& fixed)>
        inPlace;
  };
  auto users = [](const std::string& home, int count, bool previous) {
    std::string all;
    for (int i = 0; i < count; ++i) {
      const std::string name = "Caller " + std::to_string(i);
      const std::string date = i % 2 ? "01-01-90" : "None";  // every second one is purged
      all += previous ? PreviousDoorUserRecord(name, date) : DoorUserRecord(name, date);
    }
    WriteFile(home + "/USERS.DAT", all);
  };
  const std::vector<Case> cases = {
      {"kivomaint",
       {"30"},
       {"USERS.DAT", "MESSAGES.DUP"},
       [&](const std::string& h) {
         WriteDoorConfig(h, 150, 50000);
         // The files are made large so that the rewriting fills a good part of the run and random
         // kills have a chance to land in it.
         users(h, 2000, false);
         WriteFile(h + "/MESSAGES.DUP", Signatures(1, 200000));
       },
       nullptr},
      {"kivoupdate",
       {},
       {"USERS.DAT", "KIVO.CFG"},
       [&](const std::string& h) {
         WriteDoorConfig(h, 102, 50000);
         users(h, 2000, true);
       },
       nullptr},
      {"kivoconvert",
       {},
       {"KIVO.CFG"},
       [&](const std::string& h) { WriteOlderConfig(h); },
       nullptr},
      {"jlrfix",
       {},
       {"AREA.JLR"},
       [&](const std::string& h) {
         std::vector<kivo::JamLastRead> records;
         // Each record lacks its identifier, so there is something to fix from the first to the
         // last. The CRCs run from 1 to 50000 and none equals 0xFFFFFFFF, so a fixed record always
         // differs from its old form.
         for (std::uint32_t i = 0; i < 50000; ++i) records.push_back({i + 1, 0xFFFFFFFF, i, i});
         WriteFile(h + "/AREA.JLR", kivo::testing::JamLastReadFile(records));
         // 1024 bytes is the length of the fixed header that opens a JAM header file. It is not
         // among the watched files, so its content is not checked.
         WriteFile(h + "/AREA.JHR", std::string(1024, '\0'));
       },
       // Each 16-byte record is either as it was or fixed.
       [](const std::string& old, const std::string& now, const std::string& fixed) {
         // With the size settled first, the offsets below stay inside the old content too; compare
         // throws when it starts beyond the end.
         if (now.size() != old.size()) return false;
         for (std::size_t at = 0; at < now.size(); at += 16) {
           // A kill after 100 fixed records leaves bytes 0 to 1599 new and the rest old, which
           // passes. A record that is part old and part new matches neither side and fails.
           if (now.compare(at, 16, old, at, 16) != 0 && now.compare(at, 16, fixed, at, 16) != 0)
             return false;
         }
         return true;
       }},
  };
  std::random_device seedSource;
  // The seed appears in every failure message. It repeats the sequence of random numbers, but the
  // delays are also scaled by the time measured for the complete run.
  const unsigned seed = seedSource();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // The same set-up fills both directories and must write the same bytes each time; original is
    // never run on and supplies the old state, done becomes the new one.
    kivo::testing::TempDir original, done;
    c.setUp(original.path());
    c.setUp(done.path());
    const auto old = Contents(original.path());
    // One run to its end: the new files, and how long a run takes.
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(Start(ProgramPath(c.program), c.args, done.path(), done.path()), &status, 0);
    // The time includes starting the process, so a short delay can kill a program before it has
    // opened a file. The files must then be the old ones.
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto fresh = Contents(done.path());
    // At least 1000 microseconds, so that the delays still spread out when a program finishes
    // almost at once.
    const long micros =
        std::max<long>(1000, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    // These counts are only printed, to show how the kills were spread; no check depends on them,
    // since where a kill lands is chance.
    int killedOld = 0, killedNew = 0, midway = 0;
    for (int i = 0; i < 25; ++i) {
      kivo::testing::TempDir home;
      for (const auto& [name, bytes] : old) WriteFile(home / name, bytes);
      const long delay = std::uniform_int_distribution<long>(0, micros)(random);
      const pid_t pid = Start(ProgramPath(c.program), c.args, home.path(), home.path());
      usleep(static_cast<useconds_t>(delay));
      // SIGKILL cannot be caught, so the program gets no chance to tidy up. If it has already
      // ended, its pid stays reserved until the waitpid below, and the signal does nothing.
      kill(pid, SIGKILL);
      // Only after this has the process gone for certain, and the files can be read without
      // changing underneath.
      waitpid(pid, nullptr, 0);
      // A scratch or backup file left behind: the kill fell into a rewrite.
      for (const auto& f : fs::directory_iterator(home.path())) {
        const std::string n = f.path().filename();
        // Adds one for each such file, so a single kill can count more than once.
        midway += n.find(".$$$") != std::string::npos || n.find(".TMP") != std::string::npos ||
                  n.find(".NEW") != std::string::npos;
      }
      for (const std::string& name : c.watched) {
        // The name itself must never be absent, not even between removing the old file and putting
        // the new one in place.
        ASSERT_TRUE(Exists(home / name)) << name << " missing after a kill at " << delay << " us";
        const std::string now = ReadFile(home / name);
        if (c.inPlace) {
          EXPECT_TRUE(c.inPlace(old.at(name), now, fresh.at(name))) << name << " at " << delay;
        } else {
          EXPECT_TRUE(now == old.at(name) || now == fresh.at(name))
              << name << " is neither old nor new after a kill at " << delay << " us";
        }
        // Counted per watched file: with two of them, 25 kills give up to 50. A half-fixed
        // last-read file adds to neither count.
        killedOld += now == old.at(name);
        killedNew += now == fresh.at(name);
      }
    }
    std::printf("%s: a run takes %ld us; after 25 kills %d files old, %d new, %d scratch files\n",
                c.program, micros, killedOld, killedNew, midway);
  }
}

// --- cmake --install ------------------------------------------------------------------------

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // For "/usr/bin:/bin" the first round takes characters 0 to 7 and moves on to 9; the second
  // finds no colon, takes the end at 13 and moves on to 14, which ends the loop. The first
  // executable match wins, as in a shell.
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// Installs the build into an empty directory, then runs the door and kivomaint from there without
// KIVO_HOME, to show that the installed files are enough once the board's own configuration and
// users are added.
TEST_F(UtilitiesTest, InstallLaysOutAWorkingDoorDirectory) {
  const std::string cmake = FindOnPath("cmake");
  if (cmake.empty()) GTEST_SKIP() << "cmake is not on PATH";
  // The programs lie one directory below the top of the build tree, and cmake --install needs the
  // top; hence two steps up from the program's path.
  const std::string build = fs::path(ProgramPath("kivo")).parent_path().parent_path();
  const std::string installed = dir / "kivo";
  const ProgramResult install =
      RunProgram(cmake, {"--install", build, "--prefix", installed}, dir.path());
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const char* file : {"kivo", "kivomaint", "kivoupdate", "kivoconvert", "jlrfix", "kivocfg",
                           "SCREENS.PAC", "MAINMENU.HLP", "SELECT.HLP", "KEYWORD.HLP"}) {
    EXPECT_TRUE(Exists(installed + "/" + file)) << file;
  }
  EXPECT_EQ(ReadFile(installed + "/SCREENS.PAC"), ReadFile(ProgramPath("SCREENS.PAC")));

  // The installed door is its own HomeDir: the board's configuration and users copied there,
  // a local caller downloads, and kivomaint finds the files beside itself.
  kivo::testing::BoardBuilder current = OldBoard();
  // Without these two settings the board is written in the current layout, so the installed door
  // can use it without kivoconvert or kivoupdate.
  current.Door().Remove("config-layout").Remove("user-layout");
  WriteBoard(current);
  fs::create_directories(dir / "board/LOCAL");
  // copy_file fails if its target exists, so this also shows that the installation does not bring
  // a KIVO.CFG or USERS.DAT of its own.
  for (const char* file : {"KIVO.CFG", "USERS.DAT"})
    fs::copy_file(door + "/" + file, installed + "/" + file);
  // With the variable still set, the door would go on using the board's directory and the
  // installed files would go untested.
  env.erase("KIVO_HOME");
  kivo::testing::ScopedEnv bin("KIVO_BIN", installed);
  LocalDownload();
  EXPECT_TRUE(Exists(dir / "board/LOCAL/MOVED.QWK"));
  // The log lies in the installed directory, which shows that the door took that as its home.
  EXPECT_NE(ReadFile(installed + "/KIVO.LOG").find("Download successful"), std::string::npos);
  // An entry without a value, unlike an empty string, stands for a variable that is not set, so a
  // KIVO_HOME from the tester's own shell does not decide where kivomaint looks.
  Env noHome = {{"KIVO_HOME", std::nullopt}};
  const ProgramResult maint = RunProgram(installed + "/kivomaint", {"30"}, dir.path(), noHome);
  EXPECT_EQ(maint.status, 0) << maint.out;
  EXPECT_NE(maint.out.find("1 records deleted."), std::string::npos) << maint.out;  // Gone Gary
}

}  // namespace
