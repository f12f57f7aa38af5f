/*
 * Tests the conversion of configuration records in both directions. The first two tests build an
 * older record by hand, using literal offsets instead of the oldcfg constants, so that a wrong
 * constant shows up as a wrong field. They convert it and read the result through
 * DecodeDoorConfig. The last test starts from a DoorConfig, encodes it to the older layout and
 * converts it back, then checks the refusal of a text one character too long.
 */
#include "utils/common/older_config_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/bytes.h"

namespace kivo {
namespace {

// Writes the length byte and the characters without checking a capacity; the caller must pass a
// text that fits its field. Bytes behind the text stay as they were.
void Text(std::uint8_t* b, std::size_t off, const std::string& s) {
  b[off] = static_cast<std::uint8_t>(s.size());
  std::memcpy(b + off + 1, s.data(), s.size());
}

TEST(OlderConfigRecord, ConvertsEveryFieldToItsCurrentPlace) {
  OlderConfigBytes b{};
  // Marks the two areas that are not carried over, 0 to 83 and 1939 to 2723. No other value in
  // this test contains 0xEE, so the loop at the end finds any byte that leaked from them.
  std::memset(b.data(), 0xEE, 84);
  std::memset(b.data() + 1939, 0xEE, 785);
  // Four different values, so that flags copied to each other's places would be noticed.
  b[84] = 1;
  b[85] = 2;
  b[86] = 3;
  b[87] = 4;
  Text(b.data(), 88, "OLDBBS");
  Text(b.data(), 97, "555-0123");
  Text(b.data(), 118 + 2 * 61, "pkzip -a *F *.*");     // packCommands[3]
  Text(b.data(), 301, "arj e -y *F");                  // unpackCommands[1]
  Text(b.data(), 484 + 61, "sb -q *F");                // sendCommands[2]
  // Starts at 667 + 122 = 789 and ends at 849, directly before localUploadDir at 850.
  Text(b.data(), 667 + 2 * 61, std::string(60, 'r'));  // receiveCommands[3], full
  Text(b.data(), 850, "C:\\UP\\");
  Text(b.data(), 891, "C:\\DOWN\\");
  for (std::size_t i = 0; i < 8; ++i) PutU16(b.data(), 932 + 2 * i, std::uint16_t(100 + i));
  PutU16(b.data(), 948, 250);
  const std::string bulletin = "C:\\RA\\BULLETIN\\" + std::string(25, 'B');  // 40 characters
  ASSERT_EQ(bulletin.size(), 40u);
  // The last entry starts at 950 + 779 = 1729 and fills the bytes up to 1769, so a wrong step
  // between entries would show here.
  Text(b.data(), 950 + 19 * 41, bulletin);  // bulletinFiles[20]
  Text(b.data(), 1770, "NEWS.TXT");
  Text(b.data(), 1811, "WELCOME.TXT");
  Text(b.data(), 1852, "GOODBYE.TXT");
  b[1893] = 'E';
  PutU16(b.data(), 1894, 4000);
  Text(b.data(), 1896, "KIVO.LOG");
  b[1937] = 1;
  b[1938] = 4;

  const DoorConfigBytes n = ConvertOlderConfig(b.data());
  const DoorConfig c = DecodeDoorConfig(n.data());
  EXPECT_EQ(c.formatLevel, 102);
  EXPECT_EQ(c.conversionMarker, kConversionMarkerValue);
  EXPECT_TRUE(c.newFilesAllowed);
  // Raw bytes show that 2, 3 and 4 arrive unchanged. The fourth lies at 125, not directly behind
  // the third.
  EXPECT_EQ(n[120], 1);
  EXPECT_EQ(n[121], 2);
  EXPECT_EQ(n[122], 3);
  EXPECT_EQ(n[125], 4);
  EXPECT_EQ(c.bbsId, "OLDBBS");
  EXPECT_EQ(c.bbsPhone, "555-0123");
  EXPECT_EQ(c.packCommands[2], "pkzip -a *F *.*");
  EXPECT_EQ(c.unpackCommands[0], "arj e -y *F");
  EXPECT_EQ(c.sendCommands[1], "sb -q *F");
  EXPECT_EQ(c.receiveCommands[2], std::string(60, 'r'));
  EXPECT_EQ(c.localUploadDir, "C:\\UP\\");
  EXPECT_EQ(c.localDownloadDir, "C:\\DOWN\\");
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(c.packetCapBySpeed[i], 100 + i);
  EXPECT_EQ(c.conferenceCap, 250);
  EXPECT_EQ(c.bulletinFiles[19], bulletin);  // all 40 characters
  EXPECT_EQ(c.newsFile, "NEWS.TXT");
  EXPECT_EQ(c.welcomeFile, "WELCOME.TXT");
  EXPECT_EQ(c.goodbyeFile, "GOODBYE.TXT");
  EXPECT_EQ(c.logLevel, 'E');
  EXPECT_EQ(c.dupLimit, 4000);
  EXPECT_EQ(c.logFile, "KIVO.LOG");
  EXPECT_TRUE(c.showTitleScreen);
  EXPECT_EQ(c.controlNameStyle, 4);
  // Every field not named is 0: the door upgrades a revision-0 configuration in memory.
  EXPECT_EQ(c.configRevision, 0);
  EXPECT_EQ(c.systemName, "");
  EXPECT_EQ(c.tagFile, "");
  for (std::size_t i = 0; i < n.size(); ++i) EXPECT_NE(n[i], 0xEE) << "byte " << i;
}

TEST(OlderConfigRecord, ALengthByteBeyondTheOlderFieldTakesNoBytesOfTheNextField) {
  OlderConfigBytes b{};
  Text(b.data(), 1770, std::string(40, 'N'));  // newsFile, full
  // Taken at its word, 60 would read on to byte 1830, across welcomeFile at 1811.
  b[1770] = 60;                                // but claiming the new field's length
  Text(b.data(), 1811, "WELCOME.TXT");
  b[88] = 200;  // bbsId claiming more than a length byte of Text[8] may
  std::memcpy(b.data() + 89, "ABCDEFGHIJ", 10);
  const DoorConfig c = DecodeDoorConfig(ConvertOlderConfig(b.data()).data());
  EXPECT_EQ(c.newsFile, std::string(40, 'N'));
  EXPECT_EQ(c.bbsId, "ABCDEFGH");
}

TEST(OlderConfigRecord, EncodesWhatTheConversionReadsBackAndRefusesTooLongTexts) {
  DoorConfig config = NewDoorConfig();
  config.bbsId = "SAMPLE";
  config.dupLimit = 1234;
  // Exactly the older capacity, the longest path that must still be accepted.
  config.bulletinFiles[0] = std::string(40, 'x');
  std::string error;
  std::optional<OlderConfigBytes> older = EncodeOlderConfig(config, error);
  ASSERT_TRUE(older) << error;
  const DoorConfig back = DecodeDoorConfig(ConvertOlderConfig(older->data()).data());
  EXPECT_EQ(back.bbsId, "SAMPLE");
  EXPECT_EQ(back.dupLimit, 1234);
  EXPECT_EQ(back.bulletinFiles[0], std::string(40, 'x'));
  EXPECT_EQ(back.packCommands, config.packCommands);
  EXPECT_EQ(back.receiveCommands, config.receiveCommands);

  config.bulletinFiles[0] = std::string(41, 'x');
  EXPECT_FALSE(EncodeOlderConfig(config, error));
  // Element 0 is reported as [1], as the table numbers its names from 1.
  EXPECT_EQ(error, "bulletinFiles[1]: 41 characters, the older layout holds 40");
}

}  // namespace
}  // namespace kivo
