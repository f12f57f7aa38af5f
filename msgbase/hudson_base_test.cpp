/*
 * Exercises the Hudson base code against real files in a temporary directory. Bytes laid out by
 * hand are read back through the reading functions, and messages written by AppendHudsonMessage
 * are compared with raw file contents at fixed offsets, so reader and writer are held to the
 * format separately and not just to each other. The HudsonTest fixture supplies the directory, a
 * fake clock and the open base; a test first puts the files in place, then opens them, then reads
 * or posts. Later tests cover a full base, a held lock, a failed write and a post stopped
 * half-way.
 */
#include "msgbase/hudson_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "msgbase/byte_fixture.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::ByteFixture;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The board counts follow three 16-bit fields, so the count of board b lies at offset 4 + 2 * b:
// board 7 at 18, board 200 at 404. Board 0 matches no turn of the loop and gives a record whose
// counts are all zero.
ByteFixture InfoBytes(std::int16_t highest, std::uint16_t total, int board, std::uint16_t active) {
  ByteFixture f;
  f.U16(1).U16(static_cast<std::uint16_t>(highest)).U16(total);
  for (int b = 1; b <= 200; ++b) f.U16(b == board ? active : 0);
  return f;
}

// A header laid out by hand after the layout table.
ByteFixture HeaderBytes(std::uint16_t number, std::uint16_t firstBlock, std::uint16_t blocks,
                        std::uint8_t attribute, std::uint8_t board, std::string_view subject) {
  ByteFixture f;
  // Six 16-bit fields fill offsets 0 to 11. The constants 7 and 3 differ from their neighbours so
  // that a reader that mixes up two fields is noticed.
  f.U16(number).U16(7).U16(0).U16(3).U16(firstBlock).U16(blocks);
  f.U16(250).U16(10).U16(280).U16(1).U8(2).U8(2).U16(0);  // 12 .. 23
  f.U8(attribute).U8(0x01).U8(board).Text(5, "12:34").Text(8, "11-30-26");
  // Each Text field takes a length byte and its full width, whatever the string's length. The
  // receiver thus starts at 42, the sender at 78 and the subject at 114, and the header ends at
  // 187.
  f.Text(35, "Jane Receiver").Text(35, "John Sender").Text(72, subject);
  return f;
}

class HudsonTest : public ::testing::Test {
 protected:
  // Members are constructed in the order of their declaration, so clock must stay declared before
  // tk. The slash is needed because HudsonFileNames appends the file names directly to path.
  HudsonTest() : tk(clock) { path = dir.path() + "/"; }

  // MSGINFO.BBS cannot be empty like the others: a post reads its whole record and fails without
  // it. The first post gets highest + 1, since an empty index has nothing to add to that.
  void MakeEmptyBase(std::int16_t highest = 0) {
    WriteFile(path + "MSGINFO.BBS", InfoBytes(highest, 0, 0, 0).bytes());
    for (const char* name :
         {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "LASTREAD.BBS"}) {
      WriteFile(path + name, "");
    }
  }
  // Leaves out the number, first block, block count and board, which AppendHudsonMessage fills in
  // itself.
  MsgHdrRecord Fields(std::string_view receiver = "Jane Receiver") {
    MsgHdrRecord h;
    h.receiver = receiver;
    h.sender = "John Sender";
    h.subject = "Hello";
    h.time = "10:00";
    h.date = "12-01-26";
    h.attribute = kHudsonLocal;
    return h;
  }

  FakeClock clock;
  Toolkit tk;
  TempDir dir;
  std::string path;
  HudsonBase base;
};

