/*
 * Tests the message writer and the encoders it relies on, first against an output in memory and
 * then with real files in a temporary directory. Expected bytes are written out by hand or, for
 * one index, made by the plain WriteIndexEntry. The last test lowers the process's file size limit
 * to make a write fail, and has to put it back before it ends.
 */
#include "packet/qwk_message_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <map>
#include <string>
#include <vector>

#include "packet/jam_date.h"
#include "packet/mbf_single.h"
#include "packet/qwk_index.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects what the writer sends. The separate order list is needed because the map sorts by name
// and would hide which index was written first.
struct MemoryOutput : PacketOutput {
  Bytes messages;
  std::map<std::string, Bytes> indexes;
  std::vector<std::string> indexOrder;
  void WriteMessageBytes(const std::uint8_t* data, std::size_t size) override {
    messages.insert(messages.end(), data, data + size);
  }
  void WriteIndexRecord(std::string_view name, const std::uint8_t record[5]) override {
    indexOrder.emplace_back(name);
    auto& file = indexes[std::string(name)];
    file.insert(file.end(), record, record + 5);
  }
};

// The last byte is the exponent plus 0x80, and the mantissa's leading 1 is not stored. For 10,
// binary 1010, four digits give 0x84, and the 010 after the leading 1 sits below the sign bit as
// 0x20. 0xFFFFFF uses all 24 mantissa bits.
TEST(MbfSingle, Examples) {
  EXPECT_EQ(ToMbfSingle(0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(ToMbfSingle(1), (std::array<std::uint8_t, 4>{0, 0, 0, 0x81}));
  EXPECT_EQ(ToMbfSingle(2), (std::array<std::uint8_t, 4>{0, 0, 0, 0x82}));
  EXPECT_EQ(ToMbfSingle(3), (std::array<std::uint8_t, 4>{0, 0, 0x40, 0x82}));
  EXPECT_EQ(ToMbfSingle(10), (std::array<std::uint8_t, 4>{0, 0, 0x20, 0x84}));
  EXPECT_EQ(ToMbfSingle(0xFFFFFF), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0x7F, 0x98}));
  EXPECT_EQ(ToMbfSingle(129), (std::array<std::uint8_t, 4>{0, 0, 0x01, 0x88}));
}

// The first value is 12:34:56 on a leap day, and its seconds are dropped. The second is the last
// second of 1972, a leap year, so a day miscounted there would show as another date.
TEST(JamDateText, Examples) {
  const QwkDateTime leap = JamDateText(951827696);
  EXPECT_EQ(leap.date, "02-29-00");
  EXPECT_EQ(leap.time, "12:34");
  const QwkDateTime eve = JamDateText(94694399);
  EXPECT_EQ(eve.date, "12-31-72");
  EXPECT_EQ(eve.time, "23:59");
  EXPECT_EQ(JamDateText(0).date, "01-01-70");
}

TEST(QwkHeaderBlock, FieldsAtTheirOffsets) {
  QwkMessageHeader h;
  h.status = QwkStatus(true, false);
  h.number = 1234;
  h.date = "02-29-00";
  h.time = "12:34";
  h.receiver = "ALL";
  // 35 characters, of which the 25-byte field keeps those up to the T of THAT.
  h.sender = "A VERY LONG SENDER NAME THAT IS CUT";
  h.subject = "Hi";
  h.reference = 77;
  h.conference = 300;
  h.logical = 2;
  std::uint8_t out[128];
  EncodeQwkHeaderBlock(h, 3, out);

  // Built by hand from the layout table.
  std::string expected;
  expected += '*';
  expected += "1234   ";
  expected += "02-29-00";
  expected += "12:34";
  expected += "ALL" + std::string(22, ' ');
  expected += "A VERY LONG SENDER NAME T";
  expected += "Hi" + std::string(23, ' ');
  expected += std::string(12, ' ');
  expected += "77      ";
  expected += "3     ";
  expected += '\xE1';
  expected += '\x2C';  // 300 little-endian
  expected += '\x01';
  expected += '\x02';
  // Appended as a single char; as a string literal it would add nothing.
  expected += '\x00';
  expected += ' ';
  // Checks the hand-built text itself, so that a miscounted blank there is not taken for an
  // encoder error.
  ASSERT_EQ(expected.size(), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 128), expected);

  EXPECT_EQ(QwkStatus(false, false), ' ');
  EXPECT_EQ(QwkStatus(false, true), '-');
  EXPECT_EQ(QwkStatus(true, true), '+');
}

