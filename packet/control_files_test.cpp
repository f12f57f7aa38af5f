/*
 * Checks the text of the control files, the 13-character conference names and the network area map
 * against values written out in full. The texts are split by Lines, which also checks the line
 * ends, so the tests compare plain lines by index. All input is built in memory, with no packet or
 * message base on disk.
 */
#include "packet/control_files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "packet/control_names.h"
#include "packet/network_area_map.h"

namespace kivo {
namespace {

// Splits at CR LF and drops the pair. Text that ends in CR LF gives no empty last entry, since
// start then equals the size and the loop stops.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    // EXPECT_NE only records the failure, so the loop has to be left here: npos + 2 wraps to 1 and
    // would send the search back to the start of the text.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(ConferenceListName, Styles) {
  struct Case {
    const char* name;
    std::uint8_t style;
    bool option;
    const char* listed;
  };
  // The first two cases differ only in the option: with it the name is abbreviated though the
  // style is 0, without it the 14 characters are cut to 13. Trailing blanks in the expected names
  // count, as the width is fixed.
  const std::vector<Case> cases = {
      {"rec.arts.books", 0, true, "ra-books     "},
      {"rec.arts.books", 0, false, "rec.arts.book"},
      {"Comp.Lang.C", 0, true, "cl-c         "},  // two dots: a newsgroup even in capitals
      {"Local Chat", 4, false, "l-chat       "},
      {"Local Chat", 1, false, "L-Chat       "},
      {"Local Chat", 2, false, "C-Local Chat "},
      {"Chat", 2, false, "?-Chat       "},        // no blank: "?"
      {"chat 42", 2, false, "2-chat 42    "},     // no letter after the blank: last character
      {"local chat", 1, false, "L-local chat "},  // nothing capital after the blank
      {"123", 1, false, "?-123        "},
      {"A Much Longer Area Name", 3, false, "A Much Longer"},
      {"Short", 0, false, "Short        "},
      {"alt.b!n@ries", 4, false, "a-bnries     "},  // characters outside the set are dropped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConferenceListName(c.name, c.style, c.option), c.listed)
        << c.name << " style " << int(c.style);
  }
  // One dot is enough only without capitals.
  EXPECT_FALSE(LooksLikeNewsgroup("Local.Chat"));
  EXPECT_TRUE(LooksLikeNewsgroup("local.chat"));
}

TEST(DoorId, TenLines) {
  const auto lines = Lines(DoorIdText());
  // ASSERT rather than EXPECT, because the indexing below would run past a shorter list. The two
  // extension lines are absent, as qwke defaults to false.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "DOOR = KIVO");
  EXPECT_EQ(lines[2], "SYSTEM = REMOTEACCESS 2.x");
  EXPECT_EQ(lines[9], "CONTROLTYPE = TWIT");
}

TEST(ControlDat, LinesAndConferenceList) {
  ControlDatInfo info;
  info.bbsName = "Kivo Test Board";
  info.bbsPhone = "+1 555 0100";
  info.sysop = "Sam Sysop";
  info.bbsId = "KIVOTEST";
  // The last value, 45, must not show up: the expected stamp ends in :00.
  info.now = {2026, 3, 5, 9, 7, 45};
  info.userName = "Carla Caller";
  info.packed = 12;
  info.conferences = {{1, ConferenceListName("General", 0, false)},
                      {300, ConferenceListName("Local Chat", 1, false)}};
  const auto lines = Lines(ControlDatText(info));
  // 18 lines: 11 fixed ones, two for each of the two conferences, and the three file names. The
  // eleventh is "1", the two conferences minus one.
  const std::vector<std::string> expected = {"Kivo Test Board",
                                             " ",
                                             "+1 555 0100",
                                             "Sam Sysop, Sysop",
                                             "00000,KIVOTEST",
                                             "03-05-2026,09:07:00",
                                             "CARLA CALLER",
                                             " ",
                                             "0",
                                             "12",
                                             "1",
                                             "1",
                                             "General      ",
                                             "300",
                                             "L-Chat       ",
                                             "WELCOME",
                                             "NEWS",
                                             "GOODBYE"};
  EXPECT_EQ(lines, expected);

  info.packed = 100000;  // the exact count, beyond 16 bits
  EXPECT_EQ(Lines(ControlDatText(info))[9], "100000");

  info.conferences.clear();
  const auto none = Lines(ControlDatText(info));
  // Without conferences only the 11 fixed lines and the three names remain, so WELCOME moves up to
  // index 11.
  ASSERT_EQ(none.size(), 14u);
  EXPECT_EQ(none[10], "-1");
  EXPECT_EQ(none[11], "WELCOME");
}

TEST(ControlDat, ShortListsKeepSelectedAndPackedAreas) {
  EXPECT_TRUE(ListsConference(false, 0, false));
  EXPECT_FALSE(ListsConference(true, 0, false));
  EXPECT_TRUE(ListsConference(true, 0x01, false));
  EXPECT_TRUE(ListsConference(true, 0, true));  // packed through a global scan
}

TEST(NetworkAreaMap, OneBlockPer128AreasHighestGroupFirst) {
  // Indexed by area number, so entry 0 goes unused and 2001 entries reach area 2000. The entries
  // with 0x80 set are the ones expected as 0xFF in the map.
  std::array<std::uint8_t, 2001> selection{};
  selection[1] = 0x80 | 0x01;
  selection[128] = 0x80;
  selection[129] = 0xC0;
  selection[2] = 0x40;  // network feed alone is not a network area

  const auto one = NetworkAreaMap(128, selection);
  ASSERT_EQ(one.size(), 128u);
  EXPECT_EQ(one[0], 0xFF);
  EXPECT_EQ(one[1], 0x00);
  EXPECT_EQ(one[127], 0xFF);

  // One area more than a block holds adds a whole block, and it is written first: area 129 takes
  // index 0 and area 1 moves from 0 to 128.
  const auto two = NetworkAreaMap(129, selection);
  ASSERT_EQ(two.size(), 256u);
  EXPECT_EQ(two[0], 0xFF);    // area 129, in the first block written
  EXPECT_EQ(two[1], 0x00);    // area 130
  EXPECT_EQ(two[128], 0xFF);  // area 1, in the last block
  EXPECT_EQ(two[255], 0xFF);  // area 128

  // 2000 areas: 16 blocks, areas past 2000 are 0.
  std::array<std::uint8_t, 2001> all;
  // 16 blocks hold 2048 entries. The first covers areas 1921 to 2048, so index 79 is the last real
  // area there and the rest is padding.
  all.fill(0x80);
  const auto full = NetworkAreaMap(2000, all);
  ASSERT_EQ(full.size(), 16 * 128u);
  EXPECT_EQ(full[80 - 1], 0xFF);  // area 1920 + 80 = 2000
  EXPECT_EQ(full[80], 0x00);      // area 2001 does not exist
}

}  // namespace
}  // namespace kivo
