/*
 * Exercises the area scan against real JAM files in a temporary directory. The fixture creates an
 * empty base, Add and AddLastRead fill it, and some tests then patch the raw file bytes to imitate
 * damage or interrupted writers. Scan runs the code under test into a packet held in memory, which
 * is split back into messages for comparison. Counters, staged pointers and user switches live in
 * the fixture, so a test that scans twice must clear the captured bytes between the scans.
 */
#include "packet/jam_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/jam_base.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

// Keeps the message bytes in memory and discards the index records, so the tests see only the
// message stream.
struct CapturedPacket : PacketOutput {
  std::string bytes;
  void WriteMessageBytes(const std::uint8_t* data, std::size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
  }
  void WriteIndexRecord(std::string_view, const std::uint8_t*) override {}
  // The packet as a list of messages: header block and converted text.
  std::vector<testing::QwkMessage> Messages() const { return testing::SplitQwkMessages(bytes); }
};

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The defaults describe a public message from Bob to All, so a test names only the fields it cares
// about. Designated initializers must follow the declaration order. The default date is 29
// February 2000, 12:34:56.
struct Post {
  std::string to = "All";
  std::string from = "Bob";
  std::string subject = "Subject";
  std::uint32_t attribute = 0;
  std::vector<std::pair<std::uint16_t, std::string>> extra = {};  // further subfields
  std::string text = "Hello\r";
  std::uint32_t date = 951827696;
};

// The order of the members matters: name is built from dir, tk from clock and scan from packet, so
// each source must be declared before its user. The constructor connects the user and the text
// buffer to the scan and leaves an empty, closed base on disk.
class JamScanTest : public ::testing::Test {
 protected:
  JamScanTest() : tk(clock), scan(packet, ScanCaller{}) {
    // The tests of returned network messages rely on this serial: a stored QWKID of 7 is the
    // caller's own, 9 is not.
    user.userSerial = 7;
    scan.caller.user = &user;
    scan.caller.upperName = "CARLA CALLER";
    scan.caller.upperAlias = "CC";
    scan.caller.packetLimit = 100;
    scan.caller.conferenceLimit = 100;
    scan.messageBuffer = buffer.get();
    // The array starts out zeroed, and this marks each area as unchanged, so a test can tell an
    // untouched pointer from a staged one.
    pending.fill(kNoPointerChange);
    std::vector<std::uint8_t> subfields(800);
    JamBase base(name, subfields.data(), subfields.size());
    EXPECT_TRUE(base.CreateJamBase());
    base.CloseJamBase();
  }

  // Opens, locks, appends and closes again on every call, so the files are complete on disk when a
  // test patches or scans them. Returns the number the base gave the message.
  std::uint32_t Add(const Post& p) {
    std::vector<std::uint8_t> subfields(4000);
    JamBase base(name, subfields.data(), subfields.size());
    EXPECT_TRUE(base.OpenJamBase());
    EXPECT_TRUE(LockJamBaseRetrying(base, clock, true));
    // Subfield positions count from 1, so position - 1 is the number of subfield bytes written
    // when the message is appended.
    std::size_t position = 1;
    auto add = [&](std::uint16_t id, const std::string& data) {
      EXPECT_TRUE(base.AddJamSubfield(id, true, data.data(), data.size(), position));
    };
    add(jamsub::kSenderName, p.from);
    add(jamsub::kReceiverName, p.to);
    add(jamsub::kSubject, p.subject);
    for (const auto& [id, data] : p.extra) add(id, data);
    JamMessageHeader fields;
    fields.attribute = p.attribute;
    fields.dateWritten = p.date;
    fields.replyTo = 0;
    std::uint32_t number = 0;
    EXPECT_TRUE(AppendJamMessage(base, fields, position - 1, p.text, JamNameCrc(p.to), &number));
    base.UnlockJamBase(true);
    base.CloseJamBase();
    return number;
  }
  // Appends one 16-byte record to the end of the .JLR file without looking for an older one, which
  // lets a test store several records for the same caller.
  void AddLastRead(const std::string& who, std::uint32_t highest) {
    std::string record = testing::ReadFile(name + ".jlr");
    std::uint8_t bytes[16];
    EncodeJamLastRead({JamNameCrc(who), 1, highest, highest}, bytes);
    record.append(reinterpret_cast<char*>(bytes), 16);
    testing::WriteFile(name + ".jlr", record);
  }
  // Starts fresh area counters, while the totals run on over repeated scans. The results of the
  // scan land in area 12.
  void Scan(std::uint8_t selection) {
    scan.counters.StartArea();
    ScanJamArea(tk, scan, pending, 12, name, "Carla Caller", selection);
  }

