/*
 * Runs ScanHudsonArea over a Hudson base built in a temporary directory and checks the packet
 * bytes, index records, counters and last-read values that come out. Messages are posted through
 * AppendHudsonMessage, so the index, header and text files are read back as the base code wrote
 * them, except where a test damages them on purpose. Packet output is captured in memory. The
 * last-read values and captured bytes carry over between scans of one test, so a test that scans
 * again resets what it compares.
 */
#include "packet/hudson_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/hudson_base.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

struct CapturedPacket : PacketOutput {
  std::string bytes;
  std::map<std::string, std::string> indexes;
  void WriteMessageBytes(const std::uint8_t* data, std::size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
  }
  void WriteIndexRecord(std::string_view name, const std::uint8_t record[5]) override {
    // Records are appended without separators, so the size of an entry divided by 5 is the number
    // of messages indexed under that name.
    indexes[std::string(name)].append(reinterpret_cast<const char*>(record), 5);
  }
  // The packet as a list of messages: header block and converted text.
  std::vector<testing::QwkMessage> Messages() const { return testing::SplitQwkMessages(bytes); }
};

class HudsonScanTest : public ::testing::Test {
 protected:
  // The toolkit is built from clock and the scan from packet, so those members must stay declared
  // before them. The scan also gets pointers to user and the text buffer, set in the body, when
  // the members exist.
  HudsonScanTest() : tk(clock), scan(packet, ScanCaller{}) {
    for (const char* name :
         {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "LASTREAD.BBS"}) {
      testing::WriteFile(dir / name, "");
    }
    testing::WriteFile(dir / "MSGINFO.BBS", std::string(406, '\0'));
    // An ASSERT macro returns from its function and cannot be used in a constructor, so a failed
    // open is only recorded here.
    EXPECT_TRUE(OpenHudsonFiles(tk, dir.path() + "/", base));
    user.userSerial = 7;
    scan.caller.user = &user;
    scan.caller.upperName = "CARLA CALLER";
    scan.caller.upperAlias = "CC";
    scan.caller.packetLimit = 100;
    scan.caller.conferenceLimit = 100;
    scan.messageBuffer = buffer.get();
    scan.spin = [this] { ++spins; };
  }
  // The body runs before the members are destroyed, so the base files are closed before the
  // temporary directory goes.
  ~HudsonScanTest() override { CloseHudsonBase(base); }

  std::int16_t Post(int board, const std::string& to, const std::string& from,
                    std::uint8_t attribute = 0, const std::string& text = "Hello\r",
                    const std::string& subject = "Subject") {
    MsgHdrRecord h;
    h.receiver = to;
    h.sender = from;
    h.subject = subject;
    h.attribute = attribute;
    h.date = "03-05-26";
    h.time = "09:07";
    std::int16_t number = 0;
    EXPECT_TRUE(AppendHudsonMessage(base, clock, board, h, text, &number));
    return number;
  }
  // StartArea comes first so that the area counters, which the tests read after the scan, cover
  // this scan alone.
  void Scan(int board, std::uint8_t selection) {
    scan.counters.StartArea();
    ScanHudsonArea(scan, base, lastRead, board, selection);
  }

  testing::TempDir dir;
  FakeClock clock;
  Toolkit tk;
  HudsonBase base;
  DoorUser user;
  CapturedPacket packet;
  PackingScan scan;
  std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
  HudsonLastRead lastRead{};
  int spins = 0;
};

