/*
 * Checks the decoding of reply header blocks and the helpers for numbers, packet tags and archive
 * signatures. The input is built in memory, either from a plain string padded to a block or from
 * the blocks that ReplyBlocks makes for a TestReply.
 */
#include "reply/reply_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/testing/reply_packet.h"

namespace kivo {
namespace {

// Pads short input with blanks and cuts long input to 128 bytes, so header and text blocks
// together yield the header block.
ReplyBlock Block(const std::string& bytes) {
  ReplyBlock b;
  b.fill(' ');
  std::memcpy(b.data(), bytes.data(), std::min(bytes.size(), b.size()));
  return b;
}

TEST(ReplyNumber, LeadingDigitsOfTheField) {
  struct Case {
    const char* field;
    long value;
  } cases[] = {
      {"  12   ", 12}, {"12ABC  ", 12}, {"ABC    ", 0}, {"       ", 0}, {"12", 12},
      {"-5     ", -5}, {"$1F    ", 31}, {"$1G    ", 1}, {"+7     ", 7}, {"1 2    ", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplyNumber(c.field), c.value) << c.field;
}

TEST(DecodeReplyHeader, FieldsOfTheHeaderBlock) {
  testing::TestReply r;
  r.status = '*';
  r.conferenceField = " 12";
  r.to = "Mary Reader";
  r.from = "John Caller";
  // Exactly 25 characters, so the field has no padding to trim.
  r.subject = "A subject of 25 letters!!";
  r.date = "12-19-26";
  r.time = "09:15";
  r.reference = 4711;
  r.text = "x";
  const std::string blocks = testing::ReplyBlocks(r);
  const ReplyHeader h = DecodeReplyHeader(Block(blocks));
  EXPECT_EQ(h.status, '*');
  EXPECT_EQ(h.conference, 12);
  EXPECT_EQ(h.date, "12-19-26");
  EXPECT_EQ(h.time, "09:15");
  EXPECT_EQ(h.to, "Mary Reader");
  EXPECT_EQ(h.from, "John Caller");
  EXPECT_EQ(h.subject, "A subject of 25 letters!!");
  EXPECT_EQ(h.rawSubject, "A subject of 25 letters!!");
  EXPECT_EQ(h.reference, 4711);
  // The header block counts too: one block for it and one for the text "x".
  EXPECT_EQ(h.blockCount, 2);

  r.subject = "Short";
  EXPECT_EQ(DecodeReplyHeader(Block(testing::ReplyBlocks(r))).rawSubject,
            "Short                    ");
}

TEST(PacketTag, TextBeforeTheFirstBlank) {
  EXPECT_EQ(PacketTag(Block("BOARD")), "BOARD");
  EXPECT_EQ(PacketTag(Block("board")), "board");
  // Without a blank in the whole block there is no end to the tag, so it is empty.
  EXPECT_EQ(PacketTag(Block(std::string(128, 'X'))), "");
  EXPECT_EQ(PacketTag(Block(" BOARD")), "");
}

TEST(ArchiveKindOf, SignatureWithinTheFirstTwelvePositions) {
  auto kind = [](std::string bytes) {
    return ArchiveKindOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  const std::string arj = "\x60\xEA";
  const std::string zip = std::string("PK\x03\x04", 4);
  EXPECT_EQ(kind(arj + "rest of it"), 'A');
  EXPECT_EQ(kind("1234" + arj + "rest"), 'A');          // at position 5
  // Eleven bytes come first, so the match is at index 11, the last start tried.
  EXPECT_EQ(kind("12345678901" + arj + "rest"), 'A');   // at position 12
  EXPECT_EQ(kind("123456789012" + arj + "rest"), 'Z');  // at 13: not looked at
  EXPECT_EQ(kind(zip + "more"), 'Z');
  EXPECT_EQ(kind("xx-lh5-rest"), 'L');
  EXPECT_EQ(kind("xx-lhd-"), 'L');
  EXPECT_EQ(kind("xx-lh5"), 'Z');  // the second "-" missing
  EXPECT_EQ(kind("\x60"), 'Z');    // cut signature
  EXPECT_EQ(kind(""), 'Z');
  // "-l" with "-" four bytes on matches at index 0, before the loop reaches the ARJ bytes at index
  // 5.
  EXPECT_EQ(kind("-l\xEA\x60-" + arj), 'L');  // the first match wins
}

}  // namespace
}  // namespace kivo
