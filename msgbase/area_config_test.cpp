/*
 * Checks the area and group code against records whose bytes are laid out by hand, so that a wrong
 * offset shared by encoder and decoder cannot cancel itself out. The record test decodes such
 * bytes directly. The fixture tests write them into a temporary board directory, have
 * OpenAreaConfiguration or BuildGroupTable read them for one fixed caller, and compare the counts,
 * names and table entries that result. The security test needs no files and works on a call record
 * of its own.
 */
#include "msgbase/area_config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "msgbase/byte_fixture.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::ByteFixture;
using testing::TempDir;
using testing::WriteFile;

// One MESSAGES.RA record laid out by hand after the layout table.
ByteFixture AreaBytes(std::string_view name, std::uint8_t type, std::uint8_t attribute,
                      std::string_view jamBase = "") {
  // At pads with zeros up to an offset and adds nothing once the fixture is already that long, so
  // a field of the wrong width shifts what follows instead of raising an error. The gaps it fills
  // here (48 to 51, 72 to 81 and 217 to 223) are bytes that the decoder does not read.
  ByteFixture f;
  f.Zeros(4).Text(40, name).U8(type).U8(3).U8(attribute);           // 45, 46, 47
  f.At(52).U16(0x1234).U8(0x01).U8(0x80).U8(0x7F).U8(0xFF);         // readSecurity, readFlags
  f.U8(0x02).U8(0).U8(0).U8(0);                                     // readNotFlags
  // The 32-bit values go in low byte first, so 0x04030201 becomes the flag bytes 1, 2, 3, 4 and a
  // mix-up in their order is noticed.
  f.U16(0xFFEE).U32(0x04030201).U32(0x08070605);                    // write security and flags
  f.At(82).Text(60, "Origin here").U8(7).U8(18).Text(60, jamBase);  // 82, 143, 144, 145
  f.U16(5).U16(6).U16(7).U16(8).U8(1).U16(300);                     // 206 .. 215
  return f.At(kAreaRecordSize);
}

ByteFixture GroupBytes(std::string_view name, std::uint16_t security, std::uint8_t flag1 = 0,
                       std::uint8_t notFlag1 = 0) {
  // The name field fills bytes 2 to 42, the security 43 and 44, the required flags 45 to 48 and
  // the forbidden flags 49 to 52; the padding then completes the 153 bytes. Only flag set 1 can be
  // given a value.
  ByteFixture f;
  f.Zeros(2).Text(40, name).U16(security).U8(flag1).Zeros(3).U8(notFlag1).Zeros(3);
  return f.At(kGroupRecordSize);
}

TEST(AreaRecord, DecodesEveryFieldAtItsOffset) {
  ByteFixture f = AreaBytes("General chat", 2, 0x81, "/bbs/jam/chat");
  ASSERT_EQ(f.size(), kAreaRecordSize);
  AreaRecordBytes bytes;
  // The size assertion above has to come first: the copy goes by the fixture's length and would
  // run past the array if the fixture were longer.
  std::copy(f.bytes().begin(), f.bytes().end(), bytes.begin());
  AreaRecord a;
  DecodeAreaRecord(bytes, a);
  EXPECT_EQ(a.areaName, "General chat");
  EXPECT_EQ(a.areaType, 2);
  EXPECT_EQ(a.messageKinds, 3);
  EXPECT_TRUE(a.IsJam());
  EXPECT_EQ(a.readSecurity, 0x1234);
  EXPECT_EQ(a.readFlags, (FlagSets{0x01, 0x80, 0x7F, 0xFF}));
  EXPECT_EQ(a.readNotFlags, (FlagSets{0x02, 0, 0, 0}));
  EXPECT_EQ(a.writeSecurity, 0xFFEE);
  EXPECT_EQ(a.writeFlags, (FlagSets{1, 2, 3, 4}));
  EXPECT_EQ(a.writeNotFlags, (FlagSets{5, 6, 7, 8}));
  EXPECT_EQ(a.originLine, "Origin here");
  EXPECT_EQ(a.akaIndex, 7);
  EXPECT_EQ(a.minimumAge, 18);
  EXPECT_EQ(a.jamBase, "/bbs/jam/chat");
  EXPECT_EQ(a.primaryGroup, 5);
  EXPECT_EQ(a.altGroups, (std::array<std::uint16_t, 3>{6, 7, 8}));
  EXPECT_EQ(a.areaAttribute2, 1);
  EXPECT_EQ(a.netmailArea, 300);

  // Encoding over the same bytes changes none of them; a length byte past 40 reads 40.
  AreaRecordBytes again = bytes;
  EncodeAreaRecord(a, again);
  EXPECT_EQ(again, bytes);
  bytes[area_layout::kAreaName] = 0xFF;
  DecodeAreaRecord(bytes, a);
  EXPECT_EQ(a.areaName.size(), 40u);
}

