#include "door/last_read.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace kivo
