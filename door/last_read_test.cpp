#include "door/last_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "door/door_context.h"
#include "msgbase/area_record.h"
#include "msgbase/jam_base.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/files.h"
#include "toolkit/platform/line.h"

namespace kivo {
namespace {

// An in-memory MSGIDX.BBS that counts how it is read.
struct FakeIndex {
  std::vector<MsgIdxRecord> entries;
  std::size_t largestRead = 0;

  HudsonIndexReader Reader() {
    return [this](std::uint64_t first, std::size_t count, MsgIdxRecord* out) {
      largestRead = std::max(largestRead, count);
      std::size_t n = 0;
      for (; n < count && first + n < entries.size(); ++n) out[n] = entries[first + n];
      return n;
    };
  }
  std::optional<std::uint16_t> Back(int board, int count) {
    return HudsonPointerBack(Reader(), entries.size(), board, count);
  }
};

TEST(HudsonPointerBack, LeavesTheNewestMessagesOfTheBoardUnread) {
  // Board 3 holds 120 messages; board 5 messages sit between them, so the walk crosses several
  // 100-entry blocks. Message numbers rise with the index position as in a Hudson base.
  FakeIndex index;
  std::vector<std::int16_t> board3;
  std::int16_t number = 1;
  for (int i = 0; i < 120; ++i) {
    board3.push_back(number);
    index.entries.push_back({number++, 3});
    index.entries.push_back({number++, 5});
  }
  ASSERT_EQ(index.Back(3, 50), board3[120 - 51]);  // its 51st newest message
  EXPECT_EQ(index.largestRead, 100u);
  EXPECT_EQ(index.Back(3, 119), board3[0]);
  EXPECT_EQ(index.Back(3, 120), 0);  // exactly count messages: all of them unread
  EXPECT_EQ(index.Back(3, 0), board3.back());
  EXPECT_EQ(index.Back(7, 50), 0);  // a board without messages

  FakeIndex small;
  for (std::int16_t n = 1; n <= 30; ++n) small.entries.push_back({n, 1});
  EXPECT_EQ(small.Back(1, 50), 0);
}

TEST(HudsonPointerBack, TheCountedMessageOnABlockBoundaryStillMovesThePointer) {
  // Board 2's 50th newest message is the oldest entry of the last 100-entry block; its 51st
  // newest opens the block before.
  FakeIndex index;
  std::int16_t number = 1;
  for (int i = 0; i < 61; ++i) index.entries.push_back({number++, 2});
  for (int i = 0; i < 50; ++i) index.entries.push_back({number++, 9});
  for (int i = 0; i < 49; ++i) index.entries.push_back({number++, 2});
  ASSERT_EQ(index.entries.size(), 160u);
  EXPECT_EQ(index.Back(2, 50), 60);  // entry 59: unread are entry 60 and the newest 49
}

TEST(HudsonPointerBack, DeletedMessagesDoNotCount) {
  FakeIndex index;
  index.entries = {{1, 4}, {2, 4}, {-1, 4}, {4, 4}, {-1, 4}};
  EXPECT_EQ(index.Back(4, 1), 2);
  EXPECT_EQ(index.Back(4, 2), 1);
}

TEST(HudsonPointerBack, UnreadableIndexChangesNothing) {
  HudsonIndexReader failing = [](std::uint64_t, std::size_t, MsgIdxRecord*) {
    return std::size_t{0};
  };
  EXPECT_FALSE(HudsonPointerBack(failing, 10, 1, 3).has_value());
}

TEST(JamPointerBack, StagesBaseNumberPlusEntriesMinusCount) {
  EXPECT_EQ(JamPointerBack(1, 10, 3), 7);
  EXPECT_EQ(JamPointerBack(1, 10, 20), 0);
  EXPECT_EQ(JamPointerBack(1, 10, 9), 1);
  EXPECT_EQ(JamPointerBack(500, 10, 3), 506);
  EXPECT_EQ(JamPointerBack(1, 0, 50), 0);
}

// --- Staging and committing on a small board ----------------------------------------------------

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string U16(std::uint16_t v) {
  return std::string{char(v & 0xFF), char(v >> 8)};
}
std::string U32(std::uint32_t v) {
  return U16(v & 0xFFFF) + U16(v >> 16);
}
std::string JlrRecord(std::uint32_t crc, std::uint32_t id, std::uint32_t last, std::uint32_t high) {
  return U32(crc) + U32(id) + U32(last) + U32(high);
}

// A board of six areas: 1 Hudson board with 120 messages, 2 JAM base of 10 messages, 3 Hudson
// board the caller may not read, 4 JAM base whose .JLR holds the caller, 5 Hudson board with 30
// messages, 6 JAM without a base. LASTREAD.BBS has three user records.
class Board : public ::testing::Test {
 protected:
  Board() : clock({2026, 3, 5, 12, 0, 0}), tk(clock), door(tk) {}
  void SetUp() override {
    tk.call.userName = "Anna Berg";
    tk.call.security = 50;
    tk.call.userRecord = 1;
    ASSERT_TRUE(MakeDirectory(dir / "msgbase"));
    ASSERT_TRUE(MakeDirectory(dir / "jam"));

    std::string areas;
    auto area = [&](const char* name, bool jam, const std::string& base, std::uint16_t security) {
      AreaRecord r;
      r.areaName = name;
      r.areaAttribute = jam ? kAreaJam : 0;
      r.jamBase = base;
      r.readSecurity = security;
      AreaRecordBytes bytes{};
      EncodeAreaRecord(r, bytes);
      areas += std::string(bytes.begin(), bytes.end());
    };
    area("Local", false, "", 10);
    area("Jam ten", true, dir / "jam/TEN", 10);
    area("Sysop only", false, "", 200);
    area("Jam known", true, dir / "jam/KNOWN", 10);
    area("Small", false, "", 10);
    area("Jam none", true, "", 10);
    WriteFile(dir / "MESSAGES.RA", areas);

    // Boards 1 and 3 alternate, then 30 messages of board 5.
    std::string idx;
    std::int16_t number = 1;
    for (int i = 0; i < 120; ++i) {
      board1.push_back(number);
      idx += U16(number++) + char(1);
      idx += U16(number++) + char(3);
    }
    for (int i = 0; i < 30; ++i) idx += U16(number++) + char(5);
    WriteFile(dir / "msgbase/MSGIDX.BBS", idx);
    WriteFile(dir / "msgbase/MSGHDR.BBS", "");
    WriteFile(dir / "msgbase/MSGTXT.BBS", "");
    WriteFile(dir / "msgbase/MSGINFO.BBS", std::string(406, '\0'));
    lastRead = std::string(1200, '\0');
    for (int b = 1; b <= 200; ++b) {
      std::string v = U16(static_cast<std::uint16_t>(1000 + b));
      lastRead.replace(400 + 2 * (b - 1), 2, v);  // the caller's record 1
    }
    WriteFile(dir / "msgbase/LASTREAD.BBS", lastRead);

    MakeJam("TEN", 1, 10, "");
    MakeJam("KNOWN", 20, 5,
            JlrRecord(0x11111111, 0xFFFFFFFF, 3, 3) +  // someone else, identifier unset
                JlrRecord(JamNameCrc("ANNA BERG"), 55, 21, 22));

    ASSERT_TRUE(OpenAreaConfiguration(tk, dir.path() + "/", door.areas));
    ASSERT_TRUE(OpenHudsonFiles(tk, dir.path() + "/msgbase/", door.hudson));
  }
  ~Board() override {
    CloseHudsonBase(door.hudson);
    CloseAreaFile(door.areas);
  }

