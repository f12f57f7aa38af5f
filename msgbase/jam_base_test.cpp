/*
 * Checks the JAM base class against files whose bytes are laid out by hand, so a mistake made
 * alike in its reading and writing code cannot hide. The fixture's helpers build a base header,
 * message headers with subfields and matching index records, and each test opens a JamBase on the
 * result or lets one make or change the files. Results are judged by return value, by status and,
 * after writing, by the raw bytes on disk. Writing follows one order throughout: open, lock,
 * change, unlock. A derived base whose writes run out partway drives the rollback checks.
 */
#include "msgbase/jam_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "msgbase/byte_fixture.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/crc32.h"
#include "toolkit/platform/clock.h"

namespace kivo {
namespace {

using testing::ByteFixture;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Gives the modification counter the fixed start value 5, from which later tests count: 6 after an
// unlock that writes the header, 7 after an append. The base number lands at byte 20, and At fills
// the header up to its full size so that the first message can follow directly.
ByteFixture BaseHeaderBytes(std::uint32_t baseNumber, std::uint32_t active = 0) {
  ByteFixture f;
  // The length 4 is given because a plain literal would end at its zero byte and leave the
  // signature one byte short, shifting every field behind it.
  f.Chars(std::string("JAM\0", 4)).U32(0x11223344).U32(5).U32(active).U32(0xFFFFFFFF);
  f.U32(baseNumber);
  return f.At(kJamBaseHeaderSize);
}

// On disk each entry becomes an 8-byte head (id, a zero word, 32-bit data length) followed by the
// data, so "Sender" takes 14 bytes.
struct Subfield {
  std::uint16_t id;
  std::string data;
};

// A message header and its subfields, laid out after the layout table.
ByteFixture MessageBytes(std::uint32_t number, std::uint32_t attribute, std::uint32_t textOffset,
                         std::uint32_t textLength, const std::vector<Subfield>& subfields,
                         std::uint16_t revision = 1, std::string_view signature = {"JAM\0", 4}) {
  // The subfields are built first because their total size has to stand at byte 8 of the header,
  // ahead of the subfields themselves.
  ByteFixture sub;
  for (const auto& s : subfields) {
    sub.U16(s.id).U16(0).U32(static_cast<std::uint32_t>(s.data.size())).Chars(s.data);
  }
  // The fixed part comes to 76 bytes: 12 up to the subfield length, 24 up to byte 35, 24 from the
  // dates to byte 59, and 16 for text position, text length and the last two fields. Tests that
  // compute file offsets or write budgets rely on that 76.
  ByteFixture f;
  f.Chars(signature).U16(revision).U16(0).U32(static_cast<std::uint32_t>(sub.size()));
  f.U32(2).U32(0xAAAAAAAA).U32(0xBBBBBBBB).U32(4).U32(0).U32(0);  // 12 .. 35
  f.U32(1700000000).U32(1700000100).U32(0).U32(number).U32(attribute).U32(0);
  f.U32(textOffset).U32(textLength).U32(0xFFFFFFFF).U32(0);
  f.Chars(sub.str());
  return f;
}

// Each test gets its own fixture object, and so its own directory and clock. The base files are
// not made by the constructor; a test calls WriteBase or CreateJamBase when it wants them, which
// leaves others free to start from nothing.
class JamTest : public ::testing::Test {
 protected:
  JamTest() { name = dir.path() + "/area"; }

  // Base number `baseNumber`, messages laid one after another.
  void WriteBase(std::uint32_t baseNumber, const std::vector<ByteFixture>& messages,
                 std::string_view text = "", std::uint32_t extraIndex = 0) {
    // The active count is simply the number of messages passed, damaged ones included, and it does
    // not count the extra index records.
    std::string jhr = BaseHeaderBytes(baseNumber, messages.size()).str();
    ByteFixture jdx;
    for (const auto& m : messages) {
      // The size of the header file so far is the offset at which this message will start, so the
      // index record must be built before the message is appended. The receiver checksum is that
      // of "Receiver" whatever the subfields say.
      jdx.U32(JamNameCrc("Receiver")).U32(static_cast<std::uint32_t>(jhr.size()));
      jhr += m.str();
    }
    // These records belong to message numbers that have an index entry but no header: their offset
    // lies far past the end of the header file.
    for (std::uint32_t i = 0; i < extraIndex; ++i) jdx.U32(0).U32(0xFFFFFFFF);
    WriteFile(name + ".JHR", jhr);
    WriteFile(name + ".JDX", jdx.bytes());
    WriteFile(name + ".JDT", std::string(text));
    WriteFile(name + ".JLR", "");
  }