TEST_F(HudsonTest, ReadsAHandMadeBase) {
  WriteFile(path + "MSGINFO.BBS", InfoBytes(2, 2, 5, 2).bytes());
  ByteFixture idx;
  idx.U16(1).U8(5).U16(0xFFFE).U8(5);  // message 1, then a deleted one (-2)
  WriteFile(path + "MSGIDX.BBS", idx.bytes());
  std::string hdr = HeaderBytes(1, 0, 2, kHudsonPrivate | kHudsonNetmail, 5, "Subject").str();
  // The network marker of serial 0x1234 right behind the subject.
  hdr[114 + 1 + 7] = char(0xEF);
  // The serial is stored high byte first, unlike the 16-bit fields of the header, which are low
  // byte first.
  hdr[114 + 1 + 8] = 0x12;
  hdr[114 + 1 + 9] = 0x34;
  ASSERT_EQ(hdr.size(), kMsgHdrSize);
  WriteFile(path + "MSGHDR.BBS", hdr + HeaderBytes(2, 2, 1, kHudsonDeleted, 5, "x").str());
  ByteFixture txt;
  // Each block is 256 bytes: a length byte and 255 characters, padded with zeros when short (1 + 3
  // + 252).
  txt.U8(255).Chars(std::string(255, 'a')).U8(3).Chars("end").Zeros(252);
  txt.U8(2).Chars("zz").Zeros(253);
  WriteFile(path + "MSGTXT.BBS", txt.bytes());
  ByteFixture to;
  to.Text(35, "Jane Receiver").Text(35, "Someone");
  WriteFile(path + "MSGTOIDX.BBS", to.bytes());
  WriteFile(path + "LASTREAD.BBS", std::string(400, '\0'));

  ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
  EXPECT_EQ(HudsonIndexCount(base), 2u);
  MsgIdxRecord records[100];
  ASSERT_EQ(ReadHudsonIndex(base, 0, records, 100), 2);
  EXPECT_EQ(records[0].number, 1);
  EXPECT_EQ(records[0].board, 5);
  EXPECT_EQ(records[1].number, -2);

  MsgHdrRecord h;
  ASSERT_TRUE(ReadHudsonHeader(base, 0, h));
  EXPECT_EQ(h.number, 1);
  EXPECT_EQ(h.replyTo, 7);
  EXPECT_EQ(h.timesRead, 3);
  EXPECT_EQ(h.blockCount, 2);
  EXPECT_EQ(h.destNet, 250);
  EXPECT_EQ(h.destNode, 10);
  EXPECT_EQ(h.origNet, 280);
  EXPECT_EQ(h.origNode, 1);
  EXPECT_EQ(h.destZone, 2);
  EXPECT_EQ(h.origZone, 2);
  EXPECT_EQ(h.attribute, kHudsonPrivate | kHudsonNetmail);
  EXPECT_EQ(h.netAttribute, kHudsonKillSent);
  EXPECT_EQ(h.board, 5);
  EXPECT_EQ(h.time, "12:34");
  EXPECT_EQ(h.date, "11-30-26");
  EXPECT_EQ(h.receiver, "Jane Receiver");
  EXPECT_EQ(h.sender, "John Sender");
  EXPECT_EQ(h.subject, "Subject");
  EXPECT_TRUE(h.hasNetworkMarker);
  EXPECT_EQ(h.networkSerial, 0x1234);
  // Two headers are in the file, so position 2 starts exactly at its end and the read comes back
  // short.
  EXPECT_FALSE(ReadHudsonHeader(base, 2, h));

  std::uint8_t text[1000];
  // 255 characters of the first block and 3 of the second are joined without the padding.
  ASSERT_EQ(ReadHudsonText(base, 0, 2, text, sizeof text), 258u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text) + 255, 3), "end");
  // Blocks past the end of MSGTXT.BBS are not there; a small buffer is never overrun.
  EXPECT_EQ(ReadHudsonText(base, 2, 50, text, sizeof text), 2u);
  // The limit of 100 falls inside the first block: one block is read and 100 of its 255 characters
  // are copied.
  EXPECT_EQ(ReadHudsonText(base, 0, 3, text, 100), 100u);
  EXPECT_EQ(ReadHudsonText(base, 9, 1, text, sizeof text), 0u);
}