  testing::TempDir dir;
  std::string name = dir / "AREA";
  FakeClock clock;
  Toolkit tk;
  DoorUser user;
  CapturedPacket packet;
  PackingScan scan;
  std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
  PendingJamPointers pending{};
};

// Of the five messages, the private one between others and the deleted one are not packed, which
// leaves three. The private one still counts as new and the deleted one does not, hence 4.
TEST_F(JamScanTest, NewCallerGetsEveryMessage) {
  Add({});
  Add({.to = "Carla Caller", .from = "Dan", .attribute = kJamPrivate | kJamRead});
  Add({.to = "Eve", .from = "Dan", .attribute = kJamPrivate});  // private between others
  Add({.attribute = kJamDeleted});
  const auto last = Add({.text = "Bye\r\n"});

  Scan(0x01);
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Field(8, 8), "02-29-00");
  EXPECT_EQ(messages[0].Field(16, 5), "12:34");
  EXPECT_EQ(messages[0].Field(46, 25), "BOB");
  EXPECT_EQ(messages[1].header[0], '+');
  EXPECT_EQ(messages[1].Field(21, 25), "CARLA CALLER");
  EXPECT_EQ(messages[1].header[123], 12);
  // The carriage return and the line feed each become a line end, and the conversion adds one
  // more, which makes three.
  EXPECT_EQ(messages[2].text, "Bye\xE3\xE3\xE3");
  EXPECT_EQ(scan.counters.area.newCount, 4);
  EXPECT_EQ(pending[12], static_cast<std::int32_t>(last));
  ASSERT_EQ(scan.received.size(), 1u);
  EXPECT_EQ(scan.received[0].area, 12);
  EXPECT_EQ(scan.received[0].position, 2u);
  EXPECT_TRUE(testing::Exists(name + ".jlr"));
}

// The caller's first record and the 99 of others fill the first run of 100 exactly, so the record
// with highest read 3 is the first of the second run. The scan then starts at message 4 and packs
// M4 to M6. The different spelling of the name also shows that the checksum ignores case.
TEST_F(JamScanTest, StartsBehindTheCallersHighestRead) {
  for (int i = 0; i < 6; ++i) Add({.subject = "M" + std::to_string(i + 1)});
  // A record of the caller with highest read 0 does not end the search; the record of the
  // caller in the second run of 100 does.
  AddLastRead("Carla Caller", 0);
  for (int i = 0; i < 99; ++i) AddLastRead("Somebody " + std::to_string(i), 5);
  AddLastRead("CARLA CALLER", 3);
  Scan(0x04);
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Field(71, 25), "M4");
}

TEST_F(JamScanTest, SkipsMissingIndexEntriesAfterTheStart) {
  for (int i = 0; i < 4; ++i) Add({.subject = "M" + std::to_string(i + 1)});
  AddLastRead("Carla Caller", 1);
  // Message 2 has no header: its index entry points nowhere.
  std::string jdx = testing::ReadFile(name + ".jdx");
  // An index record has 8 bytes with the header offset in the last four, so message 2's offset is
  // at bytes 12 to 15.
  for (int k = 0; k < 4; ++k) jdx[8 + 4 + k] = '\xFF';
  testing::WriteFile(name + ".jdx", jdx);
  Scan(0x04);
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Field(71, 25), "M3");
}

