/*
 * Checks the KIVO.CFG codec, the built-in default configuration and the mapping from connect rate
 * to speed class. The codec test builds a raw record by hand with literal offsets instead of the
 * header's constants, so a wrong constant cannot cancel itself out on both sides. That record is
 * decoded, compared field by field, encoded again and compared byte by byte; the same decoded
 * object is then changed and re-encoded to show how texts are cut and what stays behind them.
 */
#include "door/door_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

// A KIVO.CFG written field by field from the layout's offsets, with filler in the reserved bytes
// and behind the texts.
struct Fixture {
  // Braces around the size would be taken as a one-element list, so the vector is constructed with
  // parentheses.
  std::vector<std::uint8_t> r = std::vector<std::uint8_t>(3417);
  Fixture() {
    // The filler runs from 0x55 to 0x5F and is never zero, so a reserved byte that the encoder
    // cleared would show up in the byte comparison.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(0x55 + i % 11);
  }
  // Positions behind the text keep their filler, which the round trip later expects to find again.
  void Text(std::size_t off, std::size_t cap, const std::string& s) {
    r[off] = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size() && i < cap; ++i) r[off + 1 + i] = s[i];
  }
  void U16(std::size_t off, unsigned v) {
    r[off] = v & 0xFF;
    r[off + 1] = (v >> 8) & 0xFF;
  }
};

// Numbered texts, alternating flags and rising caps make a value decoded from a neighbouring slot
// show up as a mismatch.
Fixture FullConfig() {
  Fixture f;
  f.U16(0, 150);
  // The 32-bit marker goes in as two halves, low half first: bytes 78 56 34 12 decode to
  // 0x12345678.
  f.U16(4, 0x5678);
  f.U16(6, 0x1234);
  f.Text(90, 8, "MYBBS");
  f.Text(99, 20, "+1-555-0100");
  for (std::size_t i = 0; i < 6; ++i) f.r[120 + i] = i % 2 ? 0 : 1;  // on off on off on off
  // The stride of 71 is the length byte plus 70 positions, so the third pack command starts at 268
  // and ends at 338, just before the unpack table at 339.
  for (int i = 0; i < 3; ++i) {
    f.Text(126 + 71 * i, 70, "pack" + std::to_string(i + 1));
    f.Text(339 + 71 * i, 70, "unpack" + std::to_string(i + 1));
    f.Text(552 + 71 * i, 70, "send" + std::to_string(i + 1));
    f.Text(765 + 71 * i, 70, "receive" + std::to_string(i + 1));
  }
  f.Text(978, 60, "NEWS.TXT");
  f.Text(1039, 60, "WELCOME.TXT");
  f.Text(1100, 60, "GOODBYE.TXT");
  f.Text(1161, 60, "/var/log/kivo.log");
  for (int i = 0; i < 20; ++i) f.Text(1222 + 61 * i, 60, "BULL" + std::to_string(i + 1));
  f.Text(2442, 60, "/up/");
  f.Text(2503, 60, "/down/");
  for (int i = 0; i < 8; ++i) f.U16(2564 + 2 * i, 100 * (i + 1));
  f.U16(2580, 321);
  f.U16(2582, 4000);
  f.r[2584] = 'E';
  f.r[2585] = 4;
  f.U16(2586, 2001);
  f.r[2588] = 1;
  f.r[2589] = 0;
  f.r[2590] = 1;
  f.r[2591] = 0;
  f.r[2592] = 1;
  f.r[2593] = 7;  // any non-zero value is on
  f.Text(2594, 60, "TAGS.TXT");
  f.r[2655] = 33;
  f.r[2656] = 1;
  f.r[2657] = 0;
  // Net and point vary with the index: entry 9 starts at 3087 + 72 = 3159 and holds 2:289/5.9.
  for (int i = 0; i < 10; ++i) {
    f.U16(3087 + 8 * i, 2);
    f.U16(3089 + 8 * i, 280 + i);
    f.U16(3091 + 8 * i, 5);
    f.U16(3093 + 8 * i, i);
  }
  f.Text(3167, 30, "The Board");
  f.Text(3198, 35, "Sam Sysop");
  // The header has these three paths replaced at load, but decoding alone must return them as
  // stored.
  f.Text(3234, 60, "C:\\RA\\MSGBASE\\");
  f.Text(3295, 60, "C:\\RA\\");
  f.Text(3356, 60, "C:\\RA\\FILES\\");
  return f;
}