  TempDir dir;
  std::string name;
  // Has the size used for packing, 4000 bytes, and belongs to the fixture. Several bases in one
  // test may share it, so a read through one replaces the subfields another has read.
  std::uint8_t buffer[kPackSubfieldBuffer];
  FakeClock clock;
};

// The empty name shows the start value unchanged, and the value for "abc" is the bitwise inverse
// of the usual CRC-32 of "abc", 0x352441C2, because the final inversion is left out.
TEST(JamNameCrc, LowersOnlyAsciiLetters) {
  EXPECT_EQ(JamNameCrc("John Doe"), JamNameCrc("JOHN DOE"));
  EXPECT_EQ(JamNameCrc("john doe"), Crc32("john doe"));
  EXPECT_EQ(JamNameCrc(""), 0xFFFFFFFFu);
  EXPECT_EQ(JamNameCrc("abc"), 0xCADBBE3Du);
  EXPECT_NE(JamNameCrc("\x8E"
                       "x"),
            JamNameCrc("\x84"
                       "x"));  // accented letters unchanged
  EXPECT_EQ(JamNameCrc("R2D2"), Crc32("r2d2"));
}

TEST_F(JamTest, ReadsAHandMadeBase) {
  std::string text = "Hello\rWorld\r";
  WriteBase(1,
            {MessageBytes(1, kJamLocal | kJamPrivate, 0, 6,
                          {{jamsub::kSenderName, "Sender"},
                           {jamsub::kReceiverName, "Receiver"},
                           {jamsub::kSubject, "Subject"}}),
             MessageBytes(2, kJamTypeNet, 6, 6, {{jamsub::kOAddress, "2:280/1"}})},
            text);
  JamBase base(name, buffer, sizeof buffer);
  ASSERT_TRUE(base.OpenJamBase());
  EXPECT_EQ(base.baseHeader.signature, kJamSignature);
  EXPECT_EQ(base.baseHeader.dateCreated, 0x11223344u);
  EXPECT_EQ(base.baseHeader.modCounter, 5u);
  EXPECT_EQ(base.baseHeader.activeMessages, 2u);
  EXPECT_EQ(base.baseHeader.passwordCrc, 0xFFFFFFFFu);

  ASSERT_TRUE(base.ReadJamMessage(1, true));
  // A reference into the base, not a copy: the next message or scan read overwrites it. The checks
  // on message 1 therefore have to come before the sequential reading below.
  const JamMessageHeader& h = base.header;
  // The index was written with the checksum of "Receiver", so this also holds the rule that letter
  // case does not change a name's checksum.
  EXPECT_EQ(base.index.receiverCrc, JamNameCrc("receiver"));
  EXPECT_EQ(base.index.headerOffset, kJamBaseHeaderSize);
  EXPECT_EQ(h.revision, 1);
  EXPECT_EQ(h.timesRead, 2u);
  EXPECT_EQ(h.msgIdCrc, 0xAAAAAAAAu);
  EXPECT_EQ(h.replyCrc, 0xBBBBBBBBu);
  EXPECT_EQ(h.replyTo, 4u);
  EXPECT_EQ(h.dateWritten, 1700000000u);
  EXPECT_EQ(h.dateReceived, 1700000100u);
  EXPECT_EQ(h.messageNumber, 1u);
  EXPECT_EQ(h.attribute, kJamLocal | kJamPrivate);
  EXPECT_EQ(h.textOffset, 0u);
  EXPECT_EQ(h.textLength, 6u);
  EXPECT_EQ(h.passwordCrc, 0xFFFFFFFFu);
  EXPECT_EQ(base.SubfieldText(jamsub::kSenderName), "Sender");
  EXPECT_EQ(base.SubfieldText(jamsub::kReceiverName), "Receiver");
  EXPECT_EQ(base.SubfieldText(jamsub::kSubject), "Subject");
  EXPECT_EQ(base.SubfieldText(jamsub::kPid), "");
  std::size_t pos = 1;
  ASSERT_TRUE(base.FindJamSubfield(jamsub::kReceiverName, pos, base.subfieldBytes));
  // Positions count from 1: the sender subfield takes 8 head bytes and 6 data bytes, so the
  // receiver's head starts at 15.
  EXPECT_EQ(pos, 1u + 8 + 6);

  std::uint8_t t[16];
  EXPECT_EQ(base.ReadJamText(h.textOffset, h.textLength, t), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t), 6), "Hello\r");
  EXPECT_EQ(base.ReadJamText(10, 100, t), 2);  // past the end of .JDT: only what is there

