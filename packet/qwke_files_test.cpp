/*
 * Compares the QWKE texts byte for byte: which header fields get a line and in what order, the
 * letters of each area, and the two lines DoorIdText adds when it is called with true.
 */
#include "packet/qwke_files.h"

#include <gtest/gtest.h>

#include "door/door_user.h"
#include "packet/control_files.h"

namespace kivo {
namespace {

// Kept as a string of its own because a hex escape takes in any hex digits that follow it in the
// same literal.
const std::string kEnd = "\xE3";

TEST(QwkeKludgeLines, OnlyTheFieldsLongerThanTheHeaderInTheirOrder) {
  // 25 is the longest length that still fits the header, 26 the shortest that doesn't.
  const std::string n25(25, 'N'), n26(26, 'N'), s72(72, 's');
  struct Case {
    std::string receiver, sender, subject, lines;
  } cases[] = {
      {"ALL", "BOB", "Hello", ""},
      {n25, n25, std::string(25, 's'), ""},  // exactly the header's room
      {n26, "BOB", "Hello", "To: " + n26 + kEnd + kEnd},
      {"ALL", n26, s72, "From: " + n26 + kEnd + "Subject: " + s72 + kEnd + kEnd},
      {n26, n26, s72,
       "From: " + n26 + kEnd + "To: " + n26 + kEnd + "Subject: " + s72 + kEnd + kEnd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QwkeKludgeLines(c.receiver, c.sender, c.subject), c.lines) << c.lines;
  }
}

TEST(ToReaderExt, FlagsForEachKindOfArea) {
  std::vector<ToReaderArea> areas = {
      {.number = 1, .selection = areaselect::kAll | areaselect::kKeywords},
      {.number = 2, .selection = areaselect::kPersonal, .aliases = true},
      {.number = 3, .selection = areaselect::kGeneral | areaselect::kKept, .echomail = true},
      {.number = 4, .privateOnly = true},
      {.number = 5, .publicOnly = true, .readOnly = true},
      {.number = 300, .selection = areaselect::kKept},  // network bit alone: not selected
  };
  // kKeywords and kKept have no letter of their own, so area 1 shows just 'a' and area 300 ends
  // without a trailing space.
  EXPECT_EQ(ToReaderExtText(areas, "Cc"),
            "AREA 1 a\r\nAREA 2 pH\r\nAREA 3 gE\r\nAREA 4 P\r\nAREA 5 OR\r\nAREA 300\r\n"
            "ALIAS Cc\r\n");
  EXPECT_EQ(ToReaderExtText({}, ""), "");
  // All three kind bits are set, yet only 'a' appears; publicOnly is left off, so no 'O' stands
  // between 'P' and 'R'.
  EXPECT_EQ(ToReaderFlags({.selection = 0x07,
                           .aliases = true,
                           .privateOnly = true,
                           .readOnly = true,
                           .echomail = true}),
            "aHPRE");
}

TEST(DoorId, QwkeNamesItsControlFilesAfterTheUsualLines) {
  const std::string plain = DoorIdText();
  const std::string qwke = DoorIdText(true);
  // Building the expected text from the plain one also proves that the usual lines stay unchanged
  // and come first.
  EXPECT_EQ(qwke, plain + "CONTROLTYPE = TOREADER.EXT\r\nCONTROLTYPE = TODOOR.EXT\r\n");
}

}  // namespace
}  // namespace kivo