TEST_F(HudsonTest, AppendWritesEveryFileAtItsOffsets) {
  MakeEmptyBase(10);
  ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
  MsgHdrRecord fields = Fields();
  fields.subject = "Net";
  fields.hasNetworkMarker = true;
  fields.networkSerial = 0x0102;
  std::int16_t number = 0;
  // 256 characters are one more than a block holds, so this text needs two blocks; the next text
  // of 255 fits exactly in one.
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 7, fields, std::string(256, 'x'), &number));
  EXPECT_EQ(number, 11);
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 7, Fields(), std::string(255, 'y'), &number));
  EXPECT_EQ(number, 12);
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 9, Fields(), "", &number));
  CloseHudsonBase(base);

  std::string info = ReadFile(path + "MSGINFO.BBS");
  ASSERT_EQ(info.size(), kMsgInfoSize);
  EXPECT_EQ(std::uint8_t(info[2]), 13);  // highest
  EXPECT_EQ(std::uint8_t(info[4]), 3);   // total
  EXPECT_EQ(std::uint8_t(info[4 + 2 * 7]), 2);
  EXPECT_EQ(std::uint8_t(info[4 + 2 * 9]), 1);

  // The explicit length 9 is needed because the literal holds zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(ReadFile(path + "MSGIDX.BBS"), std::string("\x0b\x00\x07\x0c\x00\x07\x0d\x00\x09", 9));
  std::string txt = ReadFile(path + "MSGTXT.BBS");
  ASSERT_EQ(txt.size(), 3 * kMsgTxtBlockSize);  // 256 characters: two blocks; 255: one
  EXPECT_EQ(std::uint8_t(txt[0]), 255);
  EXPECT_EQ(std::uint8_t(txt[256]), 1);
  EXPECT_EQ(txt[257], 'x');
  EXPECT_EQ(std::uint8_t(txt[512]), 255);
  EXPECT_EQ(txt[513], 'y');

  std::string hdr = ReadFile(path + "MSGHDR.BBS");
  ASSERT_EQ(hdr.size(), 3 * kMsgHdrSize);
  auto u16 = [&](std::size_t at) { return std::uint8_t(hdr[at]) | std::uint8_t(hdr[at + 1]) << 8; };
  EXPECT_EQ(u16(0), 11);
  EXPECT_EQ(u16(8), 0);   // first block
  EXPECT_EQ(u16(10), 2);  // block count
  EXPECT_EQ(std::uint8_t(hdr[26]), 7);
  EXPECT_EQ(hdr.substr(114, 4), std::string("\x03Net", 4));
  EXPECT_EQ(hdr.substr(118, 3), "\xEF\x01\x02");
  // The second message starts at block 2, right after the two blocks of the first.
  EXPECT_EQ(u16(kMsgHdrSize + 8), 2);
  EXPECT_EQ(u16(kMsgHdrSize + 10), 1);
  EXPECT_EQ(u16(2 * kMsgHdrSize + 8), 3);  // empty text: no block, first block at the end
  EXPECT_EQ(u16(2 * kMsgHdrSize + 10), 0);
  std::string to = ReadFile(path + "MSGTOIDX.BBS");
  ASSERT_EQ(to.size(), 3 * kMsgToIdxSize);
  EXPECT_EQ(to.substr(0, 14), "\x0dJane Receiver");
}

TEST_F(HudsonTest, TakesNumber32000ThenIsFull) {
  // One below the limit: the first post still passes the check on the highest number and takes
  // 32000, the second finds 32000 and is refused.
  MakeEmptyBase(31999);
  ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
  std::int16_t number = 0;
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 1, Fields(), "text", &number));
  EXPECT_EQ(number, 32000);
  std::string before = ReadFile(path + "MSGIDX.BBS");
  EXPECT_FALSE(AppendHudsonMessage(base, clock, 1, Fields(), "text"));
  EXPECT_EQ(ReadFile(path + "MSGIDX.BBS"), before);
  // Boards outside 1 to 200 are refused before anything is written.
  EXPECT_FALSE(AppendHudsonMessage(base, clock, 0, Fields(), "text"));
  EXPECT_FALSE(AppendHudsonMessage(base, clock, 201, Fields(), "text"));
}

TEST_F(HudsonTest, LockHeldElsewhereIsWaitedForThenGivenUp) {
  MakeEmptyBase();
  ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
  // A second handle on the same file stands in for another node. The test depends on a lock taken
  // through one handle being refused to another in the same process.
  Handle other = OpenHandle(path + "MSGINFO.BBS");
  ASSERT_EQ(LockHandle(other, true), 0);
  std::int64_t start = clock.MonotonicMs();
  EXPECT_FALSE(AppendHudsonMessage(base, clock, 1, Fields(), "text"));
  // 101 attempts have 100 waits between them, 100 ms each, so 10000 ms pass on the fake clock.
  EXPECT_EQ(clock.MonotonicMs() - start, 100 * 100);
  EXPECT_EQ(ReadFile(path + "MSGIDX.BBS"), "");
  LockHandle(other, false);
  EXPECT_TRUE(AppendHudsonMessage(base, clock, 1, Fields(), "text"));
  CloseHandle(other);
}