TEST_F(HudsonScanTest, SelectsConvertsAndWritesTheBoardsNewMessages) {
  Post(3, "All", "Bob", 0, "Line one\rLine two\r");
  Post(4, "Carla Caller", "Bob");  // other board
  const auto personal = Post(3, "Carla Caller", "Dan", kHudsonPrivate);
  Post(3, "Eve", "Dan", kHudsonPrivate);  // private between others
  Post(3, "All", "Bob", kHudsonDeleted);  // deleted
  const auto last = Post(3, "Carla Caller", "Bob", kHudsonReceived, "Again\r");

  Scan(3, 0x01);  // general
  const auto messages = packet.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].Field(21, 25), "ALL");
  EXPECT_EQ(messages[0].Field(46, 25), "BOB");
  EXPECT_EQ(messages[0].Field(8, 8), "03-05-26");
  EXPECT_EQ(messages[0].Field(16, 5), "09:07");
  EXPECT_EQ(messages[0].text, "Line one\xE3Line two\xE3\xE3");
  EXPECT_EQ(messages[0].header[123], 3);  // conference
  EXPECT_EQ(messages[0].header[125], 1);  // logical number
  EXPECT_EQ(messages[1].header[0], '*');
  EXPECT_EQ(messages[1].Field(1, 7), std::to_string(personal));
  EXPECT_EQ(messages[2].header[0], '-');
  // Logical numbers count packed messages: this is the board's fourth new message but the third
  // packed, as the private one to Eve was left out.
  EXPECT_EQ(messages[2].header[125], 3);

  EXPECT_EQ(scan.counters.area.newCount, 4);  // the deleted one is not offered
  EXPECT_EQ(scan.counters.area.packed, 3);
  EXPECT_EQ(scan.counters.area.personal, 2);
  // The spin callback runs for each new message that is not deleted, before selection, so the one
  // to Eve counts too.
  EXPECT_EQ(spins, 4);
  EXPECT_EQ(lastRead[3], last);
  EXPECT_TRUE(scan.packedAreas.Test(3));
  EXPECT_FALSE(scan.packedAreas.Test(4));
  ASSERT_EQ(scan.received.size(), 2u);
  EXPECT_EQ(scan.received[0].area, 0);
  // The high part is the record's position in the whole index, counted from 0 and including other
  // boards: board 4's message is record 1, so this one is record 2. The low part is the message
  // number.
  EXPECT_EQ(scan.received[0].position, 2u * 65536 + static_cast<std::uint16_t>(personal));
  // Three packed messages at 5 bytes each; two of them are to the caller, which gives 10 bytes in
  // the personal index.
  EXPECT_EQ(packet.indexes["003.NDX"].size(), 15u);
  EXPECT_EQ(packet.indexes["PERSONAL.NDX"].size(), 10u);

  // Nothing is new any more.
  packet.bytes.clear();
  Scan(3, 0x01);
  EXPECT_TRUE(packet.bytes.empty());
  EXPECT_EQ(scan.counters.area.newCount, 0);
}

TEST_F(HudsonScanTest, LimitStopsThePointerButTheScanReadsOn) {
  std::vector<std::int16_t> numbers;
  for (int i = 0; i < 5; ++i) numbers.push_back(Post(1, "All", "Bob"));
  scan.caller.conferenceLimit = 2;
  Scan(1, 0x04);
  EXPECT_EQ(packet.Messages().size(), 2u);
  EXPECT_EQ(scan.counters.area.newCount, 5);
  EXPECT_EQ(spins, 5);
  // The pointer moves before a message is selected, and only while under the limits. It passes the
  // first two; at the third, two are already packed, so it stays, while the later messages are
  // still counted as new.
  EXPECT_EQ(lastRead[1], numbers[1]);  // the unpacked messages stay new

  user.ignoreLimits = true;
  // Set back by hand so that the first two messages are new again for the second scan.
  lastRead[1] = 0;
  packet.bytes.clear();
  Scan(1, 0x04);
  EXPECT_EQ(packet.Messages().size(), 5u);
  EXPECT_EQ(lastRead[1], numbers[4]);

  // A last-read value of 32768 or more passes everything over.
  lastRead[1] = 40000;
  // Message numbers are handed out as int16_t and end at 32767, so none is above 40000 when the
  // two are compared as int.
  packet.bytes.clear();
  Scan(1, 0x04);
  EXPECT_TRUE(packet.bytes.empty());
}

TEST_F(HudsonScanTest, NetworkMarkers) {
  MsgHdrRecord own;
  own.receiver = "All";
  own.sender = "Carla Caller";
  own.subject = "Mine";
  own.hasNetworkMarker = true;
  // Equal to the userSerial set in the fixture, which marks the message as the caller's own.
  own.networkSerial = 7;
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 2, own, "x\r"));
  MsgHdrRecord other = own;
  other.sender = "Dan";
  other.networkSerial = 9;
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 2, other, "x\r"));
  Post(2, "Eve", "Dan", kHudsonPrivate);  // no marker: somebody else's network message

  // With the network feed bit set, a message without a marker gets the foreign id 65000. That is
  // neither 0 nor the caller's 7, so it skips the normal selection and is packed although it is
  // private to Eve.
  Scan(2, 0x40 | 0x02);
  const auto messages = packet.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Field(46, 25), "DAN");
  EXPECT_EQ(messages[1].Field(21, 25), "EVE");
  EXPECT_EQ(scan.counters.area.newCount, 2);  // the caller's own message is not new
}

