// kivocfg, the configuration tool, run as the system operator runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/testing/run_program.h"
#include "tests/testing/temp_dir.h"

namespace {

using kivo::testing::ProgramPath;
using kivo::testing::ReadFile;
using kivo::testing::RunProgram;
using kivo::testing::TempDir;
using kivo::testing::WriteFile;

// The program runs in the temporary directory, so a bare KIVO.CFG in the arguments is the file the
// test wrote there.
kivo::testing::ProgramResult Kivocfg(const TempDir& dir, const std::vector<std::string>& args) {
  return RunProgram(ProgramPath("kivocfg"), args, dir.path());
}

// A KIVO.CFG written field by field from the record layout (reserved bytes and the positions
// behind texts filled with 0x5A), and the lines "show" must print for it.
struct Layout {
  // 3417 is the size of the whole record: the last text, fileBasePath, starts at 3356 and takes a
  // length byte and 60 characters.
  std::string r = std::string(3417, '\x5A');
  // Grows by one line with each helper call below, so the fields must be laid out in the order
  // show prints them. The byte offsets alone don't decide that order.
  std::string want;
  void Line(const std::string& name, const std::string& value) {
    want += name + " = " + value + "\n";
  }
  // v must fit the byte: the cast would cut a larger number while the expected line still showed
  // it whole.
  void U8(std::size_t off, const std::string& name, unsigned v) {
    r[off] = static_cast<char>(v);
    Line(name, std::to_string(v));
  }
  // Low byte first: 150 becomes 0x96 0x00.
  void U16(std::size_t off, const std::string& name, unsigned v) {
    r[off] = static_cast<char>(v & 0xFF);
    r[off + 1] = static_cast<char>(v >> 8);
    Line(name, std::to_string(v));
  }
  // Four bytes, lowest first: 3735928559 (0xDEADBEEF) is stored as EF BE AD DE.
  void U32(std::size_t off, const std::string& name, unsigned v) {
    for (int i = 0; i < 4; ++i) r[off + i] = static_cast<char>(v >> (8 * i));
    Line(name, std::to_string(v));
  }
  // Takes the raw byte rather than a bool, so a test can store 2 or 0xFF; whatever isn't zero must
  // show as on.
  void Flag(std::size_t off, const std::string& name, unsigned char raw) {
    r[off] = static_cast<char>(raw);
    Line(name, raw ? "on" : "off");
  }
  // A length byte, then the characters. Nothing is cleared behind them, so a reader that ignored
  // the length would print the 0x5A filler. The caller keeps s within the field's room, or it
  // would run into the next field.
  void Text(std::size_t off, const std::string& name, const std::string& s) {
    r[off] = static_cast<char>(s.size());
    r.replace(off + 1, s.size(), s);
    Line(name, s);
  }
  // Four 16-bit numbers, low byte first, eight bytes in all. The expected line spells out the
  // point even when it is 0, as in 2:280/5.0.
  void Address(std::size_t off, const std::string& name, unsigned z, unsigned n, unsigned no,
               unsigned p) {
    unsigned parts[] = {z, n, no, p};
    for (int i = 0; i < 4; ++i) {
      r[off + 2 * i] = static_cast<char>(parts[i] & 0xFF);
      r[off + 2 * i + 1] = static_cast<char>(parts[i] >> 8);
    }
    Line(name, std::to_string(z) + ":" + std::to_string(n) + "/" + std::to_string(no) + "." +
                   std::to_string(p));
  }
};

// Every field gets a value, with limits among them: full and empty texts, 65535, 255, flags that
// are neither 0 nor 1. The gaps between fields keep their filler, so a stray write into them shows
// up in the tests that compare whole files.
Layout FullLayout() {
  Layout l;
  l.U16(0, "formatLevel", 150);
  l.U32(4, "conversionMarker", 3735928559u);
  l.Text(90, "bbsId", "MYBBS");
  l.Text(99, "bbsPhone", "+49-30-555-0100");
  const char* flags[] = {"netmailKillSent", "dupCheck",        "dupIncludeHeader",
                         "newFilesAllowed", "showTitleScreen", "packWelcomeGoodbye"};
  // Gives 1, 0, 0xFF, 0, 1, 0. dupCheck at 121 is therefore off here, and the test of set relies
  // on that when it turns it on.
  for (int i = 0; i < 6; ++i) l.Flag(120 + i, flags[i], i % 2 ? 0 : (i == 2 ? 0xFF : 1));
  const char* commands[] = {"packCommands", "unpackCommands", "sendCommands", "receiveCommands"};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 3; ++i) {
      std::string name = std::string(commands[k]) + "[" + std::to_string(i + 1) + "]";
      // A command takes 71 bytes (length and 70 characters), a group of three 213: sendCommands[2]
      // is at 126 + 426 + 71 = 623. The first two of each group end in a blank, which show must
      // print and set must take back; the third is long, up to 62 characters.
      l.Text(126 + 213 * k + 71 * i, name, name + " *F " + std::string(i == 2 ? 40 : 0, 'x'));
    }
  l.Text(978, "newsFile", "NEWS.TXT");
  l.Text(1039, "welcomeFile", "C:\\RA\\WELCOME.ASC");
  l.Text(1100, "goodbyeFile", "/srv/kivo/goodbye.txt");
  l.Text(1161, "logFile", "KIVO*N.LOG");
  // Names count from 1 while the offsets count from 0. The last entry fills all 60 characters and
  // ends at 2442, where localUploadDir begins; of the others two in three are empty.
  for (int i = 0; i < 20; ++i)
    l.Text(1222 + 61 * i, "bulletinFiles[" + std::to_string(i + 1) + "]",
           i == 19 ? std::string(60, 'B') : (i % 3 ? "" : "BULL" + std::to_string(i + 1)));
  l.Text(2442, "localUploadDir", "/home/sysop/up/");
  l.Text(2503, "localDownloadDir", "");
  for (int i = 0; i < 8; ++i)
    l.U16(2564 + 2 * i, "packetCapBySpeed[" + std::to_string(i) + "]", i == 7 ? 65535 : 100 * i);
  l.U16(2580, "conferenceCap", 250);
  l.U16(2582, "dupLimit", 5000);
  // A single character without a length byte, which none of the helpers writes, so byte and line
  // are set by hand.
  l.r[2584] = 'E';
  l.Line("logLevel", "E");
  l.U8(2585, "controlNameStyle", 4);
  l.U16(2586, "configRevision", 2001);
  l.Flag(2588, "controlNameOption", 1);
  l.Flag(2589, "longLogStyle", 0);
  l.Flag(2590, "multitaskerSupport", 1);
  l.Flag(2591, "stripTearLine", 0);
  l.Flag(2592, "stripReaderLines", 1);
  l.Flag(2593, "tagLinesOn", 2);
  l.Text(2594, "tagFile", "TAGLINES.TXT");
  l.U8(2655, "idleSliceLimit", 255);
  l.Flag(2656, "deleteLocalReply", 0);
  l.Flag(2657, "logSeparator", 1);
  for (int i = 0; i < 10; ++i)
    l.Address(3087 + 8 * i, "akas[" + std::to_string(i) + "]", 2, 280 + i, 5, i == 9 ? 65535 : i);
  l.Text(3167, "systemName", "The Board of Tests");
  l.Text(3198, "boardSysopName", "Sam Sysop");
  l.Text(3234, "messageBasePath", "C:\\RA\\MSGBASE\\");
  l.Text(3295, "boardDir", "C:\\RA\\");
  l.Text(3356, "fileBasePath", "C:\\RA\\FILES\\");
  return l;
}

