// A record write cut short on a full disk is the fatal write error (run-time fault 101) that
// ends the door, for each kind of record the door writes through its shared files: the
// caller's USERS.DAT record, a MESSAGES.DUP signature and a line of the log. The disk fills up
// in a child process whose files may not grow past a limit (RLIMIT_FSIZE with SIGXFSZ ignored:
// a write across the limit is cut short, the next refused); the file keeps what stood before
// and nothing is written after the fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "door/door_user.h"
#include "reply/duplicates.h"
#include "reply/reply_board_fixture.h"
#include "tests/testing/door_files.h"
#include "toolkit/activity_log.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"

namespace kivo {
namespace {

// Runs body as the door runs (RunDoor) in a child whose files may not grow past `limit` bytes:
// the child's exit status, 0 when the body returned.
int RunOnAFullDisk(Toolkit& tk, std::uint64_t limit, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(2);
    bool returned = false;
    const int code = RunDoor(tk, [&] {
      body();
      returned = true;
    });
    ::_exit(returned ? 0 : code & 0xFF);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

class FullDiskTest : public testing::ReplyBoard {};

TEST_F(FullDiskTest, AShortRecordWriteIsTheFatalWriteError) {
  constexpr int kWriteFault = 101;
  struct Case {
    const char* name;
    std::string file;             // in the door's directory
    std::string before;           // what the file holds before
    std::uint64_t room;           // bytes the disk takes beyond that
    std::function<void()> write;  // writes one record, then one more
  };
  std::string others;
  for (int i = 0; i < 3; ++i) others += testing::DoorUserRecord("Other " + std::to_string(i));
  const Case cases[] = {
      {"the caller's record", "USERS.DAT", others, 100,
       [this] {
         door.caller.userFileOpened = true;
         door.caller.recordPosition = 3;  // not the caller's: appended after the others
         SaveCaller(door);
         SaveCaller(door);
       }},
      {"a signature", "MESSAGES.DUP", testing::Signatures(1, 10), 2,
       [this] {
         DuplicateDatabase database(door);
         database.Record(0xAABBCCDD);
         database.Record(0x11223344);
       }},
      {"a log line", "KIVO.LOG", "> 10:00:30 earlier line\r\n", 5,
       [this] {
         LogLine(tk, 'C', "A line that does not fit");
         LogLine(tk, 'C', "Another");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.file;
    testing::WriteFile(path, c.before);
    EXPECT_EQ(RunOnAFullDisk(tk, c.before.size() + c.room, c.write), kWriteFault);
    const std::string after = testing::ReadFile(path);
    EXPECT_EQ(after.substr(0, c.before.size()), c.before);
    EXPECT_LE(after.size(), c.before.size() + c.room);
  }
}

}  // namespace
}  // namespace kivo