TEST(DoorConfigCodec, DecodesEveryFieldAndEncodesTheSameBytes) {
  Fixture f = FullConfig();
  // The decoder gets a bare pointer without a length, so the buffer must hold the whole record.
  DoorConfig c = DecodeDoorConfig(f.r.data());
  EXPECT_EQ(c.formatLevel, 150);
  EXPECT_EQ(c.conversionMarker, 0x12345678u);
  EXPECT_EQ(c.bbsId, "MYBBS");
  EXPECT_EQ(c.bbsPhone, "+1-555-0100");
  EXPECT_TRUE(c.netmailKillSent);
  EXPECT_FALSE(c.dupCheck);
  EXPECT_TRUE(c.dupIncludeHeader);
  EXPECT_FALSE(c.newFilesAllowed);
  EXPECT_TRUE(c.showTitleScreen);
  EXPECT_FALSE(c.packWelcomeGoodbye);
  EXPECT_EQ(c.packCommands[0], "pack1");
  EXPECT_EQ(c.packCommands[2], "pack3");
  EXPECT_EQ(c.unpackCommands[1], "unpack2");
  EXPECT_EQ(c.sendCommands[2], "send3");
  EXPECT_EQ(c.receiveCommands[0], "receive1");
  EXPECT_EQ(c.newsFile, "NEWS.TXT");
  EXPECT_EQ(c.welcomeFile, "WELCOME.TXT");
  EXPECT_EQ(c.goodbyeFile, "GOODBYE.TXT");
  EXPECT_EQ(c.logFile, "/var/log/kivo.log");
  EXPECT_EQ(c.bulletinFiles[0], "BULL1");
  EXPECT_EQ(c.bulletinFiles[19], "BULL20");
  EXPECT_EQ(c.localUploadDir, "/up/");
  EXPECT_EQ(c.localDownloadDir, "/down/");
  EXPECT_EQ(c.packetCapBySpeed[0], 100);
  EXPECT_EQ(c.packetCapBySpeed[7], 800);
  EXPECT_EQ(c.conferenceCap, 321);
  EXPECT_EQ(c.dupLimit, 4000);
  EXPECT_EQ(c.logLevel, 'E');
  EXPECT_EQ(c.controlNameStyle, 4);
  EXPECT_EQ(c.configRevision, 2001);
  EXPECT_TRUE(c.controlNameOption);
  EXPECT_FALSE(c.longLogStyle);
  EXPECT_TRUE(c.multitaskerSupport);
  EXPECT_FALSE(c.stripTearLine);
  EXPECT_TRUE(c.stripReaderLines);
  EXPECT_TRUE(c.tagLinesOn);
  EXPECT_EQ(c.tagFile, "TAGS.TXT");
  EXPECT_EQ(c.idleSliceLimit, 33);
  EXPECT_TRUE(c.deleteLocalReply);
  EXPECT_FALSE(c.logSeparator);
  // The extra parentheses keep the preprocessor from splitting the braced initializer at its
  // commas.
  EXPECT_EQ(c.akas[0], (Aka{2, 280, 5, 0}));
  EXPECT_EQ(c.akas[9], (Aka{2, 289, 5, 9}));
  EXPECT_EQ(c.systemName, "The Board");
  EXPECT_EQ(c.boardSysopName, "Sam Sysop");
  EXPECT_EQ(c.messageBasePath, "C:\\RA\\MSGBASE\\");
  EXPECT_EQ(c.boardDir, "C:\\RA\\");
  EXPECT_EQ(c.fileBasePath, "C:\\RA\\FILES\\");

  // Reserved bytes and what stands behind the texts come back as they were; a flag reads back
  // as 1 (any non-zero value is on).
  std::vector<std::uint8_t> want = f.r;
  want[2593] = 1;
  auto bytes = EncodeDoorConfig(c);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), want);

  // Sixteen characters meet a field of eight; an uncut text would run into the phone number's
  // length byte at 99.
  c.bbsId = "A_MUCH_LONGER_ID";
  c.systemName = "X";
  bytes = EncodeDoorConfig(c);
  EXPECT_EQ(bytes[90], 8);
  EXPECT_EQ(std::string(bytes.begin() + 91, bytes.begin() + 99), "A_MUCH_L");
  EXPECT_EQ(bytes[3167], 1);
  // The shorter name overwrites only position 3168, so the "h" of "The Board" is still at 3169.
  EXPECT_EQ(bytes[3169], f.r[3169]);
}

