// DOOR32.SYS as the boards on Linux write it, the choice of the drop files in a folder, and the
// line a call's drop file names.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/temp_dir.h"
#include "toolkit/caller_line.h"
#include "toolkit/drop_files.h"
#include "toolkit/find_drop_files.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::ScopedCwd;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Door32(const std::string& type, const std::string& handle,
                                const std::string& rate, const std::string& emulation = "1") {
  return {type, handle, rate, "Some BBS 1.0", "5", "Anna Berg", "anna", "50", "60", emulation, "3"};
}

// Puts the end after the last line as well, so no line of the written file is left open.
std::string Text(const std::vector<std::string>& lines, const char* end) {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

TEST(Door32Reader, EveryWritersForm) {
  struct Case {
    const char* writer;
    std::vector<std::string> lines;
    std::uint32_t baud;
    int handle;  // as line 2 gives it; the file reader keeps only an open socket
    GraphicsMode graphics;
  } cases[] = {
      {"Synchronet, a door on stdio", Door32("0", "-1", "38400"), 38400, -1, GraphicsMode::Ansi},
      {"Synchronet, a socket door", Door32("2", "7", "115200"), 115200, 7, GraphicsMode::Ansi},
      {"ENiGMA", Door32("2", "-1", "115200"), 115200, -1, GraphicsMode::Ansi},
      {"Mystic on Linux", Door32("1", "1", "38400", "0"), 38400, 1, GraphicsMode::Ascii},
      {"Envy", Door32("0", "9", "38400"), 38400, 9, GraphicsMode::Ansi},
      {"Maximus NG", Door32("2", "5", "57600", "4"), 57600, 5, GraphicsMode::Ansi},
      {"a local call", Door32("0", "0", "0", "3"), 0, 0, GraphicsMode::Ansi},
      {"blanks around the numbers", Door32(" 2 ", "\t8", "2400 ", " 2"), 2400, 8,
       GraphicsMode::Ansi},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the checks below are shared by the whole table.
    SCOPED_TRACE(c.writer);
    CallRecord call;
    // An empty string is success; anything else is the text of the damage.
    ASSERT_EQ(dropfile::ParseDoor32Sys(c.lines, call), "");
    EXPECT_EQ(call.baud, c.baud);
    // The port follows the rate alone: -1 for a local call with rate 0, otherwise 0, whatever the
    // type or the handle says.
    EXPECT_EQ(call.port, c.baud == 0 ? -1 : 0);
    // The parser passes handles 0, 1 and 9 through without asking whether they are open; that
    // check comes in ReadDropFile.
    EXPECT_EQ(call.lineHandle, c.handle);
    EXPECT_EQ(call.graphics, c.graphics);
    EXPECT_EQ(call.userRecord, 4);
    EXPECT_EQ(call.userName, "Anna Berg");
    EXPECT_EQ(call.firstName, "Anna");
    EXPECT_EQ(call.lastName, "Berg");
    EXPECT_EQ(call.alias, "anna");
    EXPECT_EQ(call.security, 50);
    EXPECT_EQ(call.minutesLeft, 60);
    EXPECT_EQ(call.node, 3);
    // What DOOR32.SYS does not give keeps its default.
    EXPECT_EQ(call.city, "");
    EXPECT_EQ(call.timeLimit, 0);
    EXPECT_EQ(call.screenLength, 24);
  }
}

// Numbers that are well formed but too large or too small are held at the field's limit, not
// refused as damage.
TEST(Door32Reader, ValuesAtTheirLimits) {
  // The handle does not fit an int and turns into -1. The rate is 2^32, one above the field:
  // wrapped it would be 0 and look like a local call, so it has to stop at 4294967295.
  std::vector<std::string> lines = Door32("2", "99999999999", "4294967296");
  lines[4] = "0";            // no record position: -1
  lines[5] = "";             // no real name: the alias
  lines[7] = "70000";        // security beyond 16 bits
  lines[8] = "-5";           // time used up
  lines[10] = "300";         // node beyond a byte
  lines[6] = "Sysop Joe  ";  // trailing blanks go
  CallRecord call;
  ASSERT_EQ(dropfile::ParseDoor32Sys(lines, call), "");
  EXPECT_EQ(call.lineHandle, -1);
  EXPECT_EQ(call.baud, 4294967295u);
  EXPECT_EQ(call.userRecord, -1);
  EXPECT_EQ(call.userName, "Sysop Joe");
  EXPECT_EQ(call.alias, "Sysop Joe");
  EXPECT_EQ(call.security, 65535);
  EXPECT_EQ(call.minutesLeft, 0);
  EXPECT_EQ(call.node, 255);
}

TEST(Door32Reader, DamageIsNamedAndChangesNothing) {
  // Takes the line number as the messages count it, from 1, and gives a file with that single line
  // replaced.
  auto with = [](std::size_t line, const std::string& value) {
    std::vector<std::string> l = Door32("2", "-1", "38400");
    l[line - 1] = value;
    return l;
  };
  std::vector<std::string> shortFile = Door32("2", "-1", "38400");
  shortFile.pop_back();
  std::vector<std::string> noNames = with(6, "");
  noNames[6] = "";
  struct Case {
    std::vector<std::string> lines;
    const char* damage;
  } cases[] = {
      {{}, "line 1 is missing"},
      {shortFile, "line 11 is missing"},
      {with(1, "telnet"), "line 1 is not a number"},
      {with(2, "COM1"), "line 2 is not a number"},
      {with(3, "38400 baud"), "line 3 is not a number"},
      {with(3, ""), "line 3 is not a number"},
      {with(3, "-2400"), "line 3 is not a rate"},
      {with(5, "x"), "line 5 is not a number"},
      {with(6, std::string(36, 'n')), "line 6 is longer than 35 characters"},
      {with(7, std::string(40, 'a')), "line 7 is longer than 35 characters"},
      {noNames, "lines 6 and 7 give no name"},
      {with(8, "-"), "line 8 is not a number"},
      {with(9, "1h"), "line 9 is not a number"},
      {with(10, "ANSI"), "line 10 is not a number"},
      {with(11, "1.5"), "line 11 is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    CallRecord call;
    EXPECT_EQ(dropfile::ParseDoor32Sys(c.lines, call), c.damage);
    EXPECT_EQ(call.userName, "Unknown");
    EXPECT_EQ(call.baud, 0u);
    EXPECT_EQ(call.lineHandle, -1);
  }
  // A name of exactly the field's length is whole.
  CallRecord call;
  EXPECT_EQ(dropfile::ParseDoor32Sys(with(6, std::string(35, 'n')), call), "");
}

class Door32File : public ::testing::Test {
 protected:
  TempDir dir;
  // A fixed time, so the tests do not depend on the host's clock.
  FakeClock clock{{2026, 12, 20, 12, 0, 0}};
  Toolkit tk{clock};
};

TEST_F(Door32File, AnyCaseAnyLineEndAndOnlyAnOpenSocketIsTheLine) {
  // One end of a connected pair stands for the caller's socket, and the pipe is a descriptor that
  // is open without being a socket.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // Copying and closing gives a number that was valid a moment ago. If a file opened later takes
  // the same number, it is still no socket, so the expected -1 holds.
  int closed = ::dup(pair[1]);
  ::close(closed);
  struct Case {
    const char* file;
    const char* end;
    int handle;
    int line;
  } cases[] = {
      {"door32.sys", "\n", pair[0], pair[0]},  // as the format asks on Linux
      {"DOOR32.SYS", "\r\n", pair[0], pair[0]},
      {"Door32.Sys", "\n", closed, -1},       // not open: standard input and output
      {"door32.sys", "\n", pipeEnds[0], -1},  // open, but no socket
      {"door32.sys", "\r\n", 1, -1},          // a standard descriptor
      {"door32.sys", "\n", -1, -1},
  };
  // The drop file is named without a folder below, so the lookup has to start in the temporary
  // one.
  ScopedCwd cwd(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " handle " + std::to_string(c.handle));
    std::filesystem::remove_all(dir / c.file);
    const std::string text = Text(Door32("2", std::to_string(c.handle), "38400"), c.end);
    WriteFile(dir / c.file, text);
    // A new Toolkit for each row, so no handle or name of the row before can satisfy the checks.
    Toolkit call(clock);
    // Asked for in upper case whatever the spelling on disk, which makes the file layer find the
    // other spellings.
    ASSERT_TRUE(ReadDropFile(call, "DOOR32.SYS"));
    EXPECT_EQ(call.call.dropFileKind, DropFileKind::Door32);
    EXPECT_EQ(call.call.lineHandle, c.line);
    EXPECT_EQ(call.call.userName, "Anna Berg");
    EXPECT_EQ(call.call.node, 3);
    // The board reads nothing back from it: it stays as the board wrote it.
    call.call.minutesLeft = 1;
    EXPECT_FALSE(WriteDropFile(call));
    EXPECT_EQ(ReadFile(dir / c.file), text);
    // The lookup ignores case, so a file left from this row could be read in place of the next
    // row's differently spelt one.
    std::filesystem::remove(dir / c.file);
  }
  for (int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1]}) ::close(fd);
  // Equal to the end iterator means the folder is empty: neither reading nor the refused write
  // left another file behind.
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator());
}