  // Sequential reading from the first header.
  ASSERT_TRUE(base.StartHeaderScan(kJamBaseHeaderSize));
  ASSERT_TRUE(base.NextHeader());
  EXPECT_EQ(base.header.messageNumber, 1u);
  ASSERT_TRUE(base.NextHeader());
  EXPECT_EQ(base.header.messageNumber, 2u);
  EXPECT_EQ(base.SubfieldText(jamsub::kOAddress), "2:280/1");
  // Running off the end of the header file is the normal end of a scan and shows as a short read;
  // a caller tells it from damage by the status.
  EXPECT_FALSE(base.NextHeader());
  EXPECT_EQ(base.status(), JamStatus::kShortRead);

  EXPECT_FALSE(base.ReadJamMessage(3, false));
  EXPECT_EQ(base.status(), JamStatus::kShortRead);
}

TEST_F(JamTest, BaseNumberZeroIsTakenAsOneUntilWritten) {
  WriteBase(0, {MessageBytes(1, 0, 0, 0, {})});
  JamBase base(name, buffer, sizeof buffer);
  ASSERT_TRUE(base.OpenJamBase());
  EXPECT_EQ(base.baseHeader.baseNumber, 1u);
  ASSERT_TRUE(base.ReadJamMessage(1, false));
  // Bytes 20 to 23 hold the base number. Opening and reading correct it only in memory, since
  // nothing may be written without the lock.
  EXPECT_EQ(ReadFile(name + ".JHR").substr(20, 4), std::string(4, '\0'));
  // Locking with true reads the header again, and the zero must be corrected on this reading too,
  // because the unlock then writes the header back with base number 1.
  ASSERT_TRUE(base.LockJamBase(true));
  ASSERT_TRUE(base.UnlockJamBase(true));
  std::string jhr = ReadFile(name + ".JHR");
  EXPECT_EQ(jhr.substr(20, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(jhr.substr(8, 4), std::string("\x06\0\0\0", 4));  // modification counter + 1
}

TEST_F(JamTest, StatusCodesOfDamagedAndMisusedBases) {
  std::string sub4000(5000, 's');
  // Base number 10 maps message 10 to the first index record. The three messages take numbers 10
  // to 12, the two extra records 13 and 14, and 15 is the first number past the index.
  WriteBase(10,
            {MessageBytes(10, 0, 0, 0, {}, 1, {"JAX\0", 4}), MessageBytes(11, 0, 0, 0, {}, 2),
             MessageBytes(12, 0, 0, 0, {{2, sub4000}})},
            "", 2);
  JamBase base(name, buffer, sizeof buffer);
  EXPECT_FALSE(base.ReadJamIndex(10));
  EXPECT_EQ(base.status(), JamStatus::kNotOpen);
  EXPECT_FALSE(base.LockJamBase(false));
  EXPECT_EQ(base.status(), JamStatus::kNotOpen);
  // Closing a base that is not open counts as success, yet the status still tells that there was
  // nothing to close.
  EXPECT_TRUE(base.CloseJamBase());
  EXPECT_EQ(base.status(), JamStatus::kNotOpen);

  ASSERT_TRUE(base.OpenJamBase());
  ASSERT_TRUE(base.OpenJamBase());
  EXPECT_EQ(base.status(), JamStatus::kAlreadyOpen);
  EXPECT_TRUE(base.isOpen());

  struct Case {
    std::uint32_t n;
    JamStatus status;
  } cases[] = {
      {9, JamStatus::kBelowBase},      // below the base number: nothing read
      {10, JamStatus::kBadSignature},  // damaged signature
      {11, JamStatus::kBadRevision},   // revision 2
      {13, JamStatus::kShortRead},     // index record without a message (offset past the end)
      {15, JamStatus::kShortRead},     // beyond the index
  };
  for (const auto& c : cases) {
    // A marker value, set anew for each case, to show afterwards that a failed index read leaves
    // the current number alone.
    base.currentNumber = 777;
    EXPECT_FALSE(base.ReadJamMessage(c.n, true)) << c.n;
    EXPECT_EQ(base.status(), c.status) << c.n;
  }
  EXPECT_FALSE(base.ReadJamIndex(9));
  EXPECT_EQ(base.currentNumber, 777u);

  // A subfield part of 5000 bytes read into a 4000-byte buffer: the first 4000 bytes.
  ASSERT_TRUE(base.ReadJamMessage(12, true));
  // The header keeps the full length, 8 + 5000, while subfieldBytes tells how much was really
  // read. Code that walks the buffer must go by the latter.
  EXPECT_EQ(base.header.subfieldLength, 5008u);
  EXPECT_EQ(base.subfieldBytes, 4000u);
  // The limit of 5000 is passed because the default would cut the text at 255 characters; what
  // remains is the 4000 bytes read less the 8-byte head.
  EXPECT_EQ(base.SubfieldText(2, 5000).size(), 4000u - 8);

  // Writing needs the lock.
  EXPECT_FALSE(base.WriteJamIndex(12));
  EXPECT_EQ(base.status(), JamStatus::kNotLocked);
  EXPECT_FALSE(base.WriteJamMessage(12));
  EXPECT_EQ(base.status(), JamStatus::kNotLocked);
  EXPECT_FALSE(base.WriteJamBaseHeader());
  EXPECT_EQ(base.status(), JamStatus::kNotLocked);
  EXPECT_FALSE(base.UnlockJamBase(false));
  EXPECT_EQ(base.status(), JamStatus::kNotLocked);
  EXPECT_FALSE(base.WriteJamLastRead(false));
  EXPECT_EQ(base.status(), JamStatus::kNotLocked);
}

TEST_F(JamTest, SequentialReadingStepsOverLongSubfieldsAndStopsAtDamage) {
  WriteBase(1, {MessageBytes(1, 0, 0, 0, {{2, std::string(5000, 's')}}),
                MessageBytes(2, 0, 0, 0, {{2, "Two"}}), MessageBytes(3, 0, 0, 0, {}, 1, "XXXX"),
                MessageBytes(4, 0, 0, 0, {})});
  JamBase base(name, buffer, sizeof buffer);
  ASSERT_TRUE(base.OpenJamBase());
  ASSERT_TRUE(base.StartHeaderScan(kJamBaseHeaderSize));
  ASSERT_TRUE(base.NextHeader());
  // The subfield part is 5008 bytes long, so 1008 bytes must be stepped over before the next
  // header; the check on message 2 fails if the skip is off by even one byte.
  EXPECT_EQ(base.subfieldBytes, 4000u);
  ASSERT_TRUE(base.NextHeader());
  EXPECT_EQ(base.header.messageNumber, 2u);
  EXPECT_EQ(base.SubfieldText(2), "Two");
  EXPECT_FALSE(base.NextHeader());
  EXPECT_EQ(base.status(), JamStatus::kBadSignature);

  // A subfield length past the end of the file: what is there, and then the end.
  std::string jhr = ReadFile(name + ".JHR");
  ByteFixture broken = MessageBytes(1, 0, 0, 0, {{2, "abc"}});
  // Changes the low byte of the length from 11 to 255, though only 11 subfield bytes follow in the
  // file.
  broken.data()[8] = 0xFF;  // subfield length 0x...FF
  WriteFile(name + ".JHR", BaseHeaderBytes(1).str() + broken.str());
  JamBase again(name, buffer, sizeof buffer);
  ASSERT_TRUE(again.OpenJamBase());
  ASSERT_TRUE(again.StartHeaderScan(kJamBaseHeaderSize));
  ASSERT_TRUE(again.NextHeader());
  // NextHeader still returns true here, because the header itself was whole. The short subfield
  // part shows only in the status and in subfieldBytes.
  EXPECT_EQ(again.status(), JamStatus::kShortRead);
  EXPECT_EQ(again.subfieldBytes, 11u);
  EXPECT_EQ(again.SubfieldText(2), "abc");
  EXPECT_FALSE(again.NextHeader());
}

TEST_F(JamTest, SubfieldBufferBounds) {
  std::uint8_t small[kPostSubfieldBuffer];
  JamBase base(name, small, sizeof small);
  std::size_t pos = 1;
  std::string data(787, 'd');
  ASSERT_TRUE(base.AddJamSubfield(2, true, data.data(), data.size(), pos));
  // 8 head bytes and 787 data bytes fill positions 1 to 795, which leaves 5 of the 800 bytes free.
  EXPECT_EQ(pos, 796u);  // 795 bytes used
  // Needs 8 + 10 bytes where 5 are left. The call is refused as a whole, and the position stays
  // put so that the caller can go on with something shorter.
  EXPECT_FALSE(base.AddJamSubfield(3, true, "0123456789", 10, pos));
  EXPECT_EQ(pos, 796u);
  EXPECT_TRUE(base.AddJamSubfield(3, false, "01234", 5, pos));
  // One past the capacity is the position of a full buffer, so the single byte tried next must be
  // refused.
  EXPECT_EQ(pos, 801u);
  EXPECT_FALSE(base.AddJamSubfield(3, false, "x", 1, pos));
  EXPECT_EQ(small[0], 2);
  // The length is stored low byte first: 0x13 + 0x03 * 256 = 787. It also shows that bytes added
  // without a head do not change the length in an earlier head.
  EXPECT_EQ(small[4] | small[5] << 8, 787);

  // A damaged length never takes the search outside the bytes given.
  pos = 1;
  // Turns the first head into id 0xFFFF with length 0xFFFFFFFF, so a step to the next subfield
  // would leap far beyond the buffer.
  std::memset(small, 0xFF, 8);
  EXPECT_FALSE(base.FindJamSubfield(3, pos, 800));
  pos = 1;
  EXPECT_FALSE(base.FindJamSubfield(3, pos, 5));  // not even a whole head
}

TEST_F(JamTest, CreateInAMissingDirectoryLeavesNothing) {
  JamBase base(dir.path() + "/nowhere/area", buffer, sizeof buffer);
  EXPECT_FALSE(base.CreateJamBase());
  EXPECT_FALSE(base.isOpen());
  EXPECT_NE(base.dosError(), 0);
  EXPECT_FALSE(Exists(dir.path() + "/nowhere"));

  // A .JLR that cannot be created takes the other three files with it.
  ::mkdir((name + ".JLR").c_str(), 0755);
  // New files get lower-case extensions, so the directory named in upper case blocks the last file
  // only if an existing name counts in any case.
  JamBase blocked(name, buffer, sizeof buffer);
  EXPECT_FALSE(blocked.CreateJamBase());
  for (const char* ext : {".JHR", ".JDT", ".JDX"}) EXPECT_FALSE(Exists(name + ext)) << ext;
}

TEST_F(JamTest, BasesMadeOrRemovedAfterTheirDirectoryWasListedAreSeenInAnySpelling) {
  // The directory changed long ago, and its listing is read when a base is looked for in vain.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  // UTIME_OMIT leaves the access time alone; only the modification time is moved back, to a second
  // in 2001.
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  JamBase upper(dir.path() + "/AREA", buffer, sizeof buffer);
  EXPECT_FALSE(upper.OpenJamBase());
  JamBase made(name, buffer, sizeof buffer);
  ASSERT_TRUE(made.CreateJamBase());
  ASSERT_TRUE(made.CloseJamBase());
  ASSERT_TRUE(upper.OpenJamBase());
  ASSERT_TRUE(upper.CloseJamBase());
  // Another program takes the base away (a maintenance run renaming it, say).
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  // The directory now carries the same time as when it was first listed without the base, so a
  // listing recognised by that time alone would miss the files.
  EXPECT_TRUE(upper.OpenJamBase());
  ASSERT_TRUE(upper.CloseJamBase());
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    ASSERT_EQ(::rename((name + ext).c_str(), (dir.path() + "/old" + ext).c_str()), 0);
  }
  EXPECT_FALSE(upper.OpenJamBase());
  JamBase old(dir.path() + "/OLD", buffer, sizeof buffer);
  EXPECT_TRUE(old.OpenJamBase());
}

TEST_F(JamTest, CreateWritesTheBaseHeaderAndNeverTruncatesABase) {
  JamBase base(name, buffer, sizeof buffer);
  ASSERT_TRUE(base.CreateJamBase());
  ASSERT_TRUE(base.CloseJamBase());
  ByteFixture expected;
  // The expected header has creation date and counters 0, no password checksum (0xFFFFFFFF) and
  // base number 1, followed by filler up to 1024 bytes.
  expected.Chars(std::string("JAM\0", 4)).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(1);
  // A new base has the lower-case names of the Linux mail tools.
  EXPECT_EQ(ReadFile(name + ".jhr"), expected.At(1024).str());
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) EXPECT_EQ(ReadFile(name + ext), "") << ext;
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) ::unlink((name + ext).c_str());

  // A base whose .JLR is missing does not open, and creating over it is refused.
  WriteBase(1, {MessageBytes(1, 0, 0, 0, {})});
  std::string jhr = ReadFile(name + ".JHR");
  ::unlink((name + ".JLR").c_str());
  JamBase damaged(name, buffer, sizeof buffer);
  EXPECT_FALSE(damaged.OpenJamBase());
  // Creation has to fail although one of the four names is free, since going on would empty the
  // files that still hold messages.
  EXPECT_FALSE(damaged.CreateJamBase());
  EXPECT_EQ(ReadFile(name + ".JHR"), jhr);
}