TEST(DoorConfigCodec, NewConfigurationWorksOnThisSystem) {
  DoorConfig c = NewDoorConfig();
  EXPECT_EQ(c.configRevision, 2002);
  EXPECT_EQ(c.formatLevel, 150);
  EXPECT_EQ(c.packCommands[slot::kZip], "zip -q -j -MM *F *");
  EXPECT_EQ(c.unpackCommands[slot::kZip], "unzip -o -qq -j *F");
  EXPECT_EQ(c.packCommands[slot::kArj], "arj a -e -y *F *.*");
  EXPECT_EQ(c.unpackCommands[slot::kArj], "arj e -y *F");
  EXPECT_EQ(c.packCommands[slot::kLzh], "jlha cq *F *");
  EXPECT_EQ(c.unpackCommands[slot::kLzh], "lhasa xf *F");
  EXPECT_EQ(c.sendCommands[slot::kXmodem], "sx -k -q *F");
  EXPECT_EQ(c.sendCommands[slot::kYmodem], "sb -q *F");
  EXPECT_EQ(c.sendCommands[slot::kZmodem], "sz -b -q *F");
  // XMODEM transmits no file name, so this receiver has to be given one, unlike the two below.
  EXPECT_EQ(c.receiveCommands[slot::kXmodem], "rx -b -q *F");
  EXPECT_EQ(c.receiveCommands[slot::kYmodem], "rb -q");
  EXPECT_EQ(c.receiveCommands[slot::kZmodem], "rz -b -q");
  EXPECT_EQ(c.logFile, "KIVO.LOG");
  // The record it writes reads back the same.
  auto bytes = EncodeDoorConfig(c);
  DoorConfig back = DecodeDoorConfig(bytes.data());
  // Comparing encoded bytes covers the whole record at once, as DoorConfig has no equality
  // operator. A text cut by the first encoding would still pass here, hence the direct comparison
  // of bbsId with the original.
  EXPECT_EQ(EncodeDoorConfig(back), bytes);
  EXPECT_EQ(back.bbsId, c.bbsId);
  EXPECT_EQ(back.packetCapBySpeed, c.packetCapBySpeed);
}

// Each class limit is tried together with the rate just below it, such as 2399 for class 1 and
// 2400 for class 2.
TEST(SpeedClass, Boundaries) {
  struct Case {
    std::uint32_t baud;
    int cls;
  } cases[] = {{0, 0},     {300, 1},   {2399, 1},  {2400, 2},  {9599, 2},
               {9600, 3},  {14399, 3}, {14400, 4}, {19199, 4}, {19200, 5},
               {28799, 5}, {28800, 6}, {38399, 6}, {38400, 7}, {65535, 7}};
  // The rate is added to the failure message because the loop reports the same source line for
  // every row.
  for (const auto& c : cases) EXPECT_EQ(SpeedClass(c.baud), c.cls) << c.baud;
}

}  // namespace
}  // namespace kivo
