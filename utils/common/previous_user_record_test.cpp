#include "utils/common/previous_user_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/bytes.h"

namespace kivo {
namespace {

// Puts a length-prefixed text at a literal offset of the table, independently of the codec.
void Text(std::uint8_t* b, std::size_t off, const char* s) {
  b[off] = static_cast<std::uint8_t>(std::strlen(s));
  std::memcpy(b + off + 1, s, std::strlen(s));
}

// A record of the previous layout with every carried-over field set, and the bytes that are
// not carried over filled with 0xEE.
PreviousUserBytes PreviousFixture() {
  PreviousUserBytes b{};
  std::memset(b.data() + 36, 0xEE, 36);
  std::memset(b.data() + 2111, 0xEE, 2);
  std::memset(b.data() + 2160, 0xEE, 228);
  Text(b.data(), 0, "Anna Berg");
  Text(b.data(), 72, "03-05-26");
  Text(b.data(), 81, "21:07");
  b[87] = 0x34;
  b[88] = 0x12;
  Text(b.data(), 89 + 21, "SPAM");         // filter 2
  Text(b.data(), 404, "KIVO");             // keyword 1
  Text(b.data(), 719 + 14 * 26, "TROLL");  // twit 15
  b[1109] = 0x05;                          // area 1
  b[1108 + 1000] = 0xC0;                   // area 1000
  b[2109] = 'A';
  b[2110] = 'Y';
  Text(b.data(), 2113, "RESERVED");
  b[2124] = 0x2C;
  b[2125] = 0x01;  // 300
  b[2126] = 50;
  for (std::size_t i = 2128; i <= 2137; ++i) b[i] = static_cast<std::uint8_t>(i - 2127);
  b[2138] = 0x78;
  b[2139] = 0x56;
  b[2140] = 0x34;
  b[2141] = 0x12;
  Text(b.data(), 2142, "MYBBS");
  b[2151] = 1;
  b[2152] = 0xFF;
  b[2153] = 9;
  b[2155] = 0xCD;
  b[2156] = 0xAB;
  b[2157] = 0xFF;
  b[2158] = 0x80;
  b[2159] = 1;
  return b;
}

TEST(PreviousUserRecord, ConvertsEveryFieldToItsCurrentPlace) {
  const PreviousUserBytes old = PreviousFixture();
  const DoorUserBytes b = ConvertPreviousUser(old.data(), 2);
  const DoorUser u = DecodeDoorUser(b);
  EXPECT_EQ(u.name, "Anna Berg");
  EXPECT_EQ(u.lastDownloadDate, "03-05-26");
  EXPECT_EQ(u.lastDownloadTime, "21:07");
  EXPECT_EQ(u.downloadCount, 0x1234);
  EXPECT_EQ(u.filters[1], "SPAM");
  EXPECT_EQ(u.keywords[0], "KIVO");
  EXPECT_EQ(u.twits[14], "TROLL");
  EXPECT_EQ(u.areaSelection[1], 0x05);
  EXPECT_EQ(u.areaSelection[1000], 0xC0);  // area 1000 stays area 1000
  EXPECT_EQ(u.archiver, 'A');
  EXPECT_EQ(u.protocol, 'Y');
  EXPECT_EQ(GetText(b.data(), 74, 10), "RESERVED");
  EXPECT_EQ(u.packetLimitChoice, 300);
  EXPECT_EQ(u.conferenceLimitChoice, 50);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(b[89 + i], i + 1) << "flag at " << 89 + i;
  EXPECT_EQ(u.newFilesSince, 0x12345678u);
  EXPECT_EQ(u.localName, "MYBBS");
  EXPECT_TRUE(u.ignoreLimits);
  EXPECT_EQ(b[101], 0xFF);  // copied as it stands
  EXPECT_EQ(u.packetSequence, 9);
  EXPECT_EQ(GetU16(b.data(), 64), 0xABCD);
  EXPECT_EQ(u.userSerial, 0x80FF);
  EXPECT_TRUE(u.markedDeleted);
  EXPECT_EQ(u.recordNumber, 2);
  // The marker block is cleared for the door to complete, areas 1001 to 2000 unselected, and
  // nothing that was not carried over arrives anywhere.
  for (std::size_t i = 104; i <= 353; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
  for (std::size_t area = 1001; area <= 2000; ++area) EXPECT_EQ(u.areaSelection[area], 0);
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NE(b[i], 0xEE) << "byte " << i;
}

TEST(PreviousUserRecord, EncodesWhatTheConversionReadsBack) {
  DoorUser user = NewDoorUser("Bob Other", 7, 0, 2026, 12, 1);
  user.lastDownloadDate = "11-30-26";
  user.archiver = 'L';
  user.keywords[3] = "LINUX";
  user.twits[0] = "SPAMMER";
  user.areaSelection[1] = 0x01;
  user.areaSelection[1000] = 0x80;
  user.areaSelection[1001] = 0x04;  // no place in the old layout
  user.markedDeleted = true;
  const PreviousUserBytes old = EncodePreviousUser(user);
  EXPECT_EQ(GetText(old.data(), 0, 35), "Bob Other");
  EXPECT_EQ(GetText(old.data(), 72, 8), "11-30-26");
  EXPECT_EQ(GetU16(old.data(), 2157), 7);
  EXPECT_EQ(old[2159], 1);

  DoorUser back = DecodeDoorUser(ConvertPreviousUser(old.data(), 5));
  user.recordNumber = 5;
  user.areaSelection[1001] = 0;
  user.layoutMarker = 0;  // cleared by the conversion, completed by the door
  EXPECT_EQ(EncodeDoorUser(back), EncodeDoorUser(user));
}

}  // namespace
}  // namespace kivo
