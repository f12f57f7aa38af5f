/*
 * Checks the log lines and their filter by comparing a temporary log file, byte for byte, with the
 * expected text. A fake clock fixes the time in the headers, so the expected lines can be spelled
 * out.
 */
#include "toolkit/activity_log.h"

#include <gtest/gtest.h>

#include "tests/testing/temp_dir.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(LogLine, ShortAndLongHeaders) {
  TempDir dir;
  FakeClock clock({1994, 3, 5, 9, 7, 2});
  Toolkit tk(clock);
  tk.log.path = dir / "QWKERROR.LOG";
  LogLine(tk, 'C', "<!> Fatal error loading startup files");
  tk.log.longStyle = true;
  tk.call.node = 1;
  LogLine(tk, 'c', "Kivomail (John Doe)");
  EXPECT_EQ(ReadFile(tk.log.path),
            "> 09:07:02  <!> Fatal error loading startup files\r\n"
            "> 05-Mar 09:07:02 QD01 Kivomail (John Doe)\r\n");
  // Long style is still on here. December is the last entry of the month table, at offset (12 - 1)
  // * 3 = 33.
  clock.Set({1994, 12, 31, 23, 59, 59});
  tk.call.node = 12;
  EXPECT_EQ(LogHeader(tk), "> 31-Dec 23:59:59 QD12");
}

TEST(LogLine, LevelFilter) {
  struct Case {
    char configured;
    const char* written;  // which of C, R, E get through
  } cases[] = {{0, "C"}, {'R', "CR"}, {'E', "CRE"}, {'e', "C"}, {'r', "C"}, {'C', "C"}};
  for (const auto& c : cases) {
    // A new directory for each case keeps lines logged under one setting out of the next
    // comparison.
    TempDir dir;
    FakeClock clock;
    Toolkit tk(clock);
    tk.log.path = dir / "KIVO.LOG";
    tk.log.level = c.configured;
    for (char level : {'C', 'R', 'E', 'r', 'e'}) LogLine(tk, level, std::string(1, level));
    std::string expected;
    for (char level : {'C', 'R', 'E', 'r', 'e'}) {
      // Clearing bit 0x20 upper-cases an ASCII letter, 'r' (0x72) to 'R' (0x52).
      char upper = static_cast<char>(level & ~0x20);
      if (std::string(c.written).find(upper) != std::string::npos) {
        expected += "> 00:00:00  " + std::string(1, level) + "\r\n";
      }
    }
    EXPECT_EQ(ReadFile(tk.log.path), expected) << "log level " << c.configured;
  }
}

}  // namespace
}  // namespace kivo
