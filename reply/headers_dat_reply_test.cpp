#include "reply/headers_dat_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reply/reply_board_fixture.h"

namespace kivo {
namespace {

TEST(HeadersDatReplyTest, LinesAndSectionNames) {
  const struct {
    const char* line;
    bool ok;
    const char* key;
    const char* value;
  } lines[] = {
      {"Subject: A long subject", true, "Subject", "A long subject"},
      {"Utf8 = true", true, "Utf8", "true"},
      {"  To=Bob: the builder  ", true, "To", "Bob: the builder"},  // the first of : and =
      {"Sender:  ", true, "Sender", ""},
      {":no key", false, "", ""},
      {"no separator", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : lines) {
    std::string_view key, value;
    EXPECT_EQ(SplitHeadersLine(c.line, key, value), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(key, c.key) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
  const struct {
    const char* line;
    bool ok;
    std::uint64_t offset;
  } names[] = {
      {"[80]", true, 0x80},
      {"[1A80]", true, 0x1a80},
      {" [fff] ", true, 0xfff},
      {"[0x80]", false, 0},
      {"[8 0]", false, 0},
      {"[]", false, 0},
      {"[80", false, 0},
      {"80]", false, 0},
      {"[vote:abc]", false, 0},
      {"[1000000000000000]", false, 0},  // more digits than any offset needs
  };
  for (const auto& c : names) {
    std::uint64_t offset = 0;
    EXPECT_EQ(SectionOffset(c.line, offset), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(offset, c.offset) << c.line;
    }
  }
}

// A file as the readers of the field write it: sections in any order, LF and CR LF, keys with
// ":" and "=", keys this board does not know, a key without a value, a line that is too long.
TEST(HeadersDatReplyTest, EachReplyGetsItsOwnSection) {
  const std::string file =
      "[100]\r\n"
      "Utf8 = true\r\n"
      "Subject: The second reply's subject, longer than the header's\r\n"
      "Recipient: Someone Else\r\n"
      "To: Mary Reader-Longname\r\n"
      "Sender: John Q. Caller\r\n"
      "Conference: 3\r\n"
      "Editor: SomeEditor\r\n"
      "\r\n"
      "[80]\n"
      "Recipient: Sam Sysop Of The Board\n"
      "subject=lower-case key, equals sign\n"
      "To:\n"
      "Subject: a second Subject line is not taken\n"
      "Utf8: maybe\n"
      "Conference: ABC\n"
      "X-Long: " +
      std::string(2000, 'x') +
      "\n"
      "[80]\n"
      "Subject: a second section of the same name is not taken\n"
      "[180]\r\n"
      "Subject: " +
      std::string(991, 's') + "\r\nTo: " + std::string(997, 't') + "\n";
  MemoryHeadersSource source(file);
  ReplyHeadersDat headers;
  ASSERT_EQ(headers.Index(source, 128 * 4), "");
  EXPECT_EQ(headers.sections(), 3u);  // 80, 100 and 180

  HeadersFields f;
  ASSERT_TRUE(headers.Find(0x100, f));
  EXPECT_EQ(f.subject, "The second reply's subject, longer than the header's");
  EXPECT_EQ(f.to, "Mary Reader-Longname");  // To beats Recipient
  EXPECT_EQ(f.sender, "John Q. Caller");
  EXPECT_EQ(f.utf8, true);
  EXPECT_EQ(f.conference, 3);

  ASSERT_TRUE(headers.Find(0x80, f));
  EXPECT_EQ(f.subject, "lower-case key, equals sign");
  EXPECT_EQ(f.to, "Sam Sysop Of The Board");
  EXPECT_EQ(f.sender, "");
  EXPECT_FALSE(f.utf8);
  EXPECT_FALSE(f.conference);

  ASSERT_TRUE(headers.Find(0x180, f));
  EXPECT_EQ(f.subject, std::string(991, 's'));  // a line of 1,000 bytes is taken
  EXPECT_EQ(f.to, "");                          // one of 1,001 is not

  EXPECT_FALSE(headers.Find(0x140, f));  // no section
  EXPECT_EQ(f.subject, "");
  EXPECT_EQ(headers.found(), 3u);
}

// A source of any size whose bytes are one text repeated.
class RepeatedSource : public HeadersSource {
 public:
  RepeatedSource(std::string unit, std::uint64_t size) : unit_(std::move(unit)), size_(size) {}
  std::uint64_t Size() override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) override {
    std::size_t n = 0;
    for (; n < size && offset + n < size_; ++n) {
      out[n] = static_cast<std::uint8_t>(unit_[(offset + n) % unit_.size()]);
    }
    reads_ += n;
    return n;
  }
  std::uint64_t reads_ = 0;

 private:
  std::string unit_;
  std::uint64_t size_;
};

TEST(HeadersDatReplyTest, BadFilesAreIgnoredOrBounded) {
  ReplyHeadersDat headers;
  HeadersFields f;
  // Gigabytes: ignored without reading them.
  RepeatedSource huge("[80]\nSubject: x\n", 3ull << 30);
  EXPECT_EQ(headers.Index(huge, 1 << 20), "larger than 67108864 bytes");
  EXPECT_EQ(huge.reads_, 0u);
  EXPECT_FALSE(headers.usable());
  EXPECT_FALSE(headers.Find(0x80, f));

  // Binary garbage.
  std::string garbage = "[80]\nSubject: x\n";
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>(i * 7 % 256);
  MemoryHeadersSource binary(garbage);
  EXPECT_EQ(headers.Index(binary, 1 << 20), "not a text file (a zero byte at 16)");

  // A million sections of a .MSG of ten replies: only names the .MSG can have are kept.
  std::string many;
  for (int i = 1; i <= 1000000; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "[%x]\nTo: N\n", i * 64);
    many += name;
  }
  MemoryHeadersSource million(many);
  EXPECT_EQ(headers.Index(million, 128 * 11), "");
  EXPECT_EQ(headers.sections(), 10u);
  for (std::uint64_t offset = 128; offset < 128 * 11; offset += 128) {
    EXPECT_TRUE(headers.Find(offset, f));
    EXPECT_EQ(f.to, "N");
  }
  // One name again and again: one entry, the first section's.
  std::string repeated = "[80]\nTo: First\n";
  for (int i = 0; i < 100000; ++i) repeated += "[80]\nTo: Later\n";
  MemoryHeadersSource again(repeated);
  EXPECT_EQ(headers.Index(again, 128 * 11), "");
  EXPECT_EQ(headers.sections(), 1u);
  EXPECT_TRUE(headers.Find(128, f));
  EXPECT_EQ(f.to, "First");

  // Names that are not hex, keys without values, a section before any name.
  MemoryHeadersSource odd("Subject: before any section\n[zz]\nSubject: x\n[80]\nSubject\nTo:\n=\n");
  EXPECT_EQ(headers.Index(odd, 128 * 2), "");
  ASSERT_TRUE(headers.Find(0x80, f));
  EXPECT_EQ(f.subject, "");
  EXPECT_EQ(f.to, "");
}

class PrepareReplyTest : public testing::ReplyBoard {
 protected:
  ReplyHeader Header() {
    ReplyHeader h;
    h.conference = 3;
    h.to = "MARY READER";
    h.from = "JOHN CALLER";
    h.subject = "A subject cut at twenty-";
    return h;
  }
  // The text in 128-byte blocks, zero-filled; after PrepareReply, up to its first zero byte.
  bool Prepare(const HeadersFields* section, ReplyHeader& h, std::string& body) {
    std::string blocks = body;
    blocks.resize((body.size() / 128 + 1) * 128, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(blocks.data());
    line.TakeSent();
    const bool ok = PrepareReply(door, section, h, bytes, blocks.size());
    body = blocks.substr(0, blocks.find('\0'));
    return ok;
  }
};

TEST_F(PrepareReplyTest, SectionValuesInCodePage437AndCut) {
  HeadersFields section;
  section.subject =
      "Gr\xC3\xBC\xC3\x9F"
      "e " +
      std::string(80, 's');
  section.to = "Mary Reader";
  section.sender = "J\xC3\xB6rg Caller with a name longer than the thirty-five";
  section.conference = 3;
  ReplyHeader h = Header();
  std::string text = "Sch\xC3\xB6n\xE3\xE2\x95\x94\xE2\x95\x90\xE3";
  ASSERT_TRUE(Prepare(&section, h, text));
  EXPECT_EQ(h.subject, ("Gr\x81\xE1"
                        "e " +
                        std::string(80, 's'))
                           .substr(0, 72));
  EXPECT_EQ(h.to, "Mary Reader");
  EXPECT_EQ(h.from,
            std::string("J\x94rg Caller with a name longer than the thirty-five").substr(0, 35));
  EXPECT_EQ(text, "Sch\x94n\xE3\xC9\xCD\xE3");
  EXPECT_TRUE(h.extendedFields);  // kept up to the board's widths, in JAM areas too

  // The QWKE lines of the text have the last word; a code page 437 text stays as it is.
  section.utf8 = false;
  h = Header();
  text =
      "Subject: From the QWKE line\xE3\xE3Gr\xC3\xBC\xC3\x9F"
      "e\xE3";
  ASSERT_TRUE(Prepare(&section, h, text));
  EXPECT_EQ(h.subject, "From the QWKE line");
  EXPECT_EQ(h.from.substr(0, 3), "J\xC3\xB6");
  EXPECT_EQ(text,
            "Gr\xC3\xBC\xC3\x9F"
            "e\xE3");

  // No section: the header's own fields, in code page 437 when they are UTF-8.
  h = Header();
  h.subject = "Caf\xC3\xA9";
  text = "Text\xE3";
  ASSERT_TRUE(Prepare(nullptr, h, text));
  EXPECT_EQ(h.subject, "Caf\x82");
  EXPECT_EQ(h.to, "MARY READER");
  EXPECT_FALSE(h.extendedFields);
  EXPECT_EQ(line.TakeSent(), "");
}

TEST_F(PrepareReplyTest, AnotherConferenceIsRefused) {
  HeadersFields section;
  section.conference = 5;
  ReplyHeader h = Header();
  std::string text = "Text\xE3";
  EXPECT_FALSE(Prepare(&section, h, text));
  EXPECT_NE(testing::Plain(line.TakeSent()).find("   3  Another conference in HEADERS.DAT"),
            std::string::npos);
  EXPECT_NE(Log().find("Post denied! HEADERS.DAT names conference 5 for a reply to #3"),
            std::string::npos)
      << Log();
  // The same conference, or mail in conference 0 (whatever the section says), goes on.
  section.conference = 3;
  h = Header();
  EXPECT_TRUE(Prepare(&section, h, text));
  section.conference = 7;
  h = Header();
  h.conference = 0;
  EXPECT_TRUE(Prepare(&section, h, text));
}

}  // namespace
}  // namespace kivo
