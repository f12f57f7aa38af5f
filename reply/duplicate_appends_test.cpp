// MESSAGES.DUP shared by the nodes of a board: several processes record signatures at the same
// moment, and none of their records may land on another's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "reply/duplicates.h"
#include "reply/reply_board_fixture.h"
#include "toolkit/bytes.h"
#include "toolkit/platform/clock.h"
#include "toolkit/platform/files.h"

namespace kivo {
namespace {

using testing::ReadFile;

class DuplicateAppendsTest : public testing::ReplyBoard {
 protected:
  std::vector<std::uint32_t> Records() {
    const std::string bytes = ReadFile(dir / "MESSAGES.DUP");
    std::vector<std::uint32_t> records;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
      records.push_back(GetU32(reinterpret_cast<const std::uint8_t*>(bytes.data()), at));
    return records;
  }
};

TEST_F(DuplicateAppendsTest, ProcessesAppendingAtOnceKeepEveryRecord) {
  constexpr std::uint32_t kProcesses = 8;
  constexpr std::uint32_t kEach = 400;
  std::vector<pid_t> children;
  for (std::uint32_t p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A node of its own, on the real clock: its database held open for its reply loop, as
      // the door holds it.
      Toolkit nodeTk(SystemClock());
      DoorContext node{nodeTk};
      node.homeDir = door.homeDir;
      DuplicateDatabase database(node);
      for (std::uint32_t i = 0; i < kEach; ++i) {
        const std::uint32_t signature = (p + 1) * 100000 + i;
        if (database.IsDuplicate(signature)) ::_exit(2);
        database.Record(signature);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<std::uint32_t> records = Records();
  EXPECT_EQ(records.size(), kProcesses * kEach);
  const std::set<std::uint32_t> distinct(records.begin(), records.end());
  EXPECT_EQ(distinct.size(), kProcesses * kEach);
  // What the others appended is found by a node that opened the file before them.
  DuplicateDatabase database(door);
  EXPECT_TRUE(database.IsDuplicate(kProcesses * 100000 + kEach - 1));
}

TEST_F(DuplicateAppendsTest, AnAppendWaitsForTheLockAndGivesUpWithoutWriting) {
  DuplicateDatabase database(door);
  database.Record(1);
  const int other = ::open((dir / "MESSAGES.DUP").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  {
    RecordLock held;  // another node in the middle of its append
    ASSERT_TRUE(held.Acquire(other, 0, kWholeFileLockLength));
    const std::int64_t start = clock.MonotonicMs();
    database.Record(2);
    EXPECT_GE(clock.MonotonicMs() - start, 100 * 100);
    EXPECT_EQ(Records(), (std::vector<std::uint32_t>{1}));
  }
  database.Record(3);
  EXPECT_EQ(Records(), (std::vector<std::uint32_t>{1, 3}));
  ::close(other);
}

}  // namespace
}  // namespace kivo