class AreaConfigTest : public ::testing::Test {
 protected:
  // The caller's security of 50 and single flag 0x01 in set 1 are the numbers around which the
  // group cases are chosen.
  AreaConfigTest() : tk(clock) {
    // The slash is needed because file names are appended to the directory as plain text.
    board = dir.path() + "/";
    tk.call.security = 50;
    tk.call.userFlags[0] = 0x01;
  }
  // Writes records 1 to count, all of them local except number netmailAt. Counting starts at 1, so
  // a netmailAt of 0 gives a file without a netmail area.
  void WriteAreas(int count, int netmailAt) {
    std::string all;
    for (int i = 1; i <= count; ++i) {
      all += AreaBytes("Area " + std::to_string(i), i == netmailAt ? 1 : 0, 0).str();
    }
    WriteFile(board + "MESSAGES.RA", all);
  }
  // The place in the list decides the group number: the first fixture becomes record 1 and
  // therefore group 1.
  void WriteGroups(const std::string& file, std::initializer_list<ByteFixture> groups) {
    std::string all;
    for (const auto& g : groups) all += g.str();
    WriteFile(board + file, all);
  }

  // Must stay declared before tk, because members are built in this order and tk is constructed
  // from the clock.
  FakeClock clock;
  Toolkit tk;
  TempDir dir;
  std::string board;
  AreaConfig areas;
};

TEST_F(AreaConfigTest, CountsAreasUpTo2000AndFindsTheFirstNetmailArea) {
  WriteAreas(2500, 300);
  ASSERT_TRUE(OpenAreaConfiguration(tk, board, areas));
  EXPECT_EQ(areas.areaCount, 2000);
  EXPECT_EQ(areas.firstNetmailArea, 300);
  AreaRecord a;
  // Record 2001 does exist in the file of 2500, so it is the area count and not the end of the
  // file that refuses it. Number 0 lies below the first record.
  EXPECT_FALSE(ReadAreaRecord(areas, 2001, a));
  EXPECT_FALSE(ReadAreaRecord(areas, 0, a));
  ASSERT_TRUE(ReadAreaRecord(areas, 1999, a));
  EXPECT_EQ(a.areaName, "Area 1999");
  // The file is left at record 1 for walks in order.
  AreaConfig fresh;
  // The read of record 1999 has moved the position in areas, so the starting position is checked
  // on a newly opened configuration.
  ASSERT_TRUE(OpenAreaConfiguration(tk, board, fresh));
  ASSERT_TRUE(ReadNextAreaRecord(fresh, a));
  EXPECT_EQ(a.areaName, "Area 1");
  // A netmail record beyond area 2000 is no netmail area of the door's.
  WriteAreas(2500, 2100);
  AreaConfig beyond;
  ASSERT_TRUE(OpenAreaConfiguration(tk, board, beyond));
  EXPECT_EQ(beyond.firstNetmailArea, 0);
}

TEST_F(AreaConfigTest, NoNetmailAreaAndAMissingFile) {
  WriteAreas(23, 0);
  ASSERT_TRUE(OpenAreaConfiguration(tk, board, areas));
  EXPECT_EQ(areas.areaCount, 23);
  EXPECT_EQ(areas.firstNetmailArea, 0);
  AreaConfig none;
  // No such directory is created, so MESSAGES.RA cannot be opened there. The failure comes back as
  // false and does not end the call.
  EXPECT_FALSE(OpenAreaConfiguration(tk, board + "missing/", none));
}