TEST_F(JamTest, LastReadRecords) {
  WriteBase(1, {});
  JamBase base(name, buffer, sizeof buffer);
  ASSERT_TRUE(base.OpenJamBase());
  EXPECT_FALSE(base.FindJamLastRead(5));
  EXPECT_EQ(base.status(), JamStatus::kNoLastRead);

  ByteFixture jlr;
  // Each field is derived from the record number, so a value read back tells which record and
  // which field it came from: record 120 holds user 120, last read 240 and highest read 360.
  for (std::uint32_t i = 0; i < 150; ++i) jlr.U32(0x1000 + i).U32(i).U32(i * 2).U32(i * 3);
  WriteFile(name + ".JLR", jlr.bytes());
  ASSERT_TRUE(base.FindJamLastRead(120));
  EXPECT_EQ(base.lastReadPosition, 120u);
  EXPECT_EQ(base.lastRead.nameCrc, 0x1000u + 120);
  EXPECT_EQ(base.lastRead.highestRead, 360u);
  JamLastRead run[100];
  // Only records 100 to 149 exist, so a request for 100 gives 50, and that is no failure.
  EXPECT_EQ(base.ReadJamLastReads(100, run, 100), 50);
  EXPECT_EQ(run[49].userId, 149u);

  ASSERT_TRUE(base.LockJamBase(true));
  base.lastRead.lastRead = 0xDEADBEEF;
  // Writes to the record found by the last successful search, number 120; the current position
  // must still be that one. AppendJamLastRead moves it to 150.
  ASSERT_TRUE(base.WriteJamLastRead(false));
  base.lastRead = {0xABCD, 0xABCD, 9, 9};
  ASSERT_TRUE(base.AppendJamLastRead());
  EXPECT_EQ(base.lastReadPosition, 150u);
  ASSERT_TRUE(base.UnlockJamBase(false));
  std::string file = ReadFile(name + ".JLR");
  ASSERT_EQ(file.size(), 151u * 16);
  // Records are 16 bytes and the last-read field starts at byte 8, so the change must appear at
  // 120 * 16 + 8 = 1928, low byte first.
  EXPECT_EQ(file.substr(120 * 16 + 8, 4), "\xEF\xBE\xAD\xDE");

  // A partial record at the end.
  WriteFile(name + ".JLR", std::string(20, '\0'));
  // 20 bytes are one whole record for user 0 and 4 bytes of another. The search passes the first
  // and then reports a short read, not the missing record that a clean end gives.
  EXPECT_FALSE(base.FindJamLastRead(5));
  EXPECT_EQ(base.status(), JamStatus::kShortRead);
}