TEST_F(HudsonScanTest, NetmailSubjectAndTextLimits) {
  MsgHdrRecord h;
  h.receiver = "Carla Caller";
  h.sender = "Dan";
  h.subject = "Meeting";
  h.attribute = kHudsonNetmail;
  h.origZone = 2;
  h.origNet = 250;
  h.origNode = 10;
  ASSERT_TRUE(AppendHudsonMessage(base, clock, 5, h,
                                  "\x01"
                                  "FMPT 3\r\x01TOPT 4\rBody\r"));
  // 200 blocks of text: only the first 150 are packed.
  const std::string big(200 * 255, 'x');
  Post(5, "Carla Caller", "Dan", 0, big);

  Scan(5, 0x02);
  const auto messages = packet.Messages();
  ASSERT_EQ(messages.size(), 2u);
  // For netmail the subject field carries the sender's address, with the point taken from the FMPT
  // line, and the real subject becomes the first line of the text. The point has to be read before
  // the conversion, which drops the control lines.
  EXPECT_EQ(messages[0].Field(71, 25), "@2:250/10.3");
  EXPECT_EQ(messages[0].text,
            "Subject: Meeting\xE3"
            "Body\xE3\xE3");
  // 38250 characters without spaces are one line; the end marker follows.
  EXPECT_EQ(messages[1].text.size(), 150u * 255 + 1);
}

TEST(FmptPoint, DigitsOfTheControlLineOnly) {
  auto buffer = ReserveTextBuffer();
  // The buffer is not cleared between calls, so characters of an earlier text remain beyond the
  // given length. After "FMPT 12", the shorter "fmpt 5" leaves the old 2 right behind the 5;
  // reading past the length would give 52.
  auto point = [&](const std::string& text) {
    std::copy(text.begin(), text.end(), buffer->data());
    return FmptPoint(*buffer, text.size());
  };
  EXPECT_EQ(point("\x01"
                  "FMPT 12\r\x01TOPT 4\r"),
            12);
  EXPECT_EQ(point("\x01"
                  "fmpt 5"),
            5);
  // The CR stands where the first digit would be, so the search for digits ends with none found
  // and the result is 0.
  EXPECT_EQ(point("\x01"
                  "FMPT \r"),
            0);
  EXPECT_EQ(point("no point"), 0);
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

TEST_F(HudsonScanTest, DamagedBaseGivesFewerMessages) {
  for (int i = 0; i < 4; ++i) Post(1, "All", "Bob", 0, std::string(600, 'a' + i) + "\r");
  // The base is closed while its header file is rewritten and opened again afterwards, so the scan
  // works on the changed file.
  CloseHudsonBase(base);
  // The last header is cut short, and the text of the second lies beyond MSGTXT.BBS.
  std::string headers = testing::ReadFile(dir / "MSGHDR.BBS");
  // Headers are 187 bytes long, so the fourth keeps only 137. The scan counts whole headers in
  // what it read, finds three and skips the last message.
  headers.resize(headers.size() - 50);
  // The second header starts at byte 187. These two bytes make its first block 0xFFF0, or 65520,
  // far past the few blocks that four texts of 601 characters take.
  headers[187 + 8] = '\xF0';
  headers[187 + 9] = '\xFF';
  testing::WriteFile(dir / "MSGHDR.BBS", headers);
  ASSERT_TRUE(OpenHudsonFiles(tk, dir.path() + "/", base));
  Scan(1, 0x04);
  const auto messages = packet.Messages();
  ASSERT_EQ(messages.size(), 3u);       // the cut header is passed over
  EXPECT_EQ(messages[1].text, "\xE3");  // no text there: an empty message
  EXPECT_EQ(messages[2].text.substr(0, 3), "ccc");
}

// A caller with QWKE packets: the section of a Hudson message takes its date from the header
// and its network lines from the control lines of the text.
TEST_F(HudsonScanTest, HeadersSectionOfAHudsonMessage) {
  // Create is not called, so the sections stay in memory and can be read through text().
  HeadersDat headers(2026);
  headers.utcOffset = [](const LocalTime&) { return 0; };
  scan.headers = &headers;
  Post(3, "Carla Caller", "Bob Writer", 0,
       "\x01MSGID: 2:280/3 0000001f\r\x01REPLY: 2:280/1 00000002\rHello\r", "Re: Hello");
  Scan(3, 0x01);
  ASSERT_EQ(packet.Messages().size(), 1u);
  // The header holds only hours and minutes, so the seconds are 00, and year 26 becomes 2026
  // because the latest year allowed is 2026. Names keep the case of the base here, while the
  // packet's own header has them in capitals.
  EXPECT_EQ(headers.text(),
            "[80]\r\nUtf8 = false\r\nMessage-ID: 2:280/3 0000001f\r\n"
            "In-Reply-To: 2:280/1 00000002\r\nWhenWritten: 20260305090700+0000\r\n"
            "Sender: Bob Writer\r\nSubject: Re: Hello\r\nTo: Carla Caller\r\n"
            "X-FTN-MSGID: 2:280/3 0000001f\r\nX-FTN-REPLY: 2:280/1 00000002\r\n"
            "Conference: 3\r\n\r\n");
}

}  // namespace
}  // namespace kivo
