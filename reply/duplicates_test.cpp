#include "reply/duplicates.h"

#include <gtest/gtest.h>

#include "reply/reply_board_fixture.h"
#include "toolkit/bytes.h"
#include "toolkit/crc32.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

class DuplicatesTest : public testing::ReplyBoard {};

TEST_F(DuplicatesTest, SignatureOverTheHeaderAndTheTextBlocks) {
  auto text = ReserveTextBuffer();
  ASSERT_TRUE(text);
  ReplyBlock header;
  header.fill('H');
  EXPECT_EQ(ReplySignature(header, false, *text, 1), 0xFFFFFFFFu);
  EXPECT_EQ(ReplySignature(header, true, *text, 1),
            Crc32(std::string(reinterpret_cast<const char*>(header.data()), 128)));
  (*text)[0] = 'a';
  (*text)[128] = 'b';  // beyond one text block: not counted
  const std::uint32_t one = ReplySignature(header, false, *text, 2);
  EXPECT_EQ(one, Crc32("a" + std::string(127, '\0')));
  EXPECT_NE(ReplySignature(header, false, *text, 3), one);
  // With the header the same text under another subject or date is another reply.
  ReplyBlock other = header;
  other[71] = 'S';
  EXPECT_EQ(ReplySignature(other, false, *text, 2), one);
  EXPECT_NE(ReplySignature(other, true, *text, 2), ReplySignature(header, true, *text, 2));
}

TEST_F(DuplicatesTest, LookUpAndRecordInMessagesDup) {
  const std::string path = dir / "MESSAGES.DUP";
  {
    DuplicateDatabase database(door);
    ASSERT_TRUE(Exists(path));  // created empty
    EXPECT_FALSE(database.IsDuplicate(0x11223344));
    // Looking up records nothing: only a posted reply is recorded.
    EXPECT_FALSE(database.IsDuplicate(0x11223344));
    EXPECT_EQ(ReadFile(path), "");
  }

  std::string records;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    std::uint8_t b[4];
    PutU32(b, 0, 0xA0000000u + i);
    records.append(reinterpret_cast<char*>(b), 4);
  }
  WriteFile(path, records);
  DuplicateDatabase database(door);
  EXPECT_TRUE(database.IsDuplicate(0xA0000000u));        // the first record
  EXPECT_TRUE(database.IsDuplicate(0xA0000000u + 999));  // the last
  EXPECT_FALSE(database.IsDuplicate(0x11223344));
  database.Record(0x11223344);
  const std::string after = ReadFile(path);
  ASSERT_EQ(after.size(), 1001u * 4);
  EXPECT_EQ(after.substr(0, 4000), records);
  EXPECT_EQ(after.substr(4000), "\x44\x33\x22\x11");
  EXPECT_TRUE(database.IsDuplicate(0x11223344));

  // What another node adds while the file is held open counts at the next look-up.
  DuplicateDatabase other(door);
  other.Record(0x99999999);
  EXPECT_TRUE(database.IsDuplicate(0x99999999));

  // A torn last record (a crash in mid-write) is written over, never shifted past.
  WriteFile(path, records + "\x01\x02");
  DuplicateDatabase again(door);
  again.Record(0x55667788);
  EXPECT_EQ(ReadFile(path), records + "\x88\x77\x66\x55");
}

TEST_F(DuplicatesTest, AFileThatCannotBeHadIsNoDuplicate) {
  door.homeDir = dir / "missing/";
  DuplicateDatabase database(door);
  EXPECT_FALSE(database.IsDuplicate(1));
  database.Record(1);
  EXPECT_FALSE(Exists(dir / "missing/MESSAGES.DUP"));
}

}  // namespace
}  // namespace kivo
