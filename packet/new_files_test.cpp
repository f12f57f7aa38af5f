#include "packet/new_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/door_context.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/bytes.h"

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

// A file base of two areas: area 1 takes part in the scan, area 2 (bit 0 of its attribute
// clear) does not. The files are uploaded around the caller's newFilesSince.
class NewFilesScanTest : public testing::ToolkitFixture {
 protected:
  static constexpr std::uint32_t kSince = 0x5A940000;  // 04-20-2025 00:00

  NewFilesScanTest() : cwd(dir.path()) {
    door.config.boardDir = dir.path() + "/";
    door.config.fileBasePath = dir.path() + "/";
    door.caller.user.newFilesSince = kSince;
    std::vector<std::uint8_t> areas(2 * filesra::kRecordSize, 0);
    AddArea(areas, 0, "Uploads", filesra::kInNewFilesScan);
    AddArea(areas, 1, "Hidden", 0);
    testing::WriteFile(dir / "FILES.RA", areas);
    std::filesystem::create_directories(dir / "HDR");
    std::filesystem::create_directories(dir / "TXT");
    for (int n : {1, 2}) {
      std::vector<std::uint8_t> hdr;
      AddFile(hdr, "OLD.ZIP", kSince, 0, 0);          // uploaded exactly at newFilesSince
      AddFile(hdr, "NEW.ZIP", kSince + 1, 0, 4);      // one unit (two seconds) later
      AddFile(hdr, "GONE.ZIP", kSince + 9, 0x01, 0);  // excluded by its attribute
      testing::WriteFile(dir / ("HDR/FDB" + std::to_string(n) + ".HDR"), hdr);
      testing::WriteFile(dir / ("TXT/FDB" + std::to_string(n) + ".TXT"),
                         std::string("old\0new\0", 8));
    }
  }

  static void AddArea(std::vector<std::uint8_t>& areas, std::size_t i, const std::string& name,
                      std::uint8_t attribute) {
    std::uint8_t* r = areas.data() + i * filesra::kRecordSize;
    PutText(r, filesra::kName, filesra::kNameLength, name);
    r[filesra::kAttribute] = attribute;
  }

  static void AddFile(std::vector<std::uint8_t>& hdr, const std::string& name,
                      std::uint32_t uploaded, std::uint8_t attribute, std::uint32_t textAt) {
    std::uint8_t r[fdbhdr::kRecordSize] = {};
    PutText(r, fdbhdr::kName, fdbhdr::kNameLength, name);
    PutU32(r, fdbhdr::kSize, 1234);
    PutU32(r, fdbhdr::kUploadDate, uploaded);
    PutU32(r, fdbhdr::kFileDate, kSince);
    r[fdbhdr::kAttribute] = attribute;
    PutU32(r, fdbhdr::kDescriptionOffset, textAt);
    hdr.insert(hdr.end(), r, r + sizeof r);
  }

  testing::TempDir dir;
  testing::ScopedCwd cwd;
  DoorContext door{tk};
};

TEST_F(NewFilesScanTest, ListsFilesUploadedAfterNewFilesSince) {
  EXPECT_EQ(NewFilesScan(door), 1);
  EXPECT_EQ(testing::ReadFile(dir / "NEWFILES.DAT"),
            NewFilesAreaHeading("Uploads") + NewFilesEntry("NEW.ZIP", 1234, kSince, "new"));
}

TEST_F(NewFilesScanTest, NothingNewOrStopWithSLeavesNoList) {
  // S stops after the first area, which was already written.
  line.Type("S");
  EXPECT_EQ(NewFilesScan(door), -1);
  EXPECT_FALSE(testing::Exists(dir / "NEWFILES.DAT"));
  door.caller.user.newFilesSince = kSince + 100;
  EXPECT_EQ(NewFilesScan(door), 0);
  EXPECT_FALSE(testing::Exists(dir / "NEWFILES.DAT"));
  // A board without file areas has no FILES.RA: no list either, not an empty one.
  door.caller.user.newFilesSince = kSince;
  std::filesystem::remove(dir / "FILES.RA");
  EXPECT_EQ(NewFilesScan(door), 0);
  EXPECT_FALSE(testing::Exists(dir / "NEWFILES.DAT"));
}

}  // namespace
}  // namespace kivo
