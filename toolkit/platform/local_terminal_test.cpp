#include "toolkit/platform/local_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace kivo {
namespace {

class LocalTerminalTest : public ::testing::Test {
 protected:
  LocalTerminalTest() { fd = open("/dev/null", O_WRONLY); }
  ~LocalTerminalTest() override { close(fd); }
  int fd;
  LocalScreen screen;
};

TEST_F(LocalTerminalTest, PaintsOnlyWhatChanged) {
  LocalTerminal term(screen, fd, nullptr, false);
  std::string first = term.RenderChanges();
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(term.RenderChanges(), "");  // nothing changed

  screen.PutCell(3, 10, 0xB3, 0x1E);
  std::string one = term.RenderChanges();
  EXPECT_NE(one.find("\x1b[3;10H"), std::string::npos);
  EXPECT_NE(one.find("\x1b[0;93;44m\xe2\x94\x82"), std::string::npos);  // yellow on blue, the bar
  EXPECT_LT(one.size(), 60u);

  screen.PutCell(3, 10, 0xB3, 0x1E);  // the same cell again
  EXPECT_EQ(term.RenderChanges().find("\xe2\x94\x82"), std::string::npos);
}

TEST_F(LocalTerminalTest, InvalidateRepaintsEveryCellOnce) {
  LocalTerminal term(screen, fd, nullptr, false);
  screen.PutCell(2, 5, 'x', 0x07);
  term.RenderChanges();
  term.Invalidate();  // a child wrote on the terminal; the screen itself did not change
  std::string all = term.RenderChanges();
  EXPECT_EQ(all.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(all.find("\x1b[1;1H"), std::string::npos);
  EXPECT_NE(all.find('x'), std::string::npos);
  EXPECT_GE(all.size(), 2000u);  // all 2000 cells, not only the changed ones
  EXPECT_EQ(term.RenderChanges(), "");
}

TEST_F(LocalTerminalTest, CallerBytesNeverReachTheTerminalAsControls) {
  LocalTerminal term(screen, fd, nullptr, false);
  term.RenderChanges();
  screen.Write(
      "\x1b]0;owned\x07\x1b[2J\x9b"
      "31m\x0e");
  std::string out = term.RenderChanges();
  // Every ESC in the output starts one of the painter's own sequences.
  for (std::size_t i = out.find('\x1b'); i != std::string::npos; i = out.find('\x1b', i + 1)) {
    ASSERT_LT(i + 1, out.size());
    EXPECT_EQ(out[i + 1], '[') << i;
    std::size_t end = out.find_first_of("HmJhl", i + 2);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(out.substr(i + 2, end - i - 2).find_first_not_of("0123456789;?"), std::string::npos);
  }
  EXPECT_NE(out.find("\xe2\x86\x90]0;owned"), std::string::npos);  // ESC shown as its glyph
  EXPECT_EQ(out.find('\x0e'), std::string::npos);
  // A BEL written locally is the console's beep, nothing more.
  EXPECT_EQ(screen.bells(), 1u);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
}

TEST(Cp437Test, ConvertsBothWays) {
  EXPECT_STREQ(Cp437ToUtf8('A'), "A");
  EXPECT_STREQ(Cp437ToUtf8(0), " ");
  EXPECT_STREQ(Cp437ToUtf8(0x1B), "\xe2\x86\x90");
  EXPECT_STREQ(Cp437ToUtf8(0x82), "\xc3\xa9");
  EXPECT_STREQ(Cp437ToUtf8(0xDB), "\xe2\x96\x88");
  EXPECT_STREQ(Cp437ToUtf8(0xFF), "\xc2\xa0");
  for (int ch = 0x20; ch < 0x100; ++ch) {
    if (ch == 0x7F) continue;
    const char* u = Cp437ToUtf8(static_cast<std::uint8_t>(ch));
    // Decode the UTF-8 and map it back.
    auto b = static_cast<unsigned char>(u[0]);
    std::uint32_t cp = b;
    if (b >= 0xE0) {
      cp = ((b & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
    } else if (b >= 0xC0) {
      cp = ((b & 0x1F) << 6) | (u[1] & 0x3F);
    }
    EXPECT_EQ(UnicodeToCp437(cp), ch) << ch;
  }
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);
}

}  // namespace
}  // namespace kivo
