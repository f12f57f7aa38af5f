/*
 * Runs SendScreenFile on files written to a temporary folder and checks both of its outputs: the
 * bytes that reached the memory line and the cells of the local screen. The fixture joins line,
 * clock and toolkit, and Library builds the index the look-up reads. TakeSent is expected to
 * return just what was sent since the previous call.
 */
#include "toolkit/screen_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/temp_dir.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"

namespace kivo {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A library built by hand: entries (name, offset) and the bytes after the index.
std::string Library(const std::vector<std::pair<std::string, std::uint32_t>>& entries,
                    const std::string& body) {
  // Zero filler gives unused entries a name length of 0 and an offset of 0.
  std::string bytes(kScreenIndexSize, '\0');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    char* e = bytes.data() + i * kScreenIndexEntrySize;
    e[0] = static_cast<char>(entries[i].first.size());
    entries[i].first.copy(e + 1, entries[i].first.size());
    std::uint32_t off = entries[i].second;
    // The offset follows the length byte and 12 name bytes, lowest byte first: 850 (0x352) is
    // stored as 52 03 00 00.
    for (int b = 0; b < 4; ++b) e[13 + b] = static_cast<char>((off >> (8 * b)) & 0xFF);
  }
  return bytes + body;
}

class ScreenFileTest : public ::testing::Test {
 protected:
  ScreenFileTest() {
    tk.line = &line;
    tk.call.baud = 2400;
    tk.call.port = 0;
    tk.settings.lastMinute = 0;
    tk.console.freeMemoryKb = [] { return 400u; };
    tk.screen.SetWindow(1, 24);
  }
  // The clock comes first because tk and line are constructed from it.
  FakeClock clock{LocalTime{2026, 12, 20, 10, 0, 30, 0, 0}};
  Toolkit tk{clock};
  MemoryLine line{clock};
  TempDir dir;
};

TEST_F(ScreenFileTest, NamedEntryLastMatchWinsAndEndsAtNul) {
  const std::uint32_t base = kScreenIndexSize;
  std::string body =
      std::string("old\0", 4) + "\x1b[1;33mnew\x1b[0m\r\nline 2" + std::string(1, '\0') + "plain";
  // "old" and its NUL take 4 bytes, the second screen 22 plus its NUL, so "plain" starts at base +
  // 27.
  WriteFile(dir / "S.PAC",
            Library({{"-A.ANS", base}, {"-B.ASC", base + 4 + 23}, {"-A.ANS", base + 4}}, body));

  EXPECT_TRUE(SendScreenFile(tk, dir / "S.PAC", "-a.ans"));
  EXPECT_EQ(line.TakeSent(), "\x1b[1;33mnew\x1b[0m\r\nline 2");
  EXPECT_EQ(tk.screen.GetCell(1, 1), (Cell{'n', 0x0E}));
  EXPECT_EQ(tk.screen.RowText(2).substr(0, 7), "line 2 ");

  EXPECT_TRUE(SendScreenFile(tk, dir / "S.PAC", "-B.ASC"));
  EXPECT_EQ(line.TakeSent(), "plain");
}

TEST_F(ScreenFileTest, MissingEntriesAndDamagedLibrariesShowNothing) {
  const std::uint32_t base = kScreenIndexSize;
  WriteFile(dir / "S.PAC", Library({{"-A.ANS", base}, {"-Z.ANS", 0}}, "abc"));
  EXPECT_FALSE(SendScreenFile(tk, dir / "S.PAC", "-MAIN.ANS"));
  EXPECT_FALSE(SendScreenFile(tk, dir / "S.PAC", "-Z.ANS"));  // offset 0
  EXPECT_FALSE(SendScreenFile(tk, dir / "NONE.PAC", "-A.ANS"));
  EXPECT_EQ(line.TakeSent(), "");

  // An offset past the end shows an empty screen; a library shorter than its index and a name
  // longer than 12 characters are read without going outside the file.
  WriteFile(dir / "PAST.PAC", Library({{"-A.ANS", 99999}}, "abc"));
  EXPECT_TRUE(SendScreenFile(tk, dir / "PAST.PAC", "-A.ANS"));
  // 40 index bytes plus "tail" make two whole entries, and offset 40 points at the "tail" behind
  // them.
  std::string shortLib = Library({{"-A.ANS", 40}}, "").substr(0, 40) + "tail";
  WriteFile(dir / "SHORT.PAC", shortLib);
  EXPECT_TRUE(SendScreenFile(tk, dir / "SHORT.PAC", "-A.ANS"));
  EXPECT_EQ(line.TakeSent(), "tail");
  std::string index = Library({}, "");
  // The length 200 is cut to 12, so the name compared is twelve NULs.
  index[0] = static_cast<char>(200);
  EXPECT_EQ(FindScreenEntry(index, "-A.ANS"), 0u);
  EXPECT_EQ(FindScreenEntry(index.substr(0, 10), "-A.ANS"), 0u);
}

TEST_F(ScreenFileTest, StarShowsTheWholeFileUpToANul) {
  WriteFile(dir / "GOODBYE.ANS", std::string("\fbye\0hidden", 11));
  tk.screen.Write("old text");
  EXPECT_TRUE(SendScreenFile(tk, dir / "GOODBYE.ANS", "*"));
  EXPECT_EQ(line.TakeSent(), "\fbye");
  EXPECT_EQ(tk.screen.RowText(1).substr(0, 8), "bye     ");

  // A screen longer than one 1024-byte block, with a sequence across the block boundary.
  std::string big(1022, 'x');
  // The first block ends after ESC and "[", so the interpreter has to carry the unfinished
  // sequence into the next Feed.
  big += "\x1b[5;7H*";
  WriteFile(dir / "BIG.ANS", big);
  EXPECT_TRUE(SendScreenFile(tk, dir / "BIG.ANS", "*"));
  EXPECT_EQ(line.TakeSent(), big);
  EXPECT_EQ(tk.screen.GetCell(5, 7).ch, '*');
}

}  // namespace
}  // namespace kivo
