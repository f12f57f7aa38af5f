/*
 * Checks the reading of single colour lines, then of whole files written to a temporary directory.
 * The fixture sends the log there too, so the tests can tell a reported failure from a silent one.
 */
#include "door/colours.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testing/temp_dir.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// 300 keeps 300 - 256 = 44; the x of "12x" stands before any blank and spoils the number;
// 99999999999 passes the limit at its tenth digit and gives 0.
TEST(ColourLine, Values) {
  struct Case {
    const char* line;
    int colour;
  } cases[] = {
      {"12 bright red", 12},     {"7", 7}, {"300 wraps", 44}, {"12x", 0}, {"1 2", 1}, {"015", 15},
      {"99999999999 too big", 0}};
  for (const auto& c : cases) EXPECT_EQ(ColourLineValue(c.line), c.colour) << c.line;
}

class ColourFile : public ::testing::Test {
 protected:
  ColourFile() { tk.log.path = dir / "KIVO.LOG"; }
  TempDir dir;
  FakeClock clock{{2026, 12, 20, 10, 0, 0}};
  Toolkit tk{clock};
  ColourTable table{};
};

TEST_F(ColourFile, ThirtyOneColoursAmongComments) {
  std::string text = "; KIVO colours\r\n\r\n";
  // Falling values, 30 at index 0 down to 0 at index 30, show up a shifted or reversed table.
  for (int i = 0; i < 31; ++i)
    text += std::to_string(30 - i) + " colour " + std::to_string(i) + "\r\n";
  text += "99 never read\r\n";
  WriteFile(dir / "KIVO.COL", text);
  EXPECT_TRUE(LoadColourTable(tk, dir / "KIVO.COL", table));
  for (std::size_t i = 0; i < kColourCount; ++i) EXPECT_EQ(table[i], 30 - i);
  EXPECT_EQ(ReadFile(tk.log.path), "");
}

TEST_F(ColourFile, IncompleteOrMissingGivesTheBuiltInColours) {
  std::string text = "# only thirty\r\n";
  // One colour short of the 31 needed.
  for (int i = 0; i < 30; ++i) text += "1\r\n";
  WriteFile(dir / "KIVO.COL", text);
  EXPECT_FALSE(LoadColourTable(tk, dir / "KIVO.COL", table));
  EXPECT_EQ(table, kBuiltInColours);  // not a mixture
  EXPECT_NE(ReadFile(tk.log.path).find("Error in color definition file"), std::string::npos);

  TempDir other;
  tk.log.path = other / "KIVO.LOG";
  // Overwrites the built-in colours left by the first load, which would otherwise hide a table
  // left unset.
  table.fill(1);
  EXPECT_FALSE(LoadColourTable(tk, other / "KIVO.COL", table));
  EXPECT_EQ(table, kBuiltInColours);
  EXPECT_FALSE(testing::Exists(tk.log.path));  // a missing file is not reported
}

}  // namespace
}  // namespace kivo
