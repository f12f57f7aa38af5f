/*
 * Runs the making and the clearing of work directories on real files below a temporary directory.
 * The fixture lays out a start directory and an outside one whose MAIL file must survive. Each
 * test first changes into the start directory, since the work directory names are relative, then
 * has Enter make and leave one before it looks at the result. The node number in tk decides which
 * mark is written and which one is later matched.
 */
#include "door/call.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "door/door_context.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedCwd;
using testing::TempDir;
using testing::WriteFile;

class WorkDirectory : public ::testing::Test {
 protected:
  WorkDirectory() {
    door.workDir = "$45296";
    tk.call.node = 2;
    fs::create_directory(dir / "start");
    fs::create_directory(dir / "elsewhere");
    WriteFile(dir / "elsewhere/MAIL", "someone's mail");
  }
  // Entered and left again, so that the test looks at it from the start directory.
  void Enter() {
    ASSERT_TRUE(EnterWorkDirectory(door));
    ASSERT_EQ(::chdir(".."), 0);
  }

  TempDir dir;
  // Declared in this order because tk is built from clock and door from tk.
  FakeClock clock{{2026, 12, 21, 12, 34, 56}};
  Toolkit tk{clock};
  DoorContext door{tk};
};

TEST_F(WorkDirectory, WhateverStandsAtTheNameGivesWayAndTheTargetOfALinkStaysUntouched) {
  ScopedCwd cwd(dir / "start");
  for (int planted = 0; planted < 4; ++planted) {
    switch (planted) {
      case 0:
        break;  // nothing there
      case 1:
        fs::create_directory_symlink(dir / "elsewhere", "$45296");
        break;
      case 2:
        WriteFile("$45296", "a file");
        break;
      case 3:
        fs::create_directory("$45296");
        WriteFile("$45296/MESSAGES.DAT", "an earlier call's packet");
        break;
    }
    Enter();
    // symlink_status does not follow a link, so a planted link still standing here would fail even
    // though its target is a directory.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status("$45296"))) << planted;
    EXPECT_EQ(fs::status("$45296").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(ReadFile("$45296/.kivo-node"), "kivo node 2\n");
    EXPECT_FALSE(fs::exists("$45296/MESSAGES.DAT"));
    EXPECT_EQ(ReadFile(dir / "elsewhere/MAIL"), "someone's mail");
    EXPECT_EQ(fs::directory_iterator(dir / "elsewhere")->path().filename(), "MAIL");
    // Frees the name for the next round, whose link or directory is planted at the same place.
    fs::remove_all("$45296");
  }
}

TEST_F(WorkDirectory, UnderUmaskZeroNothingIsWritableByOthers) {
  ScopedCwd cwd(dir / "start");
  // The mask belongs to the whole process, so the old one is kept and put back after Enter. Mask
  // 007 takes no bit from 0700 or 0600.
  mode_t saved = ::umask(0);
  ::umask(007);  // what the door's start makes of a board's umask 000
  Enter();
  ::umask(saved);
  EXPECT_EQ(fs::status("$45296").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status("$45296/.kivo-node").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WorkDirectory, LeftoversOfThisNodeGoAndThoseOfOthersStay) {
  ScopedCwd cwd(dir / "start");
  door.workDir = "$100";
  Enter();
  WriteFile("$100/MESSAGES.DAT", "a killed call's mail");
  // The mark takes the node at the time of Enter: $100 carries node 2, $200 node 3.
  tk.call.node = 3;
  door.workDir = "$200";
  Enter();
  fs::create_directory("$300");  // not marked: not the door's
  // The name fits the pattern of $ and digits, but the target holds no mark.
  fs::create_directory_symlink(dir / "elsewhere", "$400");
  tk.call.node = 2;
  RemoveLeftoverWorkDirectories(door);
  EXPECT_FALSE(fs::exists("$100"));
  EXPECT_EQ(ReadFile("$200/.kivo-node"), "kivo node 3\n");
  EXPECT_TRUE(fs::is_directory("$300"));
  EXPECT_TRUE(fs::is_symlink("$400"));
  EXPECT_EQ(ReadFile(dir / "elsewhere/MAIL"), "someone's mail");
}

}  // namespace
}  // namespace kivo