TEST_F(AreaConfigTest, GroupTableCases) {
  // Without group files every group passes, group 0 among the alternates grants nothing.
  GroupTable t;
  BuildGroupTable(tk, board, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_TRUE(std::all_of(t.begin() + 1, t.end(), [](std::uint8_t v) { return v == 0xFF; }));
  // Group 100 is the last entry of the table and passes through its own bits. In the next check a
  // first group of 0 passes although entry 0 has no bits set, because there it means no
  // restriction.
  EXPECT_TRUE(InAllowedGroup(t, 100, 0, 0, 0, 0, kMessageGroupBit));
  EXPECT_TRUE(InAllowedGroup(t, 0, 0, 0, 0, 0, kMessageGroupBit));

  WriteGroups("MGROUPS.RA",
              {GroupBytes("Open", 10), GroupBytes("", 0), GroupBytes("Too high", 60),
               GroupBytes("Flag needed", 10, 0x02), GroupBytes("Flag forbidden", 10, 0, 0x01)});
  WriteGroups("FGROUPS.RA",
              {GroupBytes("Files", 10), GroupBytes("Files", 99), GroupBytes("Files", 10),
               GroupBytes("Files", 10), GroupBytes("Files", 10), GroupBytes("Extra grant", 10),
               GroupBytes("Extra deny", 99)});
  // Entries count down from 0xFF: a denial by the message file takes away 0x01 and one by the file
  // groups 0x02. Group 2 is denied by both and ends at 0xFC, with bits 2 to 7 still set.
  BuildGroupTable(tk, board, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0xFF);  // both granted
  EXPECT_EQ(t[2], 0xFC);  // empty message group name, file group security too high
  EXPECT_EQ(t[3], 0xFE);  // security 60 > 50
  EXPECT_EQ(t[4], 0xFE);  // flag 0x02 of set 1 missing
  EXPECT_EQ(t[5], 0xFE);  // forbidden flag present
  EXPECT_EQ(t[6], 0xFF);  // no message record, file group grants: stays 0xFF
  EXPECT_EQ(t[7], 0xFD);  // no message record, file group denies: only bit 1 cleared
  EXPECT_EQ(t[8], 0xFF);

  // Group 3 lacks the message bit and the zeros beside it do not help. Naming group 1 as an
  // alternate opens the area, and so does bit 0 of the last group byte.
  EXPECT_FALSE(InAllowedGroup(t, 3, 0, 0, 0, 0, kMessageGroupBit));
  EXPECT_TRUE(InAllowedGroup(t, 3, 0, 1, 0, 0, kMessageGroupBit));
  EXPECT_TRUE(InAllowedGroup(t, 3, 0, 0, 0, 0x01, kMessageGroupBit));
  EXPECT_FALSE(InAllowedGroup(t, 7, 0, 0, 0, 0, kFileGroupBit));
  EXPECT_TRUE(InAllowedGroup(t, 7, 0, 0, 0, 0, kMessageGroupBit));
  // Group 1000 lies beyond the last entry, 100. It has to count as no grant, since using it as an
  // index would read outside the table.
  EXPECT_FALSE(InAllowedGroup(t, 3, 1000, 0, 0, 0, kMessageGroupBit));
}

TEST(MeetsSecurity, LevelRequiredAndForbiddenFlags) {
  CallRecord call;
  call.security = 20;
  call.userFlags[0] = 0x03;
  call.userFlags[3] = 0x80;
  // Level 20 passes because equal security is enough. Required flags 0x07 fail although the caller
  // has two of the three bits, while the forbidden set with 0x04, 0xFF, 0xFF and 0x7F passes
  // because it names only bits the caller lacks.
  struct Case {
    std::uint16_t level;
    FlagSets required, forbidden;
    bool expected;
  } cases[] = {
      {20, {}, {}, true},
      {21, {}, {}, false},
      {0, {0x03, 0, 0, 0x80}, {}, true},
      {0, {0x07, 0, 0, 0}, {}, false},
      {0, {0, 0x01, 0, 0}, {}, false},
      {0, {}, {0x04, 0xFF, 0xFF, 0x7F}, true},
      {0, {}, {0, 0, 0, 0x80}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MeetsSecurity(call, c.level, c.required, c.forbidden), c.expected) << c.level;
  }
}

}  // namespace
}  // namespace kivo