TEST_F(JamTest, LockIsExclusiveAcrossOpenings) {
  WriteBase(1, {});
  JamBase first(name, buffer, sizeof buffer);
  // Both objects live in one process. Their locks conflict only because they belong to the open
  // file; ordinary fcntl record locks belong to the process and would let the second one in.
  JamBase second(name, buffer, sizeof buffer);
  ASSERT_TRUE(first.OpenJamBase());
  ASSERT_TRUE(second.OpenJamBase());
  ASSERT_TRUE(first.LockJamBase(false));
  ASSERT_TRUE(first.LockJamBase(false));  // not locked twice
  EXPECT_FALSE(second.LockJamBase(false));
  EXPECT_EQ(second.status(), JamStatus::kLockRefused);
  std::int64_t start = clock.MonotonicMs();
  EXPECT_FALSE(LockJamBaseRetrying(second, clock, false));
  // The first attempt comes without a wait, then 100 retries follow at 100 ms each, 10000 ms in
  // all on the fake clock.
  EXPECT_EQ(clock.MonotonicMs() - start, 100 * 100);
  ASSERT_TRUE(first.CloseJamBase());  // closing unlocks
  EXPECT_TRUE(LockJamBaseRetrying(second, clock, true));
}

// Fills the buffer from its start, replacing what was there, and returns the byte count that
// AppendJamMessage expects, which is one less than the next free position: "Me" and "You" give 10
// + 11 = 21.
std::size_t AddNames(JamBase& base, std::string_view sender, std::string_view receiver) {
  std::size_t pos = 1;
  base.AddJamSubfield(jamsub::kSenderName, true, sender.data(), sender.size(), pos);
  base.AddJamSubfield(jamsub::kReceiverName, true, receiver.data(), receiver.size(), pos);
  return pos - 1;
}

