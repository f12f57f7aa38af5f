/*
 * Types a string of keys for a caller, runs the conference selection until Q ends it, then checks
 * the selection bytes, the local screen rows and the text sent to the caller. The first two tests
 * cover the plain byte functions, the others share one fixture. Keys must be queued before the run
 * starts. Sent text piles up over several runs, so a test that looks at a single run takes the
 * older text out first.
 */
#include "door/conference_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/menu_board_fixture.h"
#include "tests/testing/kivo_run.h"
#include "toolkit/console.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

using testing::Plain;
using testing::ReadFile;

// Four bits compete for the first letter, and the first one set wins in the order 1 g, 2 p, 4 a,
// 64 c: 64|4 shows a, 0xFF shows g. Bits 8, 16, 32 and 128 have places of their own for w, k, f
// and n, so 26 = 2+8+16 gives p, w and k.
TEST(AreaSelectionLetters, TypeLetterThenTheFourFlags) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "....."},     {4, "a...."},    {26, "pwk.."},     {1 | 2 | 4, "g...."},
      {2 | 4, "p...."}, {64, "c...."},   {64 | 4, "a...."}, {128, "....n"},
      {192, "c...n"},   {0xFF, "gwkfn"}, {32 | 8, ".w.f."}};
  for (auto [selection, letters] : cases) {
    EXPECT_EQ(AreaSelectionLetters(static_cast<std::uint8_t>(selection)), letters) << selection;
  }
}

// A join replaces the old choice, so 5 joined with 4 is 4. With bit 128 set the result is 192
// whatever is chosen: 0xA2 is 128+32+2, and its 32 and 2 are lost as well. A drop keeps nothing
// but bit 128.
TEST(AreaSelectionBytes, JoinAndDropKeepTheNetworkMark) {
  EXPECT_EQ(JoinedSelection(0, 26), 26);
  EXPECT_EQ(JoinedSelection(5, 4), 4);
  EXPECT_EQ(JoinedSelection(128, 4), 192);
  EXPECT_EQ(JoinedSelection(0xA2, 1), 192);
  EXPECT_EQ(DroppedSelection(26), 0);
  EXPECT_EQ(DroppedSelection(192), 128);
  EXPECT_EQ(DroppedSelection(128), 128);
}

class Selection : public testing::MenuBoard {
 protected:
  // Runs the selection on the keys typed; the exit code, or -1 when it returned.
  int Select(const std::string& keys) {
    line.Type(keys);
    return Run([&] { ConferenceSelection(door); });
  }
  std::uint8_t Byte(int area) const {
    return door.caller.user.areaSelection[static_cast<std::size_t>(area)];
  }
  // The cell of a shown area as the caller sees it.
  static std::string Cell(int area, const char* letters) {
    // The blank count is unsigned, so a number may have four digits at most. Area 7 gets three
    // blanks in front, area 10 two.
    std::string number = std::to_string(area);
    return std::string(4 - number.size(), ' ') + number + "  " + letters + "  Area number " +
           number;
  }
};

// Rows 3 to 20 hold 18 lines of two cells, filled from left to right, 36 cells in all. With area 3
// skipped, the 36th cell is area 37, at the right of row 20.
TEST_F(Selection, FirstPageListsTheReadableAreasInTwoColumns) {
  EXPECT_EQ(Select("Q"), -1);
  EXPECT_NE(Row(1).find("Conference Selection"), std::string::npos);
  EXPECT_EQ(Row(2).substr(0, 79), std::string(79, '\xC4'));
  // Area 3 is not readable: area 4 takes its place.
  EXPECT_EQ(Row(3), PadRight(Cell(1, "....."), 40) + PadRight(Cell(2, "....."), 40));
  EXPECT_EQ(Row(4).substr(0, 40), PadRight(Cell(4, "....."), 40));
  EXPECT_EQ(Row(20).substr(40, 40), PadRight(Cell(37, "....."), 40));
  EXPECT_EQ(Row(21).substr(0, 79), std::string(79, '\xC4'));
  EXPECT_EQ(Row(22).substr(0, 40), PadRight("(N)ext, (J)oin, (D)rop, (H)elp, (Q)uit.", 40));
  EXPECT_EQ(tk.screen.GetCell(3, 1).attr, door.colours[9]);
  EXPECT_EQ(tk.screen.GetCell(3, 7).attr, door.colours[11]);
  EXPECT_EQ(tk.screen.GetCell(3, 14).attr, door.colours[10]);
}

TEST_F(Selection, JoinWithEnterEverywhereStoresAllAndRedrawsOnlyThatCell) {
  // After the 7 and its Enter, four more Enters take the defaults for the type, two yes/no
  // questions and the starting point. The default type stores 4.
  EXPECT_EQ(Select("J7\r\r\r\r\rQ"), -1);
  EXPECT_EQ(Byte(7), 4);
  EXPECT_EQ(Row(5).substr(40, 40), PadRight(Cell(7, "a...."), 40));
  const std::string sent = Plain(line.sent());
  const std::string afterJoin = sent.substr(sent.find("Start from your last read message?"));
  EXPECT_NE(afterJoin.find("   7  "), std::string::npos);
  EXPECT_EQ(afterJoin.find("   6  "), std::string::npos);  // not written again
  EXPECT_EQ(afterJoin.find("   8  "), std::string::npos);
  EXPECT_EQ(Count(afterJoin, "Apply Keywords?"), 0);
  EXPECT_EQ(Count(sent, "Number of messages"), 0);
}

