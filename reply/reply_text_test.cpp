// How a reply's text and fields reach the bases: where the reader's closing lines are cut, where
// a netmail text starts after its subject line, how long the names and subject of a QWKE reply
// stay in a JAM area, and a JAM base that has lost its last-read file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "reply/message_posting.h"
#include "reply/qwke_reply.h"
#include "reply/reply_board_fixture.h"
#include "reply/upload_flow.h"
#include "tests/testing/reply_packet.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

// "\n" stands for the QWK line end 0xE3, "\r" for a carriage return.
std::string Qwk(std::string text) {
  std::replace(text.begin(), text.end(), '\n', '\xE3');
  return text;
}

class ReplyTextTest : public testing::ReplyBoard {
 protected:
  void SetUp() override {
    ReplyBoard::SetUp();
    buffer = ReserveTextBuffer();
    ASSERT_TRUE(buffer);
    // A local JAM area beside the Hudson General: both end with the same trailer.
    jamLocal = areas[2];
    jamLocal.areaType = kAreaLocal;
    jamLocal.areaAttribute = kAreaJam;
    jamLocal.jamBase = dir / "jam/local";
  }
  // Puts the text into the buffer, blank-padded to whole blocks, and posts it.
  bool Post(const AreaRecord& area, ReplyMessage r, const std::string& text) {
    std::fill_n(buffer->data(), kTextBufferSize, std::uint8_t{0});
    std::memcpy(buffer->data(), text.data(), text.size());
    r.blockCount = (text.size() + 127) / 128;
    std::fill(buffer->data() + text.size(), buffer->data() + r.blockCount * 128, std::uint8_t{' '});
    r.attributes = ComputeReplyAttributes(area, false, ' ');
    return PostMessage(door, *buffer, area, r);
  }
  ReplyMessage Reply(int area, const std::string& subject = "Hello") {
    ReplyMessage r;
    r.area = area;
    r.receiver = "All";
    r.sender = "John Caller";
    r.subject = subject;
    return r;
  }
  std::string LastHudsonText() { return Hudson(HudsonCount() - 1).text; }

  std::unique_ptr<TextBuffer> buffer;
  AreaRecord jamLocal;
};

// The reader's tear line is cut at its leading line end, which is the last byte kept: what
// stands before it stays, and only a line that ends before the text's last byte is found.
TEST_F(ReplyTextTest, TheTearLineIsCutAtItsLineEnd) {
  const std::string exact = std::string(123, 'A') + "\n---\n";  // 128 bytes, no padding
  struct Case {
    const char* what;
    std::string text, stored;
  } cases[] = {
      {"the empty line before the tear line stays", "Hello\n\n--- Reader 1.0\n",
       "Hello\r\r\r___ Kivo 1.60\r"},
      {"blanks before the tear line stay", "Hello  \n---\n", "Hello  \r\r___ Kivo 1.60\r"},
      {"a tear line ending in the text's last byte is not found", exact,
       std::string(123, 'A') + "\r---\r\r___ Kivo 1.60\r"},
      {"a carriage return in the first byte is a line end too", "\r--- Reader\r",
       "\r\r___ Kivo 1.60\r"},
  };
  int jamNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Post(areas[0], Reply(1), Qwk(c.text)));
    EXPECT_EQ(LastHudsonText(), "\x01PID: KIVO 1.6\r" + c.stored);
    ASSERT_TRUE(Post(jamLocal, Reply(3), Qwk(c.text)));
    EXPECT_EQ(Jam(jamLocal.jamBase, static_cast<std::uint32_t>(++jamNumber)).text, c.stored);
  }
}

// The byte after a netmail text's "Subj:" line is passed over only when it ends an empty line.
TEST_F(ReplyTextTest, NetmailTextStartsAfterTheSubjectLine) {
  struct Case {
    const char* what;
    std::string text, stored;
  } cases[] = {
      {"an empty line after it", "Subj: Meeting\n\nSee you.\n", "See you.\r\r___ Kivo 1.60\r"},
      {"the body right after it", "Subj: Meeting\nSee you.\n", "See you.\r\r___ Kivo 1.60\r"},
      {"ended by carriage returns", "Subj: Meeting\n\rSee you.\r", "See you.\r\r___ Kivo 1.60\r"},
  };
  int jamNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Post(areas[1], Reply(2, "@2:250/10"), Qwk(c.text)));
    const Stored hudson = Hudson(HudsonCount() - 1);
    EXPECT_EQ(hudson.header.subject, "Meeting");
    EXPECT_EQ(hudson.text,
              "\x01"
              "FMPT 5\r\n\x01PID: KIVO 1.6\r" +
                  c.stored);
    ASSERT_TRUE(Post(areas[3], Reply(4, "@2:250/10"), Qwk(c.text)));
    const StoredJam jam = Jam(areas[3].jamBase, static_cast<std::uint32_t>(++jamNumber));
    EXPECT_EQ(jam.text, c.stored);
  }
}

