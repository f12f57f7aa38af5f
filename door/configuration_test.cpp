/*
 * Checks the loading of the configuration with real files in a temporary home directory. The
 * fixture holds both records as byte strings laid out by offset. A test changes some bytes, writes
 * the files and calls Load, which runs the loader as a door and returns its exit code, 0 when it
 * came back normally.
 */
#include "door/configuration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "door/door_context.h"
#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/terminate.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Writes a length byte and then the characters. The rest of a longer earlier text stays behind the
// new one, and the text must fit its field, as nothing is cut here.
void PutText(std::string& r, std::size_t off, const std::string& s) {
  r[off] = static_cast<char>(s.size());
  r.replace(off + 1, s.size(), s);
}
void PutU16(std::string& r, std::size_t off, unsigned v) {
  r[off] = static_cast<char>(v & 0xFF);
  r[off + 1] = static_cast<char>(v >> 8);
}

bool ScreenShows(const Toolkit& tk, const std::string& text) {
  for (int row = 1; row <= LocalScreen::kRows; ++row)
    if (tk.screen.RowText(row).find(text) != std::string::npos) return true;
  return false;
}

class LoadConfigurationTest : public ::testing::Test {
 protected:
  LoadConfigurationTest() {
    std::filesystem::create_directory(home / "board");
    door.homeDir = home.path() + "/";
    // Filled with zeros, so a field not set below reads as an empty text, 0 or false.
    cfg = std::string(3417, '\0');
    PutU16(cfg, 2586, 2002);
    PutText(cfg, 90, "MY-BBS_1");
    PutText(cfg, 1161, "LOGS/KIVO*N.LOG");
    PutText(cfg, 126, "arj a *B *P *N *G");
    PutText(cfg, 2442, "C:\\UP");
    PutText(cfg, 3167, "Own Name");
    PutText(cfg, 3198, "Own Sysop");
    cfg[2584] = 'R';
    cfg[2655] = 40;
    board = std::string(3150, '\0');
    PutText(board, 995, "/srv/ra/msgbase");
    PutU16(board, 1178, 2);
    PutU16(board, 1180, 280);
    PutU16(board, 1182, 1);
    PutU16(board, 1184, 0);
    PutText(board, 1258, "Board Name");
    PutText(board, 1297, "Where mail lives");
    PutText(board, 1374, "Board Sysop");
    board[1547] = 0;  // the board's long log style
    PutText(board, 3089, "/srv/ra/files/");
    tk.call.node = 3;
    tk.call.baud = 14400;
    tk.call.port = 1;
  }
  void WriteFiles() {
    WriteFile(home / "KIVO.CFG", cfg);
    WriteFile(home / "board/CONFIG.RA", board);
  }
  int Load() {
    return RunDoor(tk, [&] { LoadConfiguration(door); });
  }

  TempDir home;
  FakeClock clock{{2026, 12, 20, 10, 0, 0}};
  Toolkit tk{clock};
  DoorContext door{tk};
  std::string cfg, board;
  // Declared after home, whose path it needs. The value has no closing separator, so a load also
  // shows that one is added.
  ScopedEnv ra{"RA", home.path() + "/board"};
};

TEST_F(LoadConfigurationTest, FillsTheBoardValuesAndExpandsTheMacros) {
  WriteFiles();
  ASSERT_EQ(Load(), 0);
  const DoorConfig& c = door.config;
  EXPECT_EQ(c.boardDir, home.path() + "/board/");
  EXPECT_EQ(c.messageBasePath, "/srv/ra/msgbase/");
  EXPECT_EQ(c.fileBasePath, "/srv/ra/files/");
  EXPECT_EQ(c.akas[0], (Aka{2, 280, 1, 0}));
  EXPECT_EQ(door.board.defaultOrigin, "Where mail lives");
  EXPECT_TRUE(c.longLogStyle);
  EXPECT_EQ(c.systemName, "Own Name");  // revision 2002: nothing taken over
  EXPECT_EQ(c.idleSliceLimit, 40);
  // *B gives the baud rate, *P turns port 1 into 2, one higher, and *N gives node 3.
  EXPECT_EQ(c.packCommands[0], "arj a 14400 2 3 ANS");
  EXPECT_EQ(c.localUploadDir, "C:\\UP\\");
  // A door file named without a directory lives in the door's directory.
  EXPECT_EQ(c.logFile, home.path() + "/LOGS/KIVO3.LOG");
  EXPECT_EQ(tk.log.path, c.logFile);
  EXPECT_EQ(tk.log.level, 'R');
  EXPECT_TRUE(tk.log.longStyle);
  EXPECT_EQ(door.speedClass, 4);
  // No KIVO.COL exists in home, so the built-in table is expected.
  EXPECT_EQ(door.colours, kBuiltInColours);
}

