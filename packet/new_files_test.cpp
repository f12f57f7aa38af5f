#include "packet/new_files.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

TEST(NewFilesEntry, DescriptionLinesOf46WithIndent) {
  std::string description;
  for (int i = 0; i < 100; ++i) description += static_cast<char>('A' + i % 26);
  const std::uint32_t date = PackedDate(1994, 12, 31);
  const std::string entry = NewFilesEntry("KIVO16.ZIP", 123456, date, description);
  const std::string indent(33, ' ');
  const std::string expected = "KIVO16.ZIP     123456  12-31-94  " + description.substr(0, 46) +
                               "\r\n" + indent + description.substr(46, 46) + "\r\n" + indent +
                               description.substr(92) + "\r\n";
  EXPECT_EQ(entry, expected);
}

TEST(NewFilesEntry, LineEndsNulAndDroppedBytes) {
  const std::uint32_t date = PackedDate(2026, 1, 2);
  const std::string indent(33, ' ');
  // CR ends a line, LF and Ctrl-Z are dropped, NUL ends the description.
  EXPECT_EQ(NewFilesEntry("A.TXT", 1, date, std::string("one\r\ntwo\x1A\0tail", 14)),
            "A.TXT       "
            "        1"
            "  01-02-26  one\r\n" +
                indent + "two\r\n");
  // A description ended by CR gets no empty continuation line; an empty one closes the line.
  EXPECT_EQ(NewFilesEntry("B", 2, date, "x\r"),
            "B           "
            "        2"
            "  01-02-26  x\r\n");
  EXPECT_EQ(NewFilesEntry("C", 3, date, ""),
            "C           "
            "        3"
            "  01-02-26  \r\n");
  // Exactly 46 characters: one line.
  EXPECT_EQ(NewFilesEntry("D", 4, date, std::string(46, 'd')),
            "D           "
            "        4"
            "  01-02-26  " +
                std::string(46, 'd') + "\r\n");
}

TEST(NewFilesAreaHeading, BoxOf79Characters) {
  const std::string heading = NewFilesAreaHeading("Utilities");
  const std::string top = "\xC9" + std::string(77, '\xCD') + "\xBB";
  const std::string middle = "\xBA Utilities" + std::string(67, ' ') + "\xBA";
  const std::string bottom = "\xC8" + std::string(77, '\xCD') + "\xBC";
  ASSERT_EQ(middle.size(), 79u);
  EXPECT_EQ(heading, "\r\n\r\n" + top + "\r\n" + middle + "\r\n" + bottom + "\r\n\r\n");
}

}  // namespace
}  // namespace kivo