// The header file ends up holding M1, the old M2, the orphan, the indexed M3 and the moved M2. The
// scan goes by file order, so M2 comes out last, and the two headers without an index record
// pointing to them are passed over.
TEST_F(JamScanTest, AHeaderItsIndexDoesNotPointToIsNoMessage) {
  // A writer stopped before the index record of its message 3 left the header in .JHR; the
  // next writer's message 3 follows it. Message 2's header was rewritten at the end of .JHR
  // (its index points there): the old copy is no message either.
  for (int i = 0; i < 2; ++i) Add({.subject = "M" + std::to_string(i + 1)});
  std::string jhr = testing::ReadFile(name + ".jhr");
  const std::string jdx = testing::ReadFile(name + ".jdx");
  const auto offset = [&](int n) {
    return GetU32(reinterpret_cast<const std::uint8_t*>(jdx.data()), (n - 1) * 8 + 4);
  };
  // Message 2 is the last one so far, so everything from its offset to the end of the file is its
  // header with its subfields.
  const std::string second = jhr.substr(offset(2));
  std::string orphan = second;
  PutU32(reinterpret_cast<std::uint8_t*>(orphan.data()), 48, 3);  // numbered 3, never indexed
  testing::WriteFile(name + ".jhr", jhr + orphan);
  Add({.subject = "M3"});
  jhr = testing::ReadFile(name + ".jhr");
  std::string index = testing::ReadFile(name + ".jdx");
  const std::string moved = jhr.substr(offset(2), second.size());
  // Message 2's index record gets the present end of the file as its offset, which is where the
  // moved copy is appended next.
  PutU32(reinterpret_cast<std::uint8_t*>(index.data()), 8 + 4,
         static_cast<std::uint32_t>(jhr.size()));
  testing::WriteFile(name + ".jhr", jhr + moved);
  testing::WriteFile(name + ".jdx", index);
  Scan(0x04);
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Field(71, 25), "M1");
  EXPECT_EQ(messages[1].Field(71, 25), "M3");
  EXPECT_EQ(messages[2].Field(71, 25), "M2");
}

// The first message shows that control lines keep the order of the stored subfields and that an id
// without its own prefix becomes a numbered JID line. The second carries the caller's serial and
// is held back. The third is netmail, so the address takes the subject field and the subject opens
// the text.
TEST_F(JamScanTest, ControlLinesNetmailAndOwnNetworkMessages) {
  user.keepKludges = true;
  Add({.extra = {{jamsub::kMsgId, "2:250/10 1234abcd"},
                 {jamsub::kPid, "KIVO"},
                 {2000, "QWKID: 9"},
                 {3001, "odd"}},
       .text = "Body\r"});
  Add({.from = "Carla Caller", .extra = {{2000, "QWKID: 7"}}});  // the caller's own, returned
  Add({.to = "Carla Caller",
       .from = "Dan",
       .subject = "Meeting",
       .attribute = kJamTypeNet,
       .extra = {{jamsub::kOAddress, "2:250/10.1"}}});
  Scan(0x40);
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text,
            "\x01MSGID: 2:250/10 1234abcd\xE3\x01PID: KIVO\xE3\x01QWKID: 9\xE3\x01JID03001: odd\xE3"
            "Body\xE3\xE3");
  EXPECT_EQ(messages[1].Field(71, 25), "@2:250/10.1");
  EXPECT_EQ(messages[1].text.substr(0, 17), "Subject: Meeting\xE3");
  EXPECT_EQ(scan.counters.area.newCount, 2);  // the returned one does not count

  // Without keepKludges the stored control lines go too.
  user.keepKludges = false;
  packet.bytes.clear();
  // The scan only stages its pointer and leaves the .JLR file as it was, so the second scan meets
  // the same messages again.
  pending.fill(kNoPointerChange);
  Scan(0x40);
  const std::vector<testing::QwkMessage> withoutKludges = packet.Messages();
  ASSERT_FALSE(withoutKludges.empty());
  EXPECT_EQ(withoutKludges[0].text, "Body\xE3\xE3");
}