// Names and subject that came from outside the QWK header keep the board's widths in JAM.
TEST_F(ReplyTextTest, ExtendedFieldsKeepTheirLengthInJam) {
  const std::string subject(72, 's');
  const std::string name(35, 'n');
  auto fields = [&](std::uint32_t n) {
    std::vector<std::string> values;
    for (const auto& [id, text] : Jam(jamLocal.jamBase, n).subfields) {
      if (id == jamsub::kSenderName || id == jamsub::kReceiverName || id == jamsub::kSubject)
        values.push_back(text);
    }
    return values;
  };
  ReplyMessage r = Reply(3, subject + "beyond");
  r.receiver = name + "x";
  r.sender = name + "y";
  ASSERT_TRUE(Post(jamLocal, r, "Plain"));
  const std::string cut39(39, 's');
  EXPECT_EQ(fields(1), (std::vector<std::string>{name + "y", name + "x", cut39}));
  r.extendedFields = true;
  ASSERT_TRUE(Post(jamLocal, r, "Extended"));
  EXPECT_EQ(fields(2), (std::vector<std::string>{name, name, subject}));

  // A reply whose QWKE lines gave the values is marked so, one without them is not.
  ReplyHeader header;
  std::string text = Qwk("Subject: " + subject + "\nBody\n");
  TakeQwkeKludges(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), header);
  EXPECT_TRUE(header.extendedFields);
  ReplyHeader plain;
  text = Qwk("Body\n");
  TakeQwkeKludges(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), plain);
  EXPECT_FALSE(plain.extendedFields);

  // The whole way, from the reply packet to the base.
  ASSERT_TRUE(MakeDirectory(dir / "work"));
  testing::ScopedCwd cwd(dir / "work");
  testing::TestReply qwke;
  qwke.conference = 3;
  qwke.subject = subject.substr(0, 25);
  qwke.text = "Subject: " + subject + "\n\nThe text.\n";
  WriteFile(dir / "work/TESTBBS.MSG", testing::ReplyMessageFile("TESTBBS", {qwke}));
  line.Type("  ");
  EXPECT_EQ(Run([&] { ProcessReplyPacket(door); }), -1);
  const StoredJam posted = Jam(areas[2].jamBase, 1);
  ASSERT_EQ(posted.subfields.size(), 4u);
  EXPECT_EQ(posted.subfields[2].second, subject);
}

// A base whose last-read file went missing takes the post and gets the file back, empty; the
// other three files only grow by the new message.
TEST_F(ReplyTextTest, AJamBaseWithoutItsLastReadFileTakesThePost) {
  ASSERT_TRUE(Post(jamLocal, Reply(3), "First"));
  const std::string base = jamLocal.jamBase;
  const std::string before[3] = {ReadFile(base + ".jhr"), ReadFile(base + ".jdt"),
                                 ReadFile(base + ".jdx")};
  std::filesystem::remove(base + ".jlr");
  ASSERT_TRUE(Post(jamLocal, Reply(3), "Second"));
  ASSERT_TRUE(Exists(base + ".jlr"));
  EXPECT_EQ(ReadFile(base + ".jlr"), "");
  const std::string after[3] = {ReadFile(base + ".jhr"), ReadFile(base + ".jdt"),
                                ReadFile(base + ".jdx")};
  // The base header (its counters) changes; every byte of the first message stays.
  EXPECT_EQ(after[0].substr(kJamBaseHeaderSize, before[0].size() - kJamBaseHeaderSize),
            before[0].substr(kJamBaseHeaderSize));
  EXPECT_EQ(after[1].substr(0, before[1].size()), before[1]);
  EXPECT_EQ(after[2].substr(0, before[2].size()), before[2]);
  EXPECT_EQ(Jam(base, 1).text.substr(0, 5), "First");
  EXPECT_EQ(Jam(base, 2).text.substr(0, 6), "Second");
}

}  // namespace
}  // namespace kivo
