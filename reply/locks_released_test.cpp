// What the board's other nodes and programs see once the door has written: after every kind of
// post (Hudson, JAM, within a reply loop that keeps its bases open and at its end), after the
// last-read pointers are committed and after the caller's record is saved, another open file
// description takes the lock at once. Locks of one process conflict between its open file
// descriptions, so the test takes them itself, as another node would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "door/door_user.h"
#include "door/last_read.h"
#include "msgbase/jam_base.h"
#include "reply/duplicates.h"
#include "reply/message_posting.h"
#include "reply/reply_board_fixture.h"
#include "tests/testing/door_files.h"
#include "tests/testing/message_bases.h"
#include "toolkit/shared_files.h"

namespace kivo {
namespace {

// A range lock for writing, taken and given back through a new open file description of path;
// false when another holds a lock on any byte of the range.
bool OthersCanLock(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  const bool locked = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  ::close(fd);  // the lock goes with its open file description
  return locked;
}

// An exclusive open, as kivomaint makes of the door's own files.
bool OthersCanOpenExclusively(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

class LocksReleasedTest : public testing::ReplyBoard {
 protected:
  void SetUp() override {
    ReplyBoard::SetUp();
    buffer = ReserveTextBuffer();
    ASSERT_TRUE(buffer);
  }
  bool Post(int area, PostingBases* bases = nullptr) {
    ReplyMessage r;
    r.area = area;
    r.receiver = "All";
    r.sender = "John Caller";
    r.subject = area == 4 ? "@2:250/10" : "Hello";
    r.time = "09:15";
    r.date = "12-19-26";
    r.attributes = ComputeReplyAttributes(areas[area - 1], door.config.netmailKillSent, ' ');
    const std::string text = "A reply.\xE3";
    std::fill_n(buffer->data(), 128, std::uint8_t{' '});
    std::memcpy(buffer->data(), text.data(), text.size());
    r.blockCount = 1;
    return PostMessage(door, *buffer, areas[area - 1], r, bases);
  }
  bool HudsonFree() { return OthersCanLock(dir / "msgbase/MSGINFO.BBS", 0, kWholeFileLockLength); }
  bool JamFree(const std::string& base) {
    return OthersCanLock(dir / ("jam/" + base + ".jhr"), kJamLockOffset, kJamLockLength);
  }

  std::unique_ptr<TextBuffer> buffer;
};

TEST_F(LocksReleasedTest, AfterEveryKindOfPost) {
  ASSERT_TRUE(Post(1));
  EXPECT_TRUE(HudsonFree());
  ASSERT_TRUE(Post(3));
  EXPECT_TRUE(JamFree("linux"));
  ASSERT_TRUE(Post(4));
  EXPECT_TRUE(JamFree("net"));
  {
    // One reply loop: its bases stay open between the replies, never locked.
    PostingBases bases;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(Post(3, &bases));
      EXPECT_TRUE(JamFree("linux"));
      EXPECT_TRUE(HudsonFree());
      ASSERT_TRUE(Post(1, &bases));
      EXPECT_TRUE(HudsonFree());
      EXPECT_TRUE(JamFree("linux"));
      ASSERT_TRUE(Post(4, &bases));
      EXPECT_TRUE(JamFree("net"));
    }
  }
  EXPECT_TRUE(JamFree("linux"));
  EXPECT_TRUE(JamFree("net"));
  EXPECT_TRUE(HudsonFree());
}

TEST_F(LocksReleasedTest, AfterThePointersAreMovedAndCommitted) {
  ASSERT_TRUE(Post(1));
  ASSERT_TRUE(Post(3));
  LoadPointers(door);
  SetPointerBack(door, 3, 0);
  EXPECT_TRUE(JamFree("linux"));
  door.pointers.hudson[1] = 1;
  CommitPointers(door);
  EXPECT_TRUE(JamFree("linux"));
  EXPECT_TRUE(HudsonFree());
  EXPECT_TRUE(OthersCanLock(dir / "msgbase/LASTREAD.BBS", 0, kWholeFileLockLength));
  ASSERT_EQ(testing::JamLastReads(testing::ReadFile(dir / "jam/linux.jlr")).size(), 1u);
}

TEST_F(LocksReleasedTest, AfterTheCallersRecordAndTheDuplicatesAreWritten) {
  const DoorUserBytes record = EncodeDoorUser(door.caller.user);
  testing::WriteFile(dir / "USERS.DAT", std::string(record.begin(), record.end()));
  LookUpCaller(door);
  ASSERT_TRUE(door.caller.userFileOpened);
  EXPECT_TRUE(OthersCanLock(dir / "USERS.DAT", 0, kWholeFileLockLength));
  EXPECT_TRUE(OthersCanOpenExclusively(dir / "USERS.DAT"));
  door.caller.user.downloadCount = 3;
  SaveCaller(door);
  EXPECT_TRUE(OthersCanLock(dir / "USERS.DAT", 0, kWholeFileLockLength));
  EXPECT_TRUE(OthersCanOpenExclusively(dir / "USERS.DAT"));
  EXPECT_EQ(testing::SavedCaller(dir.path()).downloadCount, 3);
  {
    DuplicateDatabase database(door);
    database.Record(0x12345678);
    EXPECT_TRUE(OthersCanLock(dir / "MESSAGES.DUP", 0, kWholeFileLockLength));
  }
  EXPECT_TRUE(OthersCanOpenExclusively(dir / "MESSAGES.DUP"));
}

}  // namespace
}  // namespace kivo