// The packet header has room for 25 characters in each name and subject field. With the switch on,
// a longer value is repeated in full at the head of the text, followed by an empty line; a short
// one such as Bob adds nothing.
TEST_F(JamScanTest, QwkeLinesLeadTheTextOnlyForFieldsTooLongAndOnlyWhenSwitchedOn) {
  const std::string subject = "A subject of more than twenty-five characters";
  Add({.to = "Bartholomew Fitzgerald-Smythe", .subject = subject});
  Add({.subject = "Short"});
  Add({.from = "Gwendolyn Montgomery-Lloyd",
       .subject = subject,
       .attribute = kJamTypeNet,
       .extra = {{jamsub::kOAddress, "2:250/10"}}});
  Scan(0x04);
  std::vector<testing::QwkMessage> messages = packet.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "Hello\xE3\xE3");  // switched off: cut in the header only
  EXPECT_EQ(messages[0].Field(71, 25), subject.substr(0, 25));

  user.qwkePackets = true;
  packet.bytes.clear();
  Scan(0x04);
  messages = packet.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text,
            "To: BARTHOLOMEW FITZGERALD-SMYTHE\xE3Subject: " + subject + "\xE3\xE3Hello\xE3\xE3");
  EXPECT_EQ(messages[0].Field(21, 25), "BARTHOLOMEW FITZGERALD-SM");
  EXPECT_EQ(messages[1].text, "Hello\xE3\xE3");
  // Netmail: the header carries the address, the text its subject line as before.
  EXPECT_EQ(messages[2].Field(71, 25), "@2:250/10");
  EXPECT_EQ(messages[2].text,
            "From: GWENDOLYN MONTGOMERY-LLOYD\xE3\xE3Subject: " + subject + "\xE3Hello\xE3\xE3");
}

// Messages 3 and 4 are still examined and counted as new, but they are not packed and leave the
// pointer at message 2, so a later scan can pick them up.
TEST_F(JamScanTest, LimitStopsThePointer) {
  std::vector<std::uint32_t> numbers;
  for (int i = 0; i < 4; ++i) numbers.push_back(Add({}));
  scan.caller.packetLimit = 2;
  Scan(0x04);
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(pending[12], static_cast<std::int32_t>(numbers[1]));
  EXPECT_EQ(scan.counters.area.newCount, 4);
}

// With 70000 messages a 16-bit counter would have wrapped to 4464. Only one area is scanned, so
// the area counters and the totals must agree.
TEST_F(JamScanTest, CountsStayExactAboveSixteenBits) {
  constexpr std::uint32_t kMessages = 70000;
  {
    std::vector<std::uint8_t> subfields(4000);
    JamBase base(name, subfields.data(), subfields.size());
    ASSERT_TRUE(base.OpenJamBase());
    ASSERT_TRUE(LockJamBaseRetrying(base, clock, true));
    for (std::uint32_t i = 0; i < kMessages; ++i) {
      // Set back to 1 for each message, so that its subfields overwrite those of the one before
      // instead of piling up in the buffer.
      std::size_t position = 1;
      EXPECT_TRUE(base.AddJamSubfield(jamsub::kSenderName, true, "Bob", 3, position));
      EXPECT_TRUE(base.AddJamSubfield(jamsub::kReceiverName, true, "Carla Caller", 12, position));
      JamMessageHeader fields;
      EXPECT_TRUE(AppendJamMessage(base, fields, position - 1, "Hi\r", JamNameCrc("Carla Caller")));
    }
    base.UnlockJamBase(true);
    base.CloseJamBase();
  }
  // The fixture's limits of 100 would otherwise stop the packing long before the counters pass 16
  // bits.
  user.ignoreLimits = true;
  Scan(0x04);
  for (const CounterSet* c : {&scan.counters.area, &scan.counters.total}) {
    EXPECT_EQ(c->newCount, kMessages);
    EXPECT_EQ(c->packed, kMessages);
    EXPECT_EQ(c->personal, kMessages);
  }
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  ASSERT_EQ(messages.size(), kMessages);
  // The header's logical number is a 16-bit field of the packet: it goes round there.
  const auto logical = [&](std::size_t i) {
    return GetU16(reinterpret_cast<const std::uint8_t*>(messages[i].header.data()), 125);
  };
  // The message at index i has logical number i + 1, so index 65534 holds the largest value that
  // fits and the last message shows 4464.
  EXPECT_EQ(logical(65534), 65535);
  EXPECT_EQ(logical(kMessages - 1), kMessages % 65536);
}

// The directory does not exist, so opening fails and the scan returns before it touches the packet
// or the pointer.
TEST_F(JamScanTest, UnopenableBaseYieldsNothing) {
  ScanJamArea(tk, scan, pending, 3, dir / "missing/AREA", "Carla Caller", 0x04);
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(pending[3], kNoPointerChange);
}