TEST_F(Selection, JoinAnswersBuildTheByte) {
  struct Case {
    const char* answers;  // after "Join: 7"
    int stored;
    const char* letters;
    bool keywordsAsked;
  };
  // The first letter picks the type, the next two answers set 8 and 32, and a third, when asked,
  // sets 16: aNYY stores 4+32+16 = 52. The last case is split into two literals because an A right
  // behind the Escape code would be read as a hex digit.
  const std::vector<Case> cases = {
      {"PYNY\r", 26, "pwk..", true},
      {"ANN\r", 4, "a....", false},   // All without filters: no keyword question
      {"aNYY\r", 52, "a.kf.", true},  // filters bring the keyword question back
      {"G\r\rN\r", 1, "g....", true},
      {"x?\x1b"
       "A\rN\r",
       4, "a....", false},  // ? explains; other keys are passed over
  };
  for (const Case& c : cases) {
    // All cases run on one door, so the byte and the sent text of the previous case are cleared,
    // or its keyword question would be found again.
    door.caller.user.areaSelection[7] = 0;
    line.TakeSent();
    EXPECT_EQ(Select(std::string("J7\r") + c.answers + "Q"), -1) << c.answers;
    EXPECT_EQ(Byte(7), c.stored) << c.answers;
    EXPECT_EQ(Row(5).substr(40, 40), PadRight(Cell(7, c.letters), 40)) << c.answers;
    EXPECT_EQ(line.sent().find("Apply Keywords? (y/N)") != std::string::npos, c.keywordsAsked)
        << c.answers;
  }
  // The sent text still belongs to the last case, the one that types ?, since it is taken out only
  // at the start of a round.
  EXPECT_NE(line.sent().find("A=All messages, P=Personal only, G=General (personal and messages "
                             "to \"ALL\")"),
            std::string::npos);
}

// One set of answers treats the two areas differently: area 9 carries bit 128 and goes to 192,
// area 10 takes the 26 that the answers make.
TEST_F(Selection, NetworkAreaJoinsAs192AndDropsTo128) {
  door.caller.user.areaSelection[9] = 128;
  door.caller.user.areaSelection[10] = 26;
  EXPECT_EQ(Select("Q"), -1);
  EXPECT_EQ(Row(6).substr(40, 40), PadRight(Cell(9, "....n"), 40));
  EXPECT_EQ(Select("J9,10\rPYNY\rQ"), -1);
  EXPECT_EQ(Byte(9), 192);
  EXPECT_EQ(Byte(10), 26);
  EXPECT_EQ(Row(6).substr(40, 40), PadRight(Cell(9, "c...n"), 40));
  EXPECT_EQ(Select("D9 10\rQ"), -1);
  EXPECT_EQ(Byte(9), 128);
  EXPECT_EQ(Byte(10), 0);
  EXPECT_EQ(Row(7).substr(0, 40), PadRight(Cell(10, "....."), 40));
}

TEST_F(Selection, JoinAllReachesEveryAreaOfTheBoard) {
  EXPECT_EQ(Select("Jall\r\r\r\r\rQ"), -1);
  for (int n = 1; n <= kAreas; ++n) EXPECT_EQ(Byte(n), 4) << n;  // also 3, 40 and 44
  EXPECT_EQ(Byte(kAreas + 1), 0);
}

TEST_F(Selection, JoinThatMarksNothingOnlyRedrawsThePrompt) {
  for (const char* typed : {"\r", "3001\r", "abc\r"}) {
    line.TakeSent();
    EXPECT_EQ(Select(std::string("J") + typed + "Q"), -1) << typed;
    const std::string sent = line.sent();
    const std::string afterJoin = sent.substr(sent.find("Join: "));
    EXPECT_EQ(afterJoin.find("Receive which type"), std::string::npos) << typed;
    EXPECT_EQ(afterJoin.find("Area number"), std::string::npos) << typed;
    EXPECT_NE(afterJoin.find("(J)oin, (D)rop"), std::string::npos) << typed;
  }
  for (int n = 1; n <= 2000; ++n) ASSERT_EQ(Byte(n), 0) << n;
}

