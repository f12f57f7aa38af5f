/*
 * Checks the screen library the build makes, the start-up checksum test and the order in which a
 * screen is looked up. The library comes from the directory named by KIVO_BIN, and damaged or
 * replaced copies are made in a temporary directory, so the built one is only read.
 */
#include "door/show_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/door_context.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/crc32.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The door directory the build makes: SCREENS.PAC and the help files beside the programs.
std::string BinDir() {
  const char* bin = std::getenv("KIVO_BIN");
  // Without KIVO_BIN the result is empty: the first test then fails at its ASSERT, while the
  // others leave out the steps that need the real library.
  return bin != nullptr ? std::string(bin) + "/" : std::string();
}

class ShowScreenTest : public testing::ToolkitFixture {
 protected:
  ShowScreenTest() {
    tk.settings.lastMinute = 0;
    tk.log.path = dir / "KIVO.LOG";
    tk.screen.SetWindow(1, 24);
  }

  DoorContext door{tk};
  TempDir dir;
};

TEST_F(ShowScreenTest, ShippedLibraryPassesAndHoldsEveryScreen) {
  ASSERT_FALSE(BinDir().empty());
  door.homeDir = BinDir();
  EXPECT_EQ(Run([&] { CheckScreenLibrary(door); }), -1);

  const std::string library = ReadFile(BinDir() + "SCREENS.PAC");
  EXPECT_EQ(Crc32(library), ExpectedScreenLibraryCrc());
  for (const char* name : {"-TITLE", "-MAIN", "-NEW", "-PROT", "-ARC", "-LIMIT", "-MODIFY",
                           "-INDEX", "-NEWS", "-BULL", "-PERSON", "-SHORT", "-NUMBER", "-FILES"}) {
    for (GraphicsMode mode : {GraphicsMode::Ascii, GraphicsMode::Ansi}) {
      tk.call.graphics = mode;
      line.TakeSent();
      ShowScreen(door, name);
      std::string sent = line.TakeSent();
      // A screen found nowhere sends nothing, so a missing entry fails here for its mode.
      EXPECT_GT(sent.size(), 100u) << name;
      // Plain-text screens carry no escape sequences; every screen leaves the last rows free.
      if (mode == GraphicsMode::Ascii) {
        EXPECT_EQ(sent.find('\x1b'), std::string::npos) << name;
      }
      EXPECT_LE(tk.screen.cursorRow(), 23) << name;
    }
  }
  // The menu names its keys.
  tk.call.graphics = GraphicsMode::Ascii;
  ShowScreen(door, "-MAIN");
  std::string menu = line.TakeSent();
  for (char key : std::string("ABCDEFGHIKLMNPQSTUV")) {
    EXPECT_NE(menu.find(std::string("[") + key + "]"), std::string::npos) << key;
  }
}

TEST_F(ShowScreenTest, DamagedOrMissingLibraryEndsWith5001) {
  door.homeDir = dir.path() + "/";
  // The directory holds no library yet, so this is the missing-file case; the damaged one follows
  // below.
  EXPECT_EQ(Run([&] { CheckScreenLibrary(door); }), 5001);
  EXPECT_NE(ReadFile(dir / "KIVO.LOG").find("<!> Screens.pac is corrupt"), std::string::npos);
  bool shown = false;
  for (int r = 1; r <= 24; ++r) {
    shown |=
        tk.screen.RowText(r).find("<!> Screens.pac file is corrupt, exiting.") != std::string::npos;
  }
  EXPECT_TRUE(shown);

  if (!BinDir().empty()) {
    std::string library = ReadFile(BinDir() + "SCREENS.PAC");
    // One flipped bit is enough, since a CRC-32 changes with any single-bit error.
    library[900] ^= 1;
    WriteFile(dir / "SCREENS.PAC", library);
    EXPECT_EQ(Run([&] { CheckScreenLibrary(door); }), 5001);
  }
}

TEST_F(ShowScreenTest, AFileInTheDoorDirectoryReplacesTheLibraryEntry) {
  door.homeDir = dir.path() + "/";
  if (!BinDir().empty()) WriteFile(dir / "SCREENS.PAC", ReadFile(BinDir() + "SCREENS.PAC"));
  WriteFile(dir / "-MAIN.ANS", "my own menu");
  tk.call.graphics = GraphicsMode::Ansi;
  ShowScreen(door, "-MAIN");
  EXPECT_EQ(line.TakeSent(), "my own menu");
  tk.call.graphics = GraphicsMode::Ascii;
  ShowScreen(door, "-MAIN");
  std::string sent = line.TakeSent();
  // Only the .ANS name was replaced, so plain-text mode looks for -MAIN.ASC, finds no loose file
  // and goes on to the library. Without a library nothing is sent, which passes here too.
  EXPECT_NE(sent, "my own menu");
  if (!BinDir().empty()) {
    EXPECT_NE(sent.find("Main Menu"), std::string::npos);
  }
  ShowScreen(door, "-NOSUCH");
  EXPECT_EQ(line.TakeSent(), "");
}

}  // namespace
}  // namespace kivo