TEST(WriteQwkMessage, BlocksIndexesAndPosition) {
  MemoryOutput out;
  PacketWriter writer{out, true, 2};
  QwkMessageHeader h;
  h.conference = 7;

  struct Case {
    std::size_t length;
    std::uint32_t blocks;
  };
  std::uint32_t expectedPosition = 2;
  // One writer serves all four cases, so the position adds up: 2, 4, 6, 9, 10. Length 0 still
  // takes a header block.
  for (const Case c : {Case{1, 2}, Case{128, 2}, Case{129, 3}, Case{0, 1}}) {
    const std::string text(c.length, 'x');
    out.messages.clear();
    WriteQwkMessage(writer, h, false, reinterpret_cast<const std::uint8_t*>(text.data()),
                    text.size());
    EXPECT_EQ(out.messages.size(), c.blocks * 128u) << c.length;
    expectedPosition += c.blocks;
    EXPECT_EQ(writer.packetPosition, expectedPosition);
  }
  // The last partial text block is blank-filled.
  out.messages.clear();
  const std::string shortText = "ab\xE3";
  WriteQwkMessage(writer, h, false, reinterpret_cast<const std::uint8_t*>(shortText.data()), 3);
  // The text block starts at 128, so 131 is the first byte after the three of text and 255 the
  // block's last.
  EXPECT_EQ(out.messages[128 + 3], ' ');
  EXPECT_EQ(out.messages[255], ' ');

  // A personal message at block 2: PERSONAL.NDX first, then the conference index.
  MemoryOutput first;
  PacketWriter w2{first, true, 2};
  h.conference = 300;
  WriteQwkMessage(w2, h, true, nullptr, 0);
  ASSERT_EQ(first.indexOrder, (std::vector<std::string>{"PERSONAL.NDX", "300.NDX"}));
  // Block 2 as a single is 0, 0, 0, 0x82; 44 is the low byte of 300 (0x012C).
  EXPECT_EQ(first.indexes["PERSONAL.NDX"], (Bytes{0, 0, 0, 0x82, 44}));
  EXPECT_EQ(first.indexes["300.NDX"], (Bytes{0, 0, 0, 0x82, 44}));
  // The conference's low byte whole, its high bit too (1999 is 0x07CF).
  MemoryOutput high;
  PacketWriter w4{high, true, 2};
  h.conference = 1999;
  WriteQwkMessage(w4, h, false, nullptr, 0);
  EXPECT_EQ(high.indexes["1999.NDX"], (Bytes{0, 0, 0, 0x82, 0xCF}));

  // Without indexes nothing goes to them.
  MemoryOutput none;
  PacketWriter w3{none, false, 2};
  // Passed as personal, so PERSONAL.NDX is shown to be held back as well.
  WriteQwkMessage(w3, h, true, nullptr, 0);
  EXPECT_TRUE(none.indexes.empty());
}

TEST(IndexFileName, LeadingZerosToThreeDigits) {
  EXPECT_EQ(IndexFileName(7), "007.NDX");
  EXPECT_EQ(IndexFileName(300), "300.NDX");
  EXPECT_EQ(IndexFileName(1234), "1234.NDX");
}

TEST(PacketFiles, WritesWhatOpenWriteCloseWouldLeave) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  FakeClock clock;
  Toolkit tk(clock);
  {
    // The inner scope ends the life of the files before their contents are read back.
    PacketFiles files(tk);
    ASSERT_TRUE(files.Create());
    PacketWriter writer{files, true, 2};
    QwkMessageHeader h;
    h.conference = 1;
    // Without text each message is one header block, so the three land at blocks 2, 3 and 4.
    WriteQwkMessage(writer, h, true, nullptr, 0);
    h.conference = 2;
    WriteQwkMessage(writer, h, false, nullptr, 0);
    h.conference = 1;  // a conference that comes again is appended to
    WriteQwkMessage(writer, h, false, nullptr, 0);
    ASSERT_TRUE(files.Close());
  }
  // The plain form, one open-write-close per record, for comparison.
  WriteIndexEntry(tk, "REF.NDX", 2, 1);
  WriteIndexEntry(tk, "REF.NDX", 4, 1);
  EXPECT_EQ(testing::ReadFile(dir / "001.NDX"), testing::ReadFile(dir / "REF.NDX"));
  EXPECT_EQ(testing::ReadFile(dir / "002.NDX").size(), 5u);
  EXPECT_EQ(testing::ReadFile(dir / "PERSONAL.NDX").size(), 5u);
  const std::string messages = testing::ReadFile(dir / "MESSAGES.DAT");
  // The producer block and three headers.
  ASSERT_EQ(messages.size(), 4 * 128u);
  EXPECT_EQ(messages.substr(0, 8), "KIVO 1.6");
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// A disk that fills while the packet is written: the file size limit stands in for it (writes
// beyond it fail as on a full disk).
TEST(PacketFiles, FullDiskIsReportedOnceAndNothingMoreIsWritten) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  FakeClock clock;
  Toolkit tk(clock);
  PacketFiles files(tk);
  int reports = 0;
  files.writeFailed = [&] { ++reports; };
  // Done before the limit is lowered, so that only the message data can run into it.
  ASSERT_TRUE(files.Create());
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit changes, which lets the process raise it again later. Each message takes
  // 783 blocks, 100224 bytes. The buffer first passes 256 KiB within the third message and writes
  // 300672 bytes, which fits under 307200; the remaining 200576 bytes stay buffered until Close,
  // where the write falls short.
  small.rlim_cur = 300 * 1024;
  // By default this signal ends the process; ignored, it lets the write return an error instead.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  PacketWriter writer(files);
  writer.createIndexes = false;
  QwkMessageHeader h;
  const std::string text(100000, 'x');
  for (int i = 0; i < 5; ++i) {
    WriteQwkMessage(writer, h, false, reinterpret_cast<const std::uint8_t*>(text.data()),
                    text.size());
  }
  const bool closed = files.Close();
  // Restored before the checks, so that neither their output nor later tests run under the small
  // limit.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(files.failed());
  // Close goes on to close the file after the failed flush, yet the callback must have run just
  // once.
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace kivo
