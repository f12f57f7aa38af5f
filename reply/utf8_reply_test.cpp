#include "reply/utf8_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kivo {
namespace {

std::string TextToCp437(std::string text, std::optional<bool> marked = std::nullopt) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(text.data());
  if (!TakesAsUtf8(bytes, text.size(), true, marked)) return text;
  text.resize(Utf8ToCp437(bytes, text.size(), true));
  return text;
}

TEST(Utf8ReplyTest, FieldsInCodePage437) {
  const struct {
    const char* field;
    const char* cp437;
  } cases[] = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\x81\xE1"
       "e"},                                                     // letters code page 437 holds
      {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xC9\xCD\xBB"},  // box drawing
      {"5 \xE2\x82\xAC", "5 ?"},                                 // no euro sign
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},                        // one "?" per character
      {"\xF0\x9F\x98\x80!", "?!"},                               // beyond the first plane
      {"\xE2\x98\xBA", "?"},  // the smiley of byte 1 is no control byte here
      {"\xCF\x80", "\xE3"},   // pi: a field has no line ends
      {"\xC2\xA0", "\xFF"},   // no-break space
      {"Plain ASCII", "Plain ASCII"},
      // Not UTF-8: code page 437 as it stands.
      {"Caf\x82", "Caf\x82"},
      {"\xC3\xA9\x82", "\xC3\xA9\x82"},          // valid, then a stray byte: all as it stands
      {"\xC0\x80", "\xC0\x80"},                  // a long form of NUL
      {"\xED\xA0\x80", "\xED\xA0\x80"},          // a surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // beyond U+10FFFF
      {"\xC3", "\xC3"},                          // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldToCp437(c.field, std::nullopt), c.cp437) << c.field;
  }
  // Marked as UTF-8 changes nothing for the rest; marked as not UTF-8 keeps the bytes.
  EXPECT_EQ(FieldToCp437("Gr\xC3\xBC\xC3\x9F"
                         "e",
                         true),
            "Gr\x81\xE1"
            "e");
  EXPECT_EQ(FieldToCp437("Caf\x82", true), "Caf\x82");
  EXPECT_EQ(FieldToCp437("Gr\xC3\xBC\xC3\x9F"
                         "e",
                         false),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
}

TEST(Utf8ReplyTest, TextKeepsItsLines) {
  // 0xE3 ends a line unless two continuation bytes follow it.
  EXPECT_EQ(TextToCp437("Caf\xC3\xA9\xE3\xE3Line \xE2\x94\x80\xE3"),
            "Caf\x82\xE3\xE3Line \xC4\xE3");
  // A Japanese character that begins with 0xE3 is a character, not a line end.
  EXPECT_EQ(TextToCp437("\xE3\x81\x82\xE3"
                        "a\xC3\xA4\xE3"),
            "?\xE3"
            "a\x84\xE3");
  // Pi would be a line end in the text: a "?" instead.
  EXPECT_EQ(TextToCp437("\xCF\x80 r\xC2\xB2\xE3"), "? r\xFD\xE3");
  // Code page 437 replies as today, whatever line ends they hold.
  EXPECT_EQ(TextToCp437("\x82t\x82\xE3\x9A\xE3"), "\x82t\x82\xE3\x9A\xE3");
  EXPECT_EQ(TextToCp437("Line\r\n\xC3\xBC\r\n"), "Line\r\n\x81\r\n");
  EXPECT_EQ(TextToCp437("\xC3\xBC\xE3", false), "\xC3\xBC\xE3");
  // Zero bytes behind the text (the rest of the buffer) change nothing.
  EXPECT_EQ(TextToCp437(std::string("\xC3\xBC\xE3\0\0", 5)), std::string("\x81\xE3\0\0", 4));
}

}  // namespace
}  // namespace kivo