TEST(QwkIdSerial, Forms) {
  EXPECT_EQ(QwkIdSerial("QWKID: 7"), 7);
  // The explicit length of 14 keeps the NUL and the junk behind it in the string; a plain literal
  // would end at the NUL.
  EXPECT_EQ(QwkIdSerial(std::string("QWKID: 12\0junk", 14)), 12);
  EXPECT_EQ(QwkIdSerial("QWKID: 12345678"), 12345);
  EXPECT_EQ(QwkIdSerial("QWKID: 1x"), 0);
  EXPECT_EQ(QwkIdSerial("PID: 7"), 0);
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// The loss of one header's signature also hides the intact fourth message, because the scan does
// not search for a next header. Message 2 is still packed although its text cannot be read, with
// only the line end that the conversion adds.
TEST_F(JamScanTest, DamagedBaseGivesFewerMessages) {
  for (int i = 0; i < 4; ++i) Add({.subject = "M" + std::to_string(i + 1)});
  // The third header loses its signature: the scan ends there. The text of the second points
  // beyond the end of .JDT.
  std::string jhr = testing::ReadFile(name + ".jhr");
  const std::string jdx = testing::ReadFile(name + ".jdx");
  auto offset = [&](int n) {
    return GetU32(reinterpret_cast<const std::uint8_t*>(jdx.data()), (n - 1) * 8 + 4);
  };
  jhr[offset(3)] = 'X';
  PutU32(reinterpret_cast<std::uint8_t*>(jhr.data()), offset(2) + 60, 0x7FFFFFF0);
  testing::WriteFile(name + ".jhr", jhr);
  Scan(0x04);
  const std::vector<testing::QwkMessage> messages = packet.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].text, "\xE3");
}

// A caller with QWKE packets: each packed message has its HEADERS.DAT section, named by the
// offset of its header block, with the names as the base holds them and its network lines.
TEST_F(JamScanTest, HeadersSectionNamesEachPackedHeaderBlock) {
  HeadersDat headers;
  // Supplies an offset of 60 minutes, seen as +0100 in the first section. The last message has its
  // own zone subfield, and its -0300 is used instead.
  headers.utcOffset = [](const LocalTime&) { return 60; };
  scan.headers = &headers;
  const std::string subject = "A subject of the base that is much longer than twenty-five";
  // The 300 characters and two line ends take three blocks of 128 bytes, and the header block
  // makes four. The next header therefore lies 0x200 further on, at 0x280.
  Add({.text = std::string(300, 'x') + "\r"});  // four blocks
  Add({.attribute = kJamDeleted});
  Add({.to = "Carla Caller",
       .from = "Dan Longname-Writer",
       .subject = subject,
       .extra = {{jamsub::kMsgId, "2:280/1 0000002a"},
                 {jamsub::kPid, "Reader 9"},
                 {jamsub::kFtsKludge, "TID: Tosser 3"},
                 {jamsub::kTzUtc, "-0300"}},
       .date = 951827696});
  Scan(0x01);
  const auto messages = packet.Messages();
  ASSERT_EQ(messages.size(), 2u);
  // The packet here starts at block 2: offset 0x80 is its first byte.
  EXPECT_EQ(packet.bytes.substr(0x80 - 128 + 71, 7), "Subject");
  EXPECT_EQ(packet.bytes.substr(0x280 - 128 + 71, 25), subject.substr(0, 25));
  EXPECT_EQ(headers.text(),
            "[80]\r\nUtf8 = false\r\nWhenWritten: 20000229123456+0100\r\nSender: Bob\r\n"
            "Subject: Subject\r\nTo: All\r\nConference: 12\r\n\r\n"
            "[280]\r\nUtf8 = false\r\nMessage-ID: 2:280/1 0000002a\r\n"
            "WhenWritten: 20000229123456-0300\r\nSender: Dan Longname-Writer\r\nSubject: " +
                subject +
                "\r\nTo: Carla Caller\r\nX-FTN-MSGID: 2:280/1 0000002a\r\n"
                "X-FTN-PID: Reader 9\r\nX-FTN-TID: Tosser 3\r\nConference: 12\r\n\r\n");
}

}  // namespace
}  // namespace kivo