TEST_F(JamTest, AppendAddsAMessageUnderTheNextNumber) {
  WriteBase(5, {MessageBytes(5, 0, 0, 3, {})}, "old");
  JamBase base(name, buffer, sizeof buffer);
  ASSERT_TRUE(base.OpenJamBase());
  JamMessageHeader fields;
  // Being open is not enough: the append refuses without the lock, since another writer could take
  // the same number and file ends.
  EXPECT_FALSE(AppendJamMessage(base, fields, 0, "x", 0));
  EXPECT_EQ(base.status(), JamStatus::kNotLocked);
  ASSERT_TRUE(base.LockJamBase(true));
  fields.attribute = kJamLocal | kJamTypeEcho;
  fields.dateWritten = 1234;
  fields.replyCrc = kJamNoChecksum;
  std::size_t sub = AddNames(base, "Me", "You");
  std::uint32_t number = 0;
  ASSERT_TRUE(AppendJamMessage(base, fields, sub, "Text\r", JamNameCrc("You"), &number));
  // The base starts at 5 and holds one message, so the next free number is 6.
  EXPECT_EQ(number, 6u);
  // The append has already written the header. Unlocking with true would write it again and raise
  // the modification counter from the 7 expected below.
  ASSERT_TRUE(base.UnlockJamBase(false));
  ASSERT_TRUE(base.CloseJamBase());

  std::string jhr = ReadFile(name + ".JHR");
  std::size_t at = kJamBaseHeaderSize + 76;  // after the old message
  ASSERT_EQ(jhr.size(), at + 76 + sub);
  ByteFixture h;
  h.Chars(std::string("JAM\0", 4)).U16(1).U16(0).U32(static_cast<std::uint32_t>(sub));
  h.U32(0).U32(0).U32(kJamNoChecksum).U32(0).U32(0).U32(0).U32(1234).U32(0).U32(0).U32(6);
  h.U32(kJamLocal | kJamTypeEcho).U32(0).U32(3).U32(5).U32(0).U32(0);
  h.U16(2).U16(0).U32(2).Chars("Me").U16(3).U16(0).U32(3).Chars("You");
  EXPECT_EQ(jhr.substr(at), h.str());
  EXPECT_EQ(jhr.substr(8, 8), std::string("\x07\0\0\0\x02\0\0\0", 8));  // counters
  EXPECT_EQ(ReadFile(name + ".JDT"), "oldText\r");
  ByteFixture idx;
  idx.U32(JamNameCrc("you")).U32(static_cast<std::uint32_t>(at));
  EXPECT_EQ(ReadFile(name + ".JDX").substr(8), idx.str());
}