TEST_F(HudsonTest, AFailedWriteLeavesNoPartOfTheMessage) {
  MakeEmptyBase(5);
  ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 3, Fields(), "first"));
  const std::string info = ReadFile(path + "MSGINFO.BBS");
  // The index record, written after text, header and receiver entry, cannot be written: a
  // descriptor that only reads.
  Handle real = base.handles[kMsgIdxFile];
  // Size and index reads still work through this handle, so the post gets as far as writing its
  // index record before it fails.
  base.handles[kMsgIdxFile] = ::open((path + "MSGIDX.BBS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(base.handles[kMsgIdxFile], kNoHandle);
  // 600 characters make three text blocks, which are written along with a header and a receiver
  // entry before the index write fails. The undo then has three files to cut back; MSGINFO.BBS has
  // not been touched yet.
  EXPECT_FALSE(AppendHudsonMessage(base, clock, 3, Fields(), std::string(600, 'z')));
  ::close(base.handles[kMsgIdxFile]);
  // The writable handle must be back in place before the last post, which has to succeed.
  base.handles[kMsgIdxFile] = real;
  EXPECT_EQ(ReadFile(path + "MSGINFO.BBS"), info);
  EXPECT_EQ(ReadFile(path + "MSGIDX.BBS").size(), kMsgIdxSize);
  EXPECT_EQ(ReadFile(path + "MSGHDR.BBS").size(), kMsgHdrSize);
  EXPECT_EQ(ReadFile(path + "MSGTOIDX.BBS").size(), kMsgToIdxSize);
  EXPECT_EQ(ReadFile(path + "MSGTXT.BBS").size(), kMsgTxtBlockSize);
  // And the lock was given back.
  std::int16_t number = 0;
  EXPECT_TRUE(AppendHudsonMessage(base, clock, 3, Fields(), "second", &number));
  // The first post took 6. The failed one did not use up its number, so 7 comes next.
  EXPECT_EQ(number, 7);
}

TEST_F(HudsonTest, APostStoppedHalfWayIsRepairedByTheNext) {
  // Three messages on board 2, then the door is killed: once with the header and receiver entry
  // of a fourth written but not its index record, once after its index record but before
  // MSGINFO.BBS. The next post leaves record k of every file the same message and MSGINFO.BBS
  // counting what the index holds.
  for (int stop : {0, 1}) {
    SCOPED_TRACE(stop);
    MakeEmptyBase();
    ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(AppendHudsonMessage(base, clock, 2, Fields(), "t"));
    const std::string info = ReadFile(path + "MSGINFO.BBS");
    const std::string idx = ReadFile(path + "MSGIDX.BBS");
    // The fourth message is posted completely; putting older copies of the files back afterwards
    // gives the state a killed door would leave.
    ASSERT_TRUE(AppendHudsonMessage(base, clock, 2, Fields("Torn"), "torn"));
    CloseHudsonBase(base);
    WriteFile(path + "MSGINFO.BBS", info);
    // With the index back at three records, the fourth header and receiver entry are left over.
    // Otherwise the index keeps its fourth record and just MSGINFO.BBS is behind.
    if (stop == 0) WriteFile(path + "MSGIDX.BBS", idx);

    ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
    std::int16_t number = 0;
    ASSERT_TRUE(AppendHudsonMessage(base, clock, 5, Fields("Next"), "next", &number));
    // count is one more than the messages expected: 4 messages when stop is 0, 5 when it is 1.
    const std::uint32_t count = stop == 0 ? 5 : 6;  // one more: the message of the index
    EXPECT_EQ(number, stop == 0 ? 4 : 5);
    EXPECT_EQ(HudsonIndexCount(base), count - 1);
    // The sizes matter for stop 0: had the torn header and receiver entry been kept, they would
    // still agree with each other and with number 4 in the loop below, and just the extra record
    // would show.
    EXPECT_EQ(ReadFile(path + "MSGHDR.BBS").size(), (count - 1) * kMsgHdrSize);
    EXPECT_EQ(ReadFile(path + "MSGTOIDX.BBS").size(), (count - 1) * kMsgToIdxSize);
    MsgInfoRecord record;
    ASSERT_TRUE(ReadHudsonInfo(base, record));
    EXPECT_EQ(record.highest, number);
    EXPECT_EQ(record.total, count - 1);
    // For stop 1 the catch-up adds the torn message to board 2, making 4; for stop 0 it stays at
    // 3, as that message was overwritten.
    EXPECT_EQ(record.active[2], count - 2);
    EXPECT_EQ(record.active[5], 1);
    std::vector<MsgIdxRecord> entries(count - 1);
    ASSERT_EQ(ReadHudsonIndex(base, 0, entries.data(), entries.size()),
              static_cast<std::int32_t>(count - 1));
    for (std::uint32_t k = 0; k < count - 1; ++k) {
      MsgHdrRecord h;
      ASSERT_TRUE(ReadHudsonHeader(base, k, h));
      EXPECT_EQ(h.number, entries[k].number) << k;
      std::string receiver;
      ASSERT_TRUE(ReadHudsonReceiverEntry(base, k, receiver));
      EXPECT_EQ(receiver, h.receiver) << k;
    }
    CloseHudsonBase(base);
  }
}

TEST_F(HudsonTest, MarkReceivedRewritesTheEntryAndSetsTheBit) {
  MakeEmptyBase();
  ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
  // A name longer than the received text, so that leftover characters would show if the entry were
  // not rewritten in full.
  MsgHdrRecord f = Fields("A very long receiver name of 35 ch");
  f.attribute = kHudsonReceived | kHudsonLocal;
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 1, Fields(), "a"));
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 1, f, "b"));
  std::string hdrBefore = ReadFile(path + "MSGHDR.BBS");
  ASSERT_TRUE(MarkHudsonReceived(base, 0));
  ASSERT_TRUE(MarkHudsonReceived(base, 1));
  // The header is read before the receiver entry is written, so a missing header stops the call
  // while MSGTOIDX.BBS is still unchanged.
  EXPECT_FALSE(MarkHudsonReceived(base, 2));  // no header there: nothing is written
  std::string to = ReadFile(path + "MSGTOIDX.BBS");
  ASSERT_EQ(to.size(), 2 * kMsgToIdxSize);
  // The second entry starts at 36: a length byte, 12 characters and 23 zeros fill its 36 bytes.
  EXPECT_EQ(to.substr(36, 36), std::string("\x0c* Received *") + std::string(23, '\0'));
  std::string hdr = ReadFile(path + "MSGHDR.BBS");
  EXPECT_EQ(std::uint8_t(hdr[24]), kHudsonLocal | kHudsonReceived);
  EXPECT_EQ(std::uint8_t(hdr[kMsgHdrSize + 24]), kHudsonLocal | kHudsonReceived);
  // With this one byte taken over, the comparison proves that no other byte of either header
  // changed. The second header had the bit already.
  hdrBefore[24] = hdr[24];
  EXPECT_EQ(hdr, hdrBefore);
}