// The first two revisions take their names from CONFIG.RA. Those up to 1994 get a new tag file
// name and lose the taglines; with 2001 the flag survives because TAGS.TXT has exactly the ten
// bytes needed. All four pass the last step, so the fixture's idle limit of 40 becomes 20.
TEST_F(LoadConfigurationTest, UpgradesOlderRevisionsInMemoryOnly) {
  struct Case {
    unsigned revision;
    bool takesBoardNames;
    bool tagLinesStay;
  } cases[] = {{0, true, false}, {1993, true, false}, {1994, false, false}, {2001, false, true}};
  WriteFile(home / "TAGS.TXT", "0123456789");
  for (const auto& k : cases) {
    std::string c = cfg;
    PutU16(c, 2586, k.revision);
    c[2593] = 1;
    c[2592] = 1;
    c[2657] = 1;
    PutU16(c, 0, 150);
    PutText(c, 2594, "TAGS.TXT");
    WriteFile(home / "KIVO.CFG", c);
    WriteFile(home / "board/CONFIG.RA", board);
    // A fresh toolkit and door for each round, so nothing left by the last load can pass for a
    // result of this one.
    Toolkit t(clock);
    DoorContext d(t);
    d.homeDir = door.homeDir;
    ASSERT_EQ(RunDoor(t, [&] { LoadConfiguration(d); }), 0);
    EXPECT_EQ(d.config.configRevision, 2002);
    EXPECT_EQ(d.config.systemName, k.takesBoardNames ? "Board Name" : "Own Name") << k.revision;
    EXPECT_EQ(d.config.boardSysopName, k.takesBoardNames ? "Board Sysop" : "Own Sysop");
    EXPECT_EQ(d.config.tagLinesOn, k.tagLinesStay) << k.revision;
    EXPECT_EQ(d.config.tagFile, k.tagLinesStay ? home.path() + "/TAGS.TXT" : "C:\\RA\\KIVO.TAG");
    EXPECT_EQ(d.config.idleSliceLimit, 20);
    EXPECT_EQ(d.config.formatLevel, 151);
    EXPECT_FALSE(d.config.logSeparator);
    EXPECT_EQ(ReadFile(home / "KIVO.CFG"), c);  // the file is never written
  }
}

TEST_F(LoadConfigurationTest, TaglinesNeedTenBytes) {
  PutText(cfg, 2594, "TAGS.TXT");
  cfg[2593] = 1;
  WriteFiles();
  // One size on each side of the limit; below it the stored size is 0 too.
  for (auto [size, on] : {std::pair{9, false}, {10, true}}) {
    WriteFile(home / "TAGS.TXT", std::string(static_cast<std::size_t>(size), 'x'));
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(door.config.tagLinesOn, on) << size;
    EXPECT_EQ(door.tagFileSize, on ? 10u : 0u);
  }
}

TEST_F(LoadConfigurationTest, Failures) {
  {
    // Hides the fixture's RA for this block only; the old value is back at its end, as the later
    // loads need.
    ScopedEnv unset("RA", std::nullopt);
    EXPECT_EQ(Load(), 5000);
    EXPECT_TRUE(ScreenShows(tk, "Enviroment variable \"RA\" not set!"));
  }
  {
    ScopedEnv empty("RA", "");
    EXPECT_EQ(Load(), 5000);
  }
  EXPECT_EQ(Load(), 5001);  // no KIVO.CFG
  EXPECT_TRUE(ScreenShows(tk, "Error opening configuration files!"));
  WriteFile(home / "KIVO.CFG", cfg);
  EXPECT_EQ(Load(), 5001);  // no CONFIG.RA
  WriteFile(home / "board/CONFIG.RA", board.substr(0, 3000));
  EXPECT_EQ(Load(), 100);  // shorter than its record: a read fault
}

TEST_F(LoadConfigurationTest, ThePacketIdentifierMustBeAFileName) {
  tk.log.path = home / "QWKERROR.LOG";
  for (std::string bad : {"", "../../X", "/tmp/AB", ">/tmp/Q", "MY BBS", "A.B"}) {
    // Eight zero bytes wipe the identifier of the previous round, so a shorter one leaves no old
    // characters behind it.
    PutText(cfg, 90, std::string(8, '\0'));
    PutText(cfg, 90, bad);
    WriteFiles();
    // Otherwise the message of the previous round would satisfy the search below.
    tk.screen.ClearWindow();
    EXPECT_EQ(Load(), 5001) << bad;
    EXPECT_TRUE(ScreenShows(tk, "Invalid bbsId in KIVO.CFG")) << bad;
  }
  EXPECT_NE(ReadFile(home / "QWKERROR.LOG").find("<!> Invalid bbsId in KIVO.CFG"),
            std::string::npos);
}

}  // namespace
}  // namespace kivo
