/*
 * Checks the text helpers on small literal texts: searching and inserting in the buffer,
 * formatting and parsing addresses, and extracting a "Subj" line. The buffer tests start from a
 * zeroed buffer filled through Put, and the two case tables also verify that a failed parse leaves
 * its output argument unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "msgbase/net_address.h"
#include "msgbase/subject_line.h"
#include "msgbase/text_buffer.h"

namespace kivo {
namespace {

// Copies no terminator; the bytes behind the text keep what the buffer held.
void Put(TextBuffer& b, std::string_view text) {
  std::memcpy(b.data(), text.data(), text.size());
}

TEST(FindInText, IgnoresCaseOfLettersOnly) {
  auto b = ReserveTextBuffer();
  ASSERT_TRUE(b);
  Put(*b,
      "xxABCyyAbczzabc\x01"
      "fmpt 5");
  EXPECT_EQ(FindInText(*b, "abc", 15), 2);
  // The match at 2 ends at byte 5, so a length of 4 excludes it and 5, tested next, just admits
  // it.
  EXPECT_EQ(FindInText(*b, "ABC", 4), -1);
  EXPECT_EQ(FindInText(*b, "abc", 5), 2);
  EXPECT_EQ(FindInText(*b, "zzabc", 15), 10);
  // The literal is split because "\x01F" would be read as one longer hexadecimal escape.
  EXPECT_EQ(FindInText(*b,
                       "\x01"
                       "FMPT",
                       30),
            15);
  EXPECT_EQ(FindInText(*b, "abcd", 3), -1);
  EXPECT_EQ(FindLastInText(*b, "abc", 15), 12);
  // The occurrence at 12 needs 15 bytes, so with 14 the one at 7 is the last.
  EXPECT_EQ(FindLastInText(*b, "abc", 14), 7);
  EXPECT_EQ(FindLastInText(*b, "abc", 2), -1);
  // The whole buffer can be searched, never beyond it.
  (*b)[kTextBufferSize - 2] = 'q';
  (*b)[kTextBufferSize - 1] = 'r';
  EXPECT_EQ(FindInText(*b, "QR", kTextBufferSize + 100), int(kTextBufferSize - 2));
}

TEST(InsertText, MovesTheTextUp) {
  auto b = ReserveTextBuffer();
  std::string old(100, '.');
  old[0] = 'A';
  Put(*b, old);
  // The inserted line is 11 bytes long: 100 + 11 = 111.
  EXPECT_EQ(InsertText(*b, 1, 100, "Subject: X\xE3"), 111u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data()), 12),
            "Subject: X\xE3"
            "A");
  // Position 112 is one past the text's end, so this appends.
  EXPECT_EQ(InsertText(*b, 112, 111, "end"), 114u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data()) + 111, 3), "end");
  // A full buffer loses its last bytes rather than overflowing.
  std::memset(b->data(), 'f', kTextBufferSize);
  // The three bytes pushed out at the end make room for "new", and the length stays at its
  // maximum.
  EXPECT_EQ(InsertText(*b, 1, kTextBufferSize, "new"), kTextBufferSize);
  EXPECT_EQ((*b)[0], 'n');
  EXPECT_EQ((*b)[3], 'f');
}

TEST(FormatAddress, PointOnlyWhenNotZero) {
  EXPECT_EQ(FormatAddress(2, 250, 10, 0), "2:250/10");
  EXPECT_EQ(FormatAddress(2, 250, 10, 1), "2:250/10.1");
  EXPECT_EQ(FormatAddress(0x102, 65535, 0, 65535), "2:65535/0.65535");
}

TEST(ParseNetmailAddress, Cases) {
  struct Case {
    std::string_view subject;
    bool ok;
    NetAddress address;
  } cases[] = {
      {"@2:250/10.1", true, {2, 250, 10, 1}},
      {"@2:250/10", true, {2, 250, 10, 0}},
      {"@2:250\\10 Hello there", true, {2, 250, 10, 0}},
      {"@$A:+250/010", true, {10, 250, 10, 0}},
      {"@2:250/ 10", false, {}},
      {"@2-250/10", false, {}},
      {"2:250/10", false, {}},
      {"@2:250", false, {}},
      {"@:250/10", false, {}},
      {"@2:250/10.", false, {}},
      {"@2:250/1x", false, {}},
      {"@256:1/1", false, {}},
      {"@2:65536/1", false, {}},
      {"@2:-1/1", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    // The nines make any write to the address visible when parsing fails.
    NetAddress a{9, 9, 9, 9};
    EXPECT_EQ(ParseNetmailAddress(c.subject, a), c.ok) << c.subject;
    NetAddress expected = c.ok ? c.address : NetAddress{9, 9, 9, 9};
    EXPECT_EQ(a, expected) << c.subject;
  }
}

TEST(SubjLineSubject, Cases) {
  struct Case {
    std::string_view text;
    int result;
    std::string_view subject;
  } cases[] = {
      {"subj:   Meeting\xE3\xE3Text", 16, "Meeting"},
      {"SUBJECT: Lunch\xE3", 15, "Lunch"},
      {"Subj:\xE3", 6, ""},
      {"Subj: a first line of forty characters..\xE3", -1, "old"},
      {"Subject  : Colon too late\xE3", -1, "old"},
      {"Sub: x\xE3", -1, "old"},
      {"Hello\xE3", -1, "old"},
  };
  // In the first case the 0xE3 sits at offset 15, giving 16. The forty-character line has it at
  // 40, outside the 30-byte window, and "Subject  :" has its colon at 9, past the first 8 bytes.
  for (const auto& c : cases) {
    auto b = ReserveTextBuffer();
    Put(*b, c.text);
    std::string subject = "old";
    EXPECT_EQ(SubjLineSubject(*b, subject), c.result) << c.text;
    EXPECT_EQ(subject, c.subject) << c.text;
  }
}

}  // namespace
}  // namespace kivo