TEST_F(HudsonTest, OpeningCreatesAMissingReceiverIndexOnly) {
  MakeEmptyBase();
  ::unlink((path + "MSGTOIDX.BBS").c_str());
  ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
  EXPECT_TRUE(testing::Exists(path + "MSGTOIDX.BBS"));
  CloseHudsonBase(base);
  ::unlink((path + "MSGINFO.BBS").c_str());
  // A missing MSGINFO.BBS is not created, and one file that cannot be opened fails the whole set,
  // leaving no handle open.
  EXPECT_FALSE(OpenHudsonFiles(tk, path, base));
  for (Handle h : base.handles) EXPECT_EQ(h, kNoHandle);
}

TEST_F(HudsonTest, LastReadRecordOfTheCaller) {
  MakeEmptyBase();
  ASSERT_TRUE(OpenHudsonFiles(tk, path, base));
  HudsonLastRead lr{};
  lr.fill(7);
  // Slot 0 has no place in the file, as boards start at 1. It must be zero here to equal the slot
  // in back, which starts at zero.
  lr[0] = 0;
  EXPECT_FALSE(LoadHudsonLastRead(base, 2, lr));  // not there yet: values stay
  EXPECT_EQ(lr[200], 7);
  lr[1] = 0x0102;
  lr[200] = 0xFFFF;
  ASSERT_TRUE(StoreHudsonLastRead(base, 2, lr));
  std::string file = ReadFile(path + "LASTREAD.BBS");
  // Storing record 2 in an empty file extends it past records 0 and 1, to 3 * 400 = 1200 bytes.
  ASSERT_EQ(file.size(), 3 * kLastReadRecordSize);
  EXPECT_EQ(file.substr(800, 2), "\x02\x01");
  // Board b lies at 800 + 2 * (b - 1), so board 200 takes the last two bytes, 1198 and 1199.
  EXPECT_EQ(file.substr(1198, 2), "\xFF\xFF");
  HudsonLastRead back{};
  ASSERT_TRUE(LoadHudsonLastRead(base, 2, back));
  EXPECT_EQ(back, lr);
  EXPECT_FALSE(LoadHudsonLastRead(base, -1, back));
}

}  // namespace
}  // namespace kivo