TEST_F(Door32File, DamagedFileEndsTheDoorWith1007AndSaysWhy) {
  std::vector<std::string> lines = Door32("2", "-1", "fast");
  WriteFile(dir / "door32.sys", Text(lines, "\n"));
  ScopedCwd cwd(dir.path());
  // The fault leaves ReadDropFile and RunDoor turns it into the exit code.
  EXPECT_EQ(RunDoor(tk, [&] { ReadDropFile(tk, "door32.sys"); }), 1007);
  bool shown = false;
  // Rows count from 1. All are searched, because the row of the message is not part of what is
  // tested.
  for (int row = 1; row <= LocalScreen::kRows; ++row)
    shown |= tk.screen.RowText(row).find(
                 "Damaged drop file \"DOOR32.SYS\": line 3 is not a number.") != std::string::npos;
  EXPECT_TRUE(shown);
  // The kind is set only after a good parse, so WriteDropFile would have nothing to write for this
  // call.
  EXPECT_EQ(tk.call.dropFileKind, DropFileKind::None);
}

// The table fixes the precedence: DOOR.SYS beats DOOR32.SYS unless the latter is named, and
// EXITINFO.BBS counts only together with DOOR.SYS. Names found by searching a folder come back in
// upper case, while a name that was given keeps its spelling.
TEST(FindDropFiles, FolderRulesAndNamedFiles) {
  TempDir dir;
  std::filesystem::create_directories(dir / "start");
  struct Case {
    const char* name;
    std::vector<std::string> files;  // in the folder
    std::string named;               // "" = the current folder; "@" = the folder by its path
    std::vector<std::string> want;
  } cases[] = {
      {"RemoteAccess",
       {"DOOR.SYS", "EXITINFO.BBS", "DORINFO1.DEF"},
       "",
       {"DOOR.SYS", "EXITINFO.BBS"}},
      {"DOOR.SYS alone", {"DOOR.SYS"}, "", {"DOOR.SYS"}},
      {"DOOR32.SYS alone", {"door32.sys"}, "", {"DOOR32.SYS"}},
      {"both: the RemoteAccess way", {"door.sys", "DOOR32.SYS"}, "", {"DOOR.SYS"}},
      {"nothing: DOOR.SYS, which cannot be opened", {"EXITINFO.BBS"}, "", {"DOOR.SYS"}},
      {"a folder named", {"door32.sys"}, "@", {"DOOR32.SYS"}},
      {"a folder named, RemoteAccess",
       {"DOOR.SYS", "exitinfo.bbs"},
       "@",
       {"DOOR.SYS", "EXITINFO.BBS"}},
      {"DOOR.SYS named brings EXITINFO.BBS",
       {"DOOR.SYS", "EXITINFO.BBS"},
       "DOOR.SYS",
       {"DOOR.SYS", "EXITINFO.BBS"}},
      {"EXITINFO.BBS named brings DOOR.SYS",
       {"DOOR.SYS", "EXITINFO.BBS"},
       "exitinfo.bbs",
       {"DOOR.SYS", "exitinfo.bbs"}},
      {"DOOR32.SYS named beside DOOR.SYS",
       {"DOOR.SYS", "door32.sys"},
       "door32.sys",
       {"door32.sys"}},
      {"DORINFO2.DEF named", {"DORINFO2.DEF", "DOOR.SYS"}, "DORINFO2.DEF", {"DORINFO2.DEF"}},
      {"a named file that is not there", {}, "DOOR32.SYS", {"DOOR32.SYS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string node = dir / "node";
    // Starts each row with an empty folder; a DOOR.SYS left from an earlier row would win over the
    // files of this one.
    std::filesystem::remove_all(node);
    std::filesystem::create_directories(node);
    // The content is no valid drop file, so the result can rest on the names alone.
    for (const std::string& f : c.files) WriteFile(node + "/" + f, "x");
    if (c.named.empty()) {
      ScopedCwd cwd(node);
      DropFileSet set = FindDropFiles("");
      EXPECT_EQ(set.folder, "");
      EXPECT_EQ(set.names, c.want);
      continue;
    }
    // Named relative to the folder the door starts in, and by an absolute path.
    ScopedCwd cwd(dir / "start");
    // The canonical form removes ".." and symbolic links, so both ways of naming the folder
    // compare equal to it.
    const std::string folder = std::filesystem::canonical(node).string() + "/";
    for (const std::string& prefix : {std::string("../node"), node}) {
      DropFileSet set = FindDropFiles(c.named == "@" ? prefix : prefix + "/" + c.named);
      EXPECT_EQ(std::filesystem::canonical(set.folder).string() + "/", folder) << prefix;
      // An absolute folder with a closing slash can have a name appended directly and stays right
      // if the current folder changes.
      EXPECT_EQ(set.folder.back(), '/');
      EXPECT_EQ(set.folder.front(), '/');
      EXPECT_EQ(set.names, c.want) << prefix;
    }
  }
}

// Without a handle the setting passes through unchanged. With one, the handle replaces whatever
// line the setting names, and only a leading "telnet" survives: 7 with "telnet:fd:4" gives
// "telnet:fd:7".
TEST(CallerLine, TheDoor32SocketWinsAndTakesTheTelnetSwitch) {
  struct Case {
    int handle;
    const char* kivoLine;
    const char* want;
  } cases[] = {
      {-1, "", ""},
      {-1, "fd:4", "fd:4"},
      {-1, "/dev/ttyS0", "/dev/ttyS0"},
      {-1, "telnet", "telnet"},
      {7, "", "fd:7"},
      {7, "stdio", "fd:7"},
      {7, "fd:4", "fd:7"},
      {7, "telnet", "telnet:fd:7"},
      {7, "telnet:fd:4", "telnet:fd:7"},
  };
  for (const Case& c : cases) {
    CallRecord call;
    // Set directly, so descriptor 7 need not be open for this test.
    call.lineHandle = c.handle;
    EXPECT_EQ(CallerLineSetting(call, c.kivoLine), c.want) << c.handle << " " << c.kivoLine;
  }
}

}  // namespace
}  // namespace kivo