TEST_F(Selection, PointersMovedBackOnJoinAreCommittedAtOnce) {
  EXPECT_EQ(Select("J1 2 5\r\r\r\rN0\rQ"), -1);
  // 0 messages back: the newest message of each area is the last one read.
  EXPECT_EQ(HudsonLastRead(1), 5);
  EXPECT_EQ(HudsonLastRead(5), 25);
  const std::string jlr = ReadFile(dir / "jam/TWO.JLR");
  // One 16-byte JAM last-read record; its third 32-bit word, at offset 8, is the last message
  // read.
  ASSERT_EQ(jlr.size(), 16u);
  EXPECT_EQ(GetU32(reinterpret_cast<const std::uint8_t*>(jlr.data()), 8), 10u);
  EXPECT_NE(line.sent().find("Please wait..."), std::string::npos);

  EXPECT_EQ(Select("J5\r\r\r\rN3\rQ"), -1);
  EXPECT_EQ(HudsonLastRead(5), 22);
  // N and then no number leaves the pointers alone.
  EXPECT_EQ(Select("J5\r\r\r\rN\rQ"), -1);
  EXPECT_EQ(HudsonLastRead(5), 22);
  EXPECT_EQ(Byte(5), 4);
}

TEST_F(Selection, NextAndPreviousStopAtTheEnds) {
  // P on the first page and N on the last are passed over: nothing is drawn again.
  EXPECT_EQ(Select("PPNNQ"), -1);
  std::string sent = Plain(line.TakeSent());
  EXPECT_EQ(Count(sent, "   1  ....."), 1);
  EXPECT_EQ(Count(sent, "  38  ....."), 1);
  EXPECT_NE(Row(22).find("(P)revious, (J)oin"), std::string::npos);
  EXPECT_EQ(Row(3), PadRight(Cell(38, "....."), 40) + PadRight(Cell(39, "....."), 40));
  EXPECT_EQ(Row(5).substr(40, 40), PadRight(Cell(45, "....."), 40));
  EXPECT_EQ(Row(6), std::string(80, ' '));  // the rest of the page is blank

  // A new run starts on page one again: N draws page two, the first P draws page one a second
  // time, and the second P does nothing.
  EXPECT_EQ(Select("NPPQ"), -1);
  sent = Plain(line.TakeSent());
  EXPECT_EQ(Count(sent, "  38  ....."), 1);
  EXPECT_EQ(Count(sent, "   1  ....."), 2);
  EXPECT_EQ(Row(3).substr(0, 40), PadRight(Cell(1, "....."), 40));
}

TEST_F(Selection, PlainTextDrawsTheWholePageAfterEveryChange) {
  tk.call.graphics = GraphicsMode::Ascii;
  EXPECT_EQ(Select("J7\r\r\r\r\rD8\rQ"), -1);
  const std::string sent = line.TakeSent();
  EXPECT_EQ(sent.find('\x1b'), std::string::npos);
  // One page on entry, one after the join and one after the drop.
  EXPECT_EQ(Count(sent, "Conference Selection"), 3);
  EXPECT_EQ(Count(sent, "   1  ....."), 3);
  EXPECT_EQ(Count(sent, "  37  ....."), 3);
  // A row: the left cell, the right one without its last blank, a line end.
  EXPECT_NE(sent.find(PadRight(Cell(1, "....."), 40) + PadRight(Cell(2, "....."), 39) + "\n\r"),
            std::string::npos);
  EXPECT_NE(sent.find("\r" + std::string(79, '-') + "\n\r"), std::string::npos);
  EXPECT_EQ(Byte(7), 4);
  // Local mirror: the last page drawn, rows in place.
  EXPECT_EQ(Row(5).substr(40, 40), PadRight(Cell(7, "a...."), 40));
  EXPECT_EQ(Row(6).substr(0, 40), PadRight(Cell(8, "....."), 40));
  EXPECT_EQ(Row(20).substr(40, 40), PadRight(Cell(37, "....."), 40));
  EXPECT_EQ(Row(21).substr(0, 79), std::string(79, '-'));
}

TEST_F(Selection, HelpShowsTheFileAndDrawsEverythingAgain) {
  EXPECT_EQ(Select("Hn Q"), -1);
  const std::string sent = Plain(line.TakeSent());
  EXPECT_NE(sent.find("CONFERENCE SELECTION HELP"), std::string::npos);
  // Once on entry and once after the help; the help's own heading is in capitals and does not
  // count.
  EXPECT_EQ(Count(sent, "Conference Selection"), 2);
  EXPECT_EQ(Count(sent, "   1  ....."), 2);
}

TEST_F(Selection, TypedAheadBurstsAndStrayBytesLeaveADefinedScreen) {
  // A burst with control bytes, Escape sequences and UTF-8 bytes at every prompt.
  EXPECT_EQ(Select("\x1b[A\xc3\xa9\x01Jx7\x1b\x07"
                   "7\rz\x02g\x1b[Bynnq\r"
                   "N\x1bPQ"),
            -1);
  // The g stores 1 and the y after it 8, while the n answers add nothing. N and P then lead to
  // page two and back, so the prompt offers Next without Previous.
  EXPECT_EQ(Byte(7), 1 | 8);
  EXPECT_EQ(Row(5).substr(40, 40), PadRight(Cell(7, "gw..."), 40));
  EXPECT_NE(Row(22).find("(N)ext, (J)oin"), std::string::npos);
}

}  // namespace
}  // namespace kivo
