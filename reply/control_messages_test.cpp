#include "reply/control_messages.h"

#include <gtest/gtest.h>

#include "door/last_read.h"
#include "reply/reply_board_fixture.h"
#include "toolkit/bytes.h"

namespace kivo {
namespace {

using testing::ReadFile;

class ControlTest : public testing::ReplyBoard {
 protected:
  // The raw 25-character subject field.
  void Control(long conference, const std::string& subject) {
    HandleControlMessage(door, conference, (subject + std::string(25, ' ')).substr(0, 25));
  }
  DoorUser& user = door.caller.user;
};

TEST(IsControlMessage, TheDoorsNamesInAnyCase) {
  for (const char* to : {"KIVO", "kivo", "Kivo   ", "QMAIL", "qmail", "JC-QWK", "jc-qwk"}) {
    EXPECT_TRUE(IsControlMessage(to)) << to;
  }
  for (const char* to : {"KIVOMAIL", "KIVO2", " KIVO", "QMAILER", "", "All"}) {
    EXPECT_FALSE(IsControlMessage(to)) << to;
  }
}

TEST_F(ControlTest, AddAndDropKeepOnlyTheNetworkBit) {
  struct Case {
    std::uint8_t before;
    const char* command;
    std::uint8_t after;
  } cases[] = {
      {0x00, "ADD", 0x04},  {0x80, "ADD", 0x84},  {0x3B, "add", 0x04},
      {0xBB, "Add", 0x84},  {0x04, "DROP", 0x00}, {0x84, "DROP", 0x80},
      {0x7F, "drop", 0x00}, {0x02, "ADDX", 0x02},  // another command: nothing
  };
  for (const Case& c : cases) {
    user.areaSelection[12] = c.before;
    Control(12, std::string(c.command) + " ");
    EXPECT_EQ(user.areaSelection[12], c.after) << c.command << " " << int(c.before);
  }
  EXPECT_NE(Sent().find("  12  Remote Maintainance      ADD     "), std::string::npos);
  EXPECT_NE(Log().find("Maint. in   12 ADD                      "), std::string::npos);

  // Outside the 2000 selection bytes nothing changes, negative numbers included.
  const auto before = user.areaSelection;
  for (long conference : {0L, -3L, 2001L, 99999L}) Control(conference, "ADD ");
  EXPECT_EQ(user.areaSelection, before);
  // A subject without a blank has no command ("ADD" alone stands in a field of blanks).
  Control(12, std::string(25, 'A'));
  Control(12, "ADDADDADDADDADDADDADDADDA");
  EXPECT_EQ(user.areaSelection, before);
}

TEST_F(ControlTest, WordListsAddAndRemove) {
  Control(1, "KEYWORD MODEM");
  Control(1, "keyword linux kernel");
  EXPECT_EQ(user.keywords[0], "MODEM");
  EXPECT_EQ(user.keywords[1], "LINUX KERNEL");
  Control(1, "KEYWORD -modem");  // upper-cased first: removes MODEM
  EXPECT_EQ(user.keywords[0], "");
  Control(1, "KEYWORD MODEM");  // the first free entry
  EXPECT_EQ(user.keywords[0], "MODEM");
  Control(1, "KEYWORD -NOTTHERE");
  EXPECT_EQ(user.keywords[0], "MODEM");
  Control(1, "TWIT SPAMMER SMITH");
  Control(1, "FILTER FOR SALE");
  EXPECT_EQ(user.twits[0], "SPAMMER SMITH");
  EXPECT_EQ(user.filters[0], "FOR SALE");
  EXPECT_NE(Sent().find("Remote Maintainance      KEYWORD MODEM"), std::string::npos);

  // A full list takes nothing more; entries are cut to their length.
  for (std::string& k : user.keywords) k = "X";
  Control(1, "KEYWORD NEW");
  for (const std::string& k : user.keywords) EXPECT_EQ(k, "X");
  std::array<std::string, 15> list;
  EditWordList(door, list, 20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(list[0], "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(ControlTest, ResetSetsThePointerBackAndCommits) {
  // Board 1 holds messages 1 to 40; the caller has read them all.
  for (int i = 0; i < 40; ++i) {
    MsgHdrRecord h;
    h.sender = "Someone";
    h.receiver = "All";
    ASSERT_TRUE(AppendHudsonMessage(door.hudson, clock, 1, h, "text\r"));
  }
  std::string lastRead(400, '\0');
  lastRead[0] = 40;
  testing::WriteFile(dir / "msgbase/LASTREAD.BBS", lastRead);
  LoadPointers(door);
  auto stored = [&] {
    const std::string lr = ReadFile(dir / "msgbase/LASTREAD.BBS");
    return GetU16(reinterpret_cast<const std::uint8_t*>(lr.data()), 0);
  };
  struct Case {
    const char* subject;
    int pointer;
  } cases[] = {
      {"RESET 25", 15}, {"RESET 2X5", 15}, {"RESET", 0},
      {"RESET ", 0},    {"RESET ALL", 0},  {"RESET 65561", 15},  // 65561 keeps its low 16 bits
  };
  for (const Case& c : cases) {
    door.pointers.hudson[1] = 40;
    CommitPointers(door);
    Control(1, c.subject);
    EXPECT_EQ(stored(), c.pointer) << c.subject;
  }
  // An area outside the board changes nothing.
  Control(0, "RESET 5");
  Control(2001, "RESET 5");
  EXPECT_EQ(stored(), 15);
}

}  // namespace
}  // namespace kivo