// The output is compared as a whole, so an extra line, a missing one or a changed order fails as
// much as a wrong value.
TEST(Kivocfg, ShowPrintsEveryFieldOfTheLayout) {
  TempDir dir;
  Layout l = FullLayout();
  WriteFile(dir / "KIVO.CFG", l.r);
  auto run = Kivocfg(dir, {"show", "KIVO.CFG"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, l.want);
}

TEST(Kivocfg, NewWritesAWorkingConfigurationAndNeverOverwrites) {
  TempDir dir;
  auto run = Kivocfg(dir, {"new", "KIVO.CFG", "bbsId=NODE1"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string written = ReadFile(dir / "KIVO.CFG");
  EXPECT_EQ(written.size(), 3417u);
  auto show = Kivocfg(dir, {"show", "KIVO.CFG"});
  for (const char* line :
       {"formatLevel = 150\n", "configRevision = 2002\n", "bbsId = NODE1\n",
        "packCommands[1] = arj a -e -y *F *.*\n", "packCommands[2] = jlha cq *F *\n",
        "packCommands[3] = zip -q -j -MM *F *\n", "unpackCommands[1] = arj e -y *F\n",
        "unpackCommands[2] = lhasa xf *F\n", "unpackCommands[3] = unzip -o -qq -j *F\n",
        "sendCommands[1] = sx -k -q *F\n", "sendCommands[2] = sb -q *F\n",
        "sendCommands[3] = sz -b -q *F\n", "receiveCommands[1] = rx -b -q *F\n",
        "receiveCommands[2] = rb -q\n", "receiveCommands[3] = rz -b -q\n", "logFile = KIVO.LOG\n"})
    EXPECT_NE(show.out.find(line), std::string::npos) << line;

  // The second run names the existing file and must fail, name it in its message and leave its
  // bytes as the first run wrote them.
  auto again = Kivocfg(dir, {"new", "KIVO.CFG"});
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("KIVO.CFG"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "KIVO.CFG"), written);
}

TEST(Kivocfg, SetChangesOnlyTheNamedFields) {
  TempDir dir;
  Layout l = FullLayout();
  WriteFile(dir / "KIVO.CFG", l.r);
  auto run = Kivocfg(
      dir, {"set", "KIVO.CFG", "bbsId=NEW", "dupCheck=on", "akas[3]=1:2/3", "logLevel=R",
            "packetCapBySpeed[7]=0", "sendCommands[2]=sb -k *F", "conversionMarker=4294967295"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string after = ReadFile(dir / "KIVO.CFG");
  // Stops here on a wrong size, since the loop below indexes both strings up to the expected
  // length.
  ASSERT_EQ(after.size(), 3417u);
  std::string want = l.r;
  // The length 3, NEW and five zeros, nine bytes in all: the last two letters of the old MYBBS
  // must go too. The explicit count is needed because a string built from the literal alone would
  // end at its first zero.
  want.replace(90, 9, std::string("\x03NEW\0\0\0\0\0", 9));
  want[121] = 1;
  // akas[3] lies 3 * 8 = 24 bytes into the list. The assignment 1:2/3 names no point, so 0 is
  // stored for it.
  want.replace(3087 + 24, 8, std::string("\x01\0\x02\0\x03\0\0\0", 8));
  want[2584] = 'R';
  want.replace(2564 + 14, 2, std::string(2, '\0'));
  std::string send = "sb -k *F";
  // 552 is the start of sendCommands (126 + 2 * 213), and 71 more leads to its second entry.
  want[552 + 71] = static_cast<char>(send.size());
  want.replace(552 + 71 + 1, 70, send + std::string(70 - send.size(), '\0'));
  want.replace(4, 4, "\xFF\xFF\xFF\xFF");
  // A text set anew is cleared behind its characters; every other byte is as it was.
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(after[i], want[i]) << "byte " << i;
  }
}

TEST(Kivocfg, BadInputIsRefusedAndLeavesTheFileAlone) {
  TempDir dir;
  Layout l = FullLayout();
  WriteFile(dir / "KIVO.CFG", l.r);
  // Most numbers and lengths are one step past their limit: nine characters for a bbsId of eight,
  // 65536 for 16 bits, 256 for 8, 61 characters for a text of 60, akas[10] where the last is 9,
  // bulletinFiles[0] where the first is 1.
  struct Case {
    std::vector<std::string> assignments;
    // The text the error message must contain; in the case with two assignments it is the bad one,
    // not the good one before it.
    const char* named;
  } cases[] = {
      {{"colour=1"}, "colour"},
      {{"bbsId=NINECHARS"}, "bbsId"},
      {{"bbsId="}, "bbsId"},
      {{"bbsId=../../X"}, "bbsId"},
      {{"bbsId=>/tmp/Q"}, "bbsId"},
      {{"bbsId=MY BBS"}, "bbsId"},
      {{"conferenceCap=65536"}, "conferenceCap"},
      {{"idleSliceLimit=-1"}, "idleSliceLimit"},
      {{"controlNameStyle=256"}, "controlNameStyle"},
      {{"dupCheck=yes"}, "dupCheck"},
      {{"logLevel=ER"}, "logLevel"},
      {{"akas[0]=2:280"}, "akas[0]"},
      {{"akas[10]=1:1/1.0"}, "akas[10]"},
      {{"bulletinFiles[0]=X"}, "bulletinFiles[0]"},
      {{"bbsId=GOOD", "tagFile=" + std::string(61, 'x')}, "tagFile"},  // all or nothing
      {{"systemName"}, "systemName"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"set", "KIVO.CFG"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    auto run = Kivocfg(dir, args);
    EXPECT_NE(run.status, 0) << c.named;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    // One line break means one line of message, without a usage text after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFile(dir / "KIVO.CFG"), l.r) << c.named;
  }

  // One byte short of a record. Both commands must refuse it and name the size they expect, show
  // must print no partial listing, and set must not pad the file.
  std::string shortFile = l.r.substr(0, 3416);
  WriteFile(dir / "SHORT.CFG", shortFile);
  // The element type is spelled out because a range-for can't deduce it from nested braces.
  for (std::vector<std::string> args : {std::vector<std::string>{"set", "SHORT.CFG", "dupCheck=on"},
                                        std::vector<std::string>{"show", "SHORT.CFG"}}) {
    auto run = Kivocfg(dir, args);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("3417"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir / "SHORT.CFG"), shortFile);
  }
}

}  // namespace

namespace {

// LC_ALL overrides LANG and the other LC_ variables, so it alone decides which character set the
// program sees.
kivo::testing::ProgramResult KivocfgIn(const TempDir& dir, const std::vector<std::string>& args,
                                       const char* locale) {
  return RunProgram(ProgramPath("kivocfg"), args, dir.path(),
                    {{"LC_ALL", std::string(locale)}, {"LANG", std::nullopt}});
}

// kivocfg set KIVO.CFG - < file
kivo::testing::ProgramResult SetFromInput(const TempDir& dir, const std::string& lines) {
  WriteFile(dir / "lines.txt", lines);
  // The shell is there for the redirection. The argument after the script becomes $0, so the
  // program's path needs no quoting of its own, and exec leaves kivocfg's exit status as the
  // result.
  return RunProgram("/bin/sh",
                    {"-c", "exec \"$0\" set KIVO.CFG - < lines.txt", ProgramPath("kivocfg")},
                    dir.path(), {{"LC_ALL", std::string("C.UTF-8")}});
}

TEST(Kivocfg, WhatShowPrintsSetTakesBack) {
  TempDir dir;
  Layout l = FullLayout();
  WriteFile(dir / "KIVO.CFG", l.r);
  // The whole of show, as it stands: nothing changes, not even a flag byte of 0xFF.
  auto back = SetFromInput(dir, l.want);
  ASSERT_EQ(back.status, 0) << back.err;
  // Byte equality also means that a text given its present value isn't written anew, as that would
  // clear the filler behind it; the flags holding 2 and 0xFF likewise keep their bytes although
  // the input only says on.
  EXPECT_EQ(ReadFile(dir / "KIVO.CFG"), l.r);

  // Edited lines, with comments and blank lines, and show's spacing as one argument.
  auto edited = SetFromInput(dir, "# the board\n\nbbsId = OTHER\r\nsystemName =  Two blanks\n");
  // The carriage return after OTHER isn't part of the value. Only one blank after the equals sign
  // belongs to the separator, so systemName is stored with a leading blank.
  ASSERT_EQ(edited.status, 0) << edited.err;
  auto spaced = Kivocfg(dir, {"set", "KIVO.CFG", "dupLimit = 42", "conferenceCap=7"});
  ASSERT_EQ(spaced.status, 0) << spaced.err;
  auto show = Kivocfg(dir, {"show", "KIVO.CFG"});
  for (const char* line : {"\nbbsId = OTHER\n", "\nsystemName =  Two blanks\n", "\ndupLimit = 42\n",
                           "\nconferenceCap = 7\n"})
    EXPECT_NE(show.out.find(line), std::string::npos) << line << show.out;

  // A bad line among good ones changes nothing and names itself.
  std::string before = ReadFile(dir / "KIVO.CFG");
  // The good line comes first, so dupLimit would turn from 42 to 43 if lines were written as they
  // are read.
  auto bad = SetFromInput(dir, "dupLimit = 43\ncolour = 1\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("colour: no such field"), std::string::npos) << bad.err;
  EXPECT_EQ(ReadFile(dir / "KIVO.CFG"), before);
}

TEST(Kivocfg, TextsAreUtf8OnAUtf8TerminalAndCodePage437InTheFile) {
  TempDir dir;
  Layout l = FullLayout();
  WriteFile(dir / "KIVO.CFG", l.r);
  auto set = KivocfgIn(dir, {"set", "KIVO.CFG", "systemName=Café Ñandú ░▒"}, "C.UTF-8");
  ASSERT_EQ(set.status, 0) << set.err;
  std::string stored = ReadFile(dir / "KIVO.CFG").substr(3167, 14);
  // The length byte is 13, the count of characters in code page 437; the same text has 20 bytes in
  // UTF-8. The literal is split where a letter such as C or a would be read as a further hex digit
  // of the escape.
  EXPECT_EQ(stored, std::string("\x0D"
                                "Caf\x82 \xA5"
                                "and\xA3 \xB0\xB1"));
  EXPECT_NE(
      KivocfgIn(dir, {"show", "KIVO.CFG"}, "C.UTF-8").out.find("\nsystemName = Café Ñandú ░▒\n"),
      std::string::npos);
  // Elsewhere the bytes pass as they are, both ways.
  EXPECT_NE(KivocfgIn(dir, {"show", "KIVO.CFG"}, "C")
                .out.find("\nsystemName = Caf\x82 \xA5"
                          "and\xA3 \xB0\xB1\n"),
            std::string::npos);

  std::string before = ReadFile(dir / "KIVO.CFG");
  // A character that code page 437 lacks, a byte that UTF-8 never uses, a lead byte with nothing
  // after it, and an overlong form of U+0001. The message names the character or the first bad
  // byte.
  struct Case {
    const char* assignment;
    const char* named;
  } cases[] = {
      {"systemName=Price in €", "\"€\" (U+20AC) is not a character of code page 437"},
      {"boardSysopName=\xFFx", "byte 0xFF is not UTF-8 text"},
      {"tagFile=\xC3", "byte 0xC3 is not UTF-8 text"},
      {"newsFile=\xC0\x81", "byte 0xC0 is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    auto run = KivocfgIn(dir, {"set", "KIVO.CFG", c.assignment}, "C.UTF-8");
    EXPECT_EQ(run.status, 1) << c.assignment;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "KIVO.CFG"), before) << c.assignment;
  }
}

TEST(Kivocfg, HelpListsTheFieldNames) {
  TempDir dir;
  auto help = Kivocfg(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  std::string words = help.out.substr(help.out.find("\nFields"));
  // The list is wrapped over lines. With line breaks turned into blanks, each name can be sought
  // between two blanks, so a longer name that contains it doesn't count.
  std::replace(words.begin(), words.end(), '\n', ' ');
  for (const char* name : {"formatLevel", "bbsId", "packCommands[1..3]", "bulletinFiles[1..20]",
                           "packetCapBySpeed[0..7]", "akas[0..9]", "fileBasePath"})
    EXPECT_NE(words.find(" " + std::string(name) + " "), std::string::npos) << name;
}

}  // namespace