  void MakeJam(const std::string& name, std::uint32_t baseNumber, int entries,
               const std::string& jlr) {
    std::string header = "JAM";
    header += '\0';
    header += U32(0) + U32(0) + U32(0) + U32(0xFFFFFFFF) + U32(baseNumber);
    header.resize(1024, '\0');
    WriteFile(dir / ("jam/" + name + ".JHR"), header);
    WriteFile(dir / ("jam/" + name + ".JDT"), "");
    std::string jdx;
    for (int i = 0; i < entries; ++i) jdx += U32(0) + U32(0xFFFFFFFF);
    WriteFile(dir / ("jam/" + name + ".JDX"), jdx);
    WriteFile(dir / ("jam/" + name + ".JLR"), jlr);
  }

  TempDir dir;
  FakeClock clock;
  Toolkit tk;
  DoorContext door;
  std::vector<std::int16_t> board1;
  std::string lastRead;
};

TEST_F(Board, LoadsTheCallersRecordAndCommitsItBackInPlace) {
  LoadPointers(door);
  EXPECT_TRUE(door.pointers.hudsonRecordValid);
  EXPECT_EQ(door.pointers.hudson[1], 1001);
  EXPECT_EQ(door.pointers.hudson[200], 1200);
  for (int n = 1; n <= 2000; ++n) ASSERT_EQ(door.pointers.jam[n], -1);

  SetPointerBack(door, 1, 50);
  SetPointerBack(door, 5, 50);
  SetPointerBack(door, 3, 50);  // not readable: unchanged
  SetPointerBack(door, 0, 50);
  SetPointerBack(door, 7, 50);  // no such area
  EXPECT_EQ(door.pointers.hudson[1], board1[120 - 51]);
  EXPECT_EQ(door.pointers.hudson[5], 0);
  EXPECT_EQ(door.pointers.hudson[3], 1003);

  CommitPointers(door);
  std::string now = ReadFile(dir / "msgbase/LASTREAD.BBS");
  ASSERT_EQ(now.size(), 1200u);
  EXPECT_EQ(now.substr(0, 400), lastRead.substr(0, 400));
  EXPECT_EQ(now.substr(800), lastRead.substr(800));
  EXPECT_EQ(now.substr(400, 2), U16(board1[120 - 51]));
  EXPECT_EQ(now.substr(404, 2), U16(1003));
  EXPECT_EQ(now.substr(408, 2), U16(0));
}

TEST_F(Board, RecordNumberThatIsNoRecordLoadsZerosAndIsNeverWritten) {
  for (std::int32_t userRecord : {-1, 3, 1000}) {
    tk.call.userRecord = userRecord;
    LoadPointers(door);
    EXPECT_FALSE(door.pointers.hudsonRecordValid) << userRecord;
    EXPECT_EQ(door.pointers.hudson[1], 0) << userRecord;
    SetPointerBack(door, 1, 50);
    CommitPointers(door);
    EXPECT_EQ(ReadFile(dir / "msgbase/LASTREAD.BBS"), lastRead) << userRecord;
  }
}

TEST_F(Board, JamPointersAreStagedFromTheBaseNumberAndIndexSize) {
  LoadPointers(door);
  SetPointerBack(door, 2, 3);
  EXPECT_EQ(door.pointers.jam[2], 7);
  SetPointerBack(door, 2, 20);
  EXPECT_EQ(door.pointers.jam[2], 0);
  SetPointerBack(door, 4, 2);
  EXPECT_EQ(door.pointers.jam[4], 22);  // 20 + 5 - 1 - 2
  SetPointerBack(door, 6, 2);           // no base
  EXPECT_EQ(door.pointers.jam[6], -1);
  // Nothing reaches a base before the commit.
  EXPECT_EQ(ReadFile(dir / "jam/TEN.JLR"), "");
}

TEST_F(Board, CommitWritesTheCallersJamRecordOrAddsOne) {
  LoadPointers(door);
  SetPointerBack(door, 2, 3);
  SetPointerBack(door, 4, 2);
  CommitPointers(door);
  std::uint32_t crc = JamNameCrc("Anna Berg");
  // No record of the caller in TEN: one is added, identified by the name checksum.
  EXPECT_EQ(ReadFile(dir / "jam/TEN.JLR"), JlrRecord(crc, crc, 7, 7));
  // KNOWN: the caller's record is updated, the other one (identifier unset) is left alone.
  EXPECT_EQ(ReadFile(dir / "jam/KNOWN.JLR"),
            JlrRecord(0x11111111, 0xFFFFFFFF, 3, 3) + JlrRecord(crc, 55, 22, 22));

  CommitPointers(door);  // the same values again, no second record
  EXPECT_EQ(ReadFile(dir / "jam/TEN.JLR"), JlrRecord(crc, crc, 7, 7));
}

TEST_F(Board, LockedJamBaseIsSkippedSilently) {
  int other = open((dir / "jam/TEN.JHR").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  RecordLock lock;
  ASSERT_TRUE(lock.Acquire(other, 0, 1));
  LoadPointers(door);
  std::int64_t before = clock.MonotonicMs();
  SetPointerBack(door, 2, 3);
  EXPECT_EQ(door.pointers.jam[2], -1);
  EXPECT_EQ(clock.MonotonicMs() - before, 100 * 100);  // 101 tries, 100 ms apart

  door.pointers.jam[2] = 4;
  CommitPointers(door);
  EXPECT_EQ(ReadFile(dir / "jam/TEN.JLR"), "");
  lock.Release();
  close(other);
}

TEST_F(Board, NewCallerChoosingFStartsWithTheLast50MessagesOfEveryReadableArea) {
  MemoryLine line(clock);  // a remote caller, so that what is sent can be read back
  tk.line = &line;
  tk.call.baud = 9600;
  door.homeDir = dir.path() + "/";
  line.Type("fyl");  // F on the -NEW screen, then protocol Y and archiver L
  LookUpCaller(door);

  const std::string& sent = line.sent();
  std::size_t at = sent.find("                    Please wait, resetting pointers...    ");
  ASSERT_NE(at, std::string::npos);
  // Six areas: the percentage after four backspaces each time, right-aligned in three places.
  std::string progress;
  for (int i = 1; i <= 6; ++i) {
    std::string pct = std::to_string(i * 100 / 6);
    progress += "\b\b\b\b" + std::string(3 - pct.size(), ' ') + pct + "%";
  }
  std::string shown;  // the progress characters, colour sequences left out
  for (std::size_t i = at + 58; i < sent.size() && shown.size() < progress.size(); ++i) {
    if (sent[i] == '\x1b') {
      while (i < sent.size() && sent[i] != 'm') ++i;
      continue;
    }
    shown += sent[i];
  }
  EXPECT_EQ(shown, progress);
  EXPECT_EQ(door.caller.user.protocol, 'Y');
  EXPECT_EQ(door.caller.user.archiver, 'L');

  std::string now = ReadFile(dir / "msgbase/LASTREAD.BBS");
  EXPECT_EQ(now.substr(400, 2), U16(board1[120 - 51]));
  EXPECT_EQ(now.substr(404, 2), U16(1003));  // board 3 is not readable: the board's value stays
  EXPECT_EQ(now.substr(408, 2), U16(0));     // 30 messages: all unread
  EXPECT_EQ(now.substr(410), lastRead.substr(410));
  std::uint32_t crc = JamNameCrc("Anna Berg");
  EXPECT_EQ(ReadFile(dir / "jam/TEN.JLR"), JlrRecord(crc, crc, 0, 0));
}

}  // namespace
}  // namespace kivo