// A base whose writes fail once a given number of bytes has gone out.
class FailingJamBase : public JamBase {
 public:
  // The budget counts bytes over all files together, in the order they are written; a negative one
  // means no limit.
  FailingJamBase(std::string_view name, std::uint8_t* buffer, std::size_t capacity, long budget)
      : JamBase(name, buffer, capacity), budget_(budget) {}
  // The handles are closed here because, once the base destructor runs, virtual calls no longer
  // reach this class's overrides.
  ~FailingJamBase() override { CloseHandles(); }

 protected:
  std::int32_t FileWrite(Handle handle, const void* data, std::uint32_t count) override {
    if (budget_ < 0) return JamBase::FileWrite(handle, data, count);
    std::uint32_t allowed = static_cast<std::uint32_t>(std::min<long>(budget_, count));
    budget_ -= allowed;
    // The allowed part really goes to the file, which leaves a torn record for the rollback to
    // remove. A spent budget stays at 0, so later writes through this override put out nothing
    // either.
    std::int32_t done = allowed > 0 ? JamBase::FileWrite(handle, data, allowed) : 0;
    if (allowed < count) SetError(28);
    return done;
  }

 private:
  long budget_;
};

TEST_F(JamTest, AFailedAppendLeavesTheBaseAsItWas) {
  WriteBase(1, {MessageBytes(1, 0, 0, 3, {{2, "abc"}})}, "old");
  const std::string jhr = ReadFile(name + ".JHR"), jdt = ReadFile(name + ".JDT"),
                    jdx = ReadFile(name + ".JDX");
  // Fail in the text, in the header, in the index record and in the base header.
  for (long budget : {2L, 5L + 40, 5L + 76 + 11 + 4, 5L + 76 + 11 + 8 + 100}) {
    FailingJamBase base(name, buffer, sizeof buffer, budget);
    ASSERT_TRUE(base.OpenJamBase());
    ASSERT_TRUE(base.LockJamBase(true));
    std::size_t pos = 1;
    base.AddJamSubfield(2, true, "Me!", 3, pos);
    JamMessageHeader fields;
    EXPECT_FALSE(AppendJamMessage(base, fields, pos - 1, "Text\r", 0)) << budget;
    EXPECT_EQ(base.status(), JamStatus::kShortWrite) << budget;
    // A failed append does not give up the lock; releasing it remains the caller's task. The
    // active count in memory must be back at 1 as well, or a later header write would store the
    // wrong number.
    EXPECT_TRUE(base.isLocked());
    EXPECT_EQ(base.baseHeader.activeMessages, 1u);
    // Unlocks without writing the header, since a header write would change the modification
    // counter and the comparison with the former bytes would fail.
    ASSERT_TRUE(base.UnlockJamBase(false));
    EXPECT_EQ(ReadFile(name + ".JHR"), jhr) << budget;
    EXPECT_EQ(ReadFile(name + ".JDT"), jdt) << budget;
    EXPECT_EQ(ReadFile(name + ".JDX"), jdx) << budget;
  }
}

}  // namespace
}  // namespace kivo
