/*
 * Checks the prompts by typing keys into the fixture's line before each call and comparing the
 * answer, and often the exact bytes sent to the caller. Since the keys are queued first, a case
 * must type enough to end its prompt; the timed question is the exception, as it can end on the
 * clock alone. Taking the sent bytes also empties the record, so each comparison covers what was
 * sent since the one before.
 */
#include "toolkit/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/console.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/terminate.h"

namespace kivo {
namespace {

class PromptTest : public testing::ToolkitFixture {
 protected:
  PromptTest() {
    // The colour changes expected below are written out as ANSI sequences.
    tk.call.graphics = GraphicsMode::Ansi;
    tk.call.minutesLeft = 60;
    tk.settings.lastMinute = 0;  // the clock starts at 10:00:30
  }

  // Steps on by one character after a match, so overlapping matches would count too. The number
  // comes back as text, to be compared with "2" and the like.
  std::string Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return std::to_string(n);
  }
};

// In the Name case the leading blank and the apostrophe are dropped, so the b follows an O and
// turns lower case, while the s after the hyphen is raised. The two Capital cases show that
// letters after the first keep their case.
TEST_F(PromptTest, InputLineFiltersByKind) {
  struct Case {
    InputKind kind;
    int max;
    std::string typed;
    std::string result;
  } cases[] = {
      {InputKind::Name, 40, " jOHN o'bRIEN-sMITH\r", "John Obrien-Smith"},
      {InputKind::Free, 10, " ab  \r", " ab  "},
      {InputKind::Upper, 10, " 5 ab  \r", "5 AB"},
      {InputKind::Lower, 10, "AbC\r", "abc"},
      {InputKind::Digits, 10, "1a2-3\r", "123"},
      {InputKind::Letters, 10, "a1b?c\r", "ABC"},
      {InputKind::Capital, 10, "hELLO\r", "HELLO"},
      {InputKind::Capital, 10, "x y\r", "X y"},
      {InputKind::Digits, 3, "12345\r", "123"},    // full: further keys ignored
      {InputKind::Upper, 10, "abc\b\bx\r", "AX"},  // backspace takes one back
      {InputKind::Upper, 10,
       "abc\x1b"
       "de\r",
       "DE"},                                    // Escape takes all back
      {InputKind::Upper, 10, "\nab\n\r", "AB"},  // the LF of CR LF is no key
      {InputKind::Free, 10,
       "ab\x7f"
       "c\r",
       "ac"},  // DEL is backspace
  };
  for (const Case& c : cases) {
    line.Type(c.typed);
    EXPECT_EQ(InputLine(tk, c.max, 15, c.kind), c.result) << c.typed;
  }
}

// The first Enter comes at six characters and is ignored, so the 7 joins the same answer and the
// second Enter ends it. In the other number only the x is refused.
TEST_F(PromptTest, PhoneNeedsSevenCharacters) {
  line.Type("123456\r");
  line.Type("7\r");
  EXPECT_EQ(InputLine(tk, 20, 15, InputKind::Phone), "1234567");
  line.Type("(555) 12-3x4\r");
  EXPECT_EQ(InputLine(tk, 20, 15, InputKind::Phone), "(555) 12-34");
}

// "AB" in a field of 3 leaves 3 - 2 + 1 = 2 blanks and 4 backspaces for the redraw; "pw" in a
// field of 4 leaves 3 and 5. The input background, 1 * 16 + 15, shows as 44 and the plain colour
// as 40.
TEST_F(PromptTest, InputLineDrawsTheFieldAndRedrawsItInThePlainColour) {
  tk.settings.inputBackground = 1;
  line.Type("ab\r");
  EXPECT_EQ(InputLine(tk, 3, 15, InputKind::Upper), "AB");
  EXPECT_EQ(line.TakeSent(), "\x1b[0;1;44;37m   \b\b\bAB\x1b[0;1;40;37m  \b\b\b\bAB");

  line.Type("pw\r");
  EXPECT_EQ(InputLine(tk, 4, 7, InputKind::Secret), "pw");
  EXPECT_EQ(line.TakeSent(), "\x1b[0;44;37m    \b\b\b\b\xFE\xFE\x1b[0;40;37m   \b\b\b\b\b\xFE\xFE");
  // The first answer filled two cells, so the secret field starts at the third; the local screen
  // must hide the typed letter as well.
  EXPECT_EQ(tk.screen.GetCell(1, 3).ch, 0xFE);
}

// Keys that are no answer show nothing, and the lower-case default comes back as a capital.
TEST_F(PromptTest, AskYesNoTakesOnlyYNOrEnter) {
  line.Type("xq\r");
  EXPECT_EQ(AskYesNo(tk, 'n'), 'N');
  EXPECT_EQ(line.TakeSent(), "No");
  line.Type("zy");
  EXPECT_EQ(AskYesNo(tk, 'N'), 'Y');
  EXPECT_EQ(line.TakeSent(), "Yes");
}

TEST_F(PromptTest, TimedQuestionShowsThreeDotsAndOverwritesThem) {
  std::int64_t start = clock.MonotonicMs();
  EXPECT_EQ(AskYesNoTimed(tk, 'Y', 10), 'Y');
  std::int64_t waited = clock.MonotonicMs() - start;
  // The range allows for a start partway through a second, which shortens the first step of the
  // countdown.
  EXPECT_GE(waited, 9000);
  EXPECT_LE(waited, 11000);
  EXPECT_EQ(line.TakeSent(), "...\b\b\bYes");

  // A key before the last three seconds: no dots, "No " covers nothing.
  line.Type("n");
  EXPECT_EQ(AskYesNoTimed(tk, 'Y', 10), 'N');
  EXPECT_EQ(line.TakeSent(), "No ");
}

TEST_F(PromptTest, ShowTextFilePausesEvery23Lines) {
  testing::TempDir dir;
  std::string text;
  for (int i = 1; i <= 50; ++i) text += "line " + std::to_string(i) + "\r\n";
  testing::WriteFile(dir / "HELP.TXT", text);

  // 50 lines pause after 23 and 46; the two Ys answer those, and the blank ends the closing
  // prompt.
  line.Type("YY ");
  ShowTextFile(tk, dir / "HELP.TXT");
  std::string sent = line.TakeSent();
  EXPECT_EQ(Count(sent, "Continue? (Y/n)"), "2");
  EXPECT_NE(sent.find("line 50\n\r"), std::string::npos);
  EXPECT_NE(sent.find(" Press Space to Continue"), std::string::npos);

  // The n stops after the first page; x does not end the closing prompt, Enter does.
  line.Type("nx\r");
  ShowTextFile(tk, dir / "HELP.TXT");
  sent = line.TakeSent();
  EXPECT_EQ(Count(sent, "Continue? (Y/n)"), "1");
  EXPECT_NE(sent.find("line 23\n\r"), std::string::npos);
  EXPECT_EQ(sent.find("line 24"), std::string::npos);
  EXPECT_NE(sent.find(" Press Space to Continue"), std::string::npos);

  // A missing file: the last prompt only. A very long line is cut to 255 characters.
  line.Type(" ");
  ShowTextFile(tk, dir / "NONE.TXT");
  EXPECT_NE(line.TakeSent().find(" Press Space to Continue"), std::string::npos);
  testing::WriteFile(dir / "LONG.TXT", std::string(3000, 'x') + "\r\nend\r\n");
  line.Type(" ");
  ShowTextFile(tk, dir / "LONG.TXT");
  sent = line.TakeSent();
  // The cut part is dropped and not carried to a new line: 255 characters are followed by the line
  // end, and 256 in a row appear nowhere.
  EXPECT_NE(sent.find(std::string(255, 'x') + "\n\r"), std::string::npos);
  EXPECT_EQ(sent.find(std::string(256, 'x')), std::string::npos);
}

TEST_F(PromptTest, PutCentredPadsBothSides) {
  struct Case {
    std::string text;
    int width;
    int lead;
    int trail;
  } cases[] = {
      {" Press Space to Continue", 78, 27, 27},
      {"abc", 9, 3, 3},
      {"ab", 79, 38, 39},
      {"abcdefghijkl", 10, 0, 0},
  };
  // The halves are rounded before they are subtracted: "ab" in 79 has 39 - 1 = 38 blanks before it
  // and the odd one behind. Twelve characters in a width of 10 come out whole, without blanks.
  for (const Case& c : cases) {
    tk.screen.SetWindow(1, 24);
    PutCentred(tk, c.text, c.width);
    EXPECT_EQ(line.TakeSent(), std::string(c.lead, ' ') + c.text + std::string(c.trail, ' '))
        << c.text;
    EXPECT_EQ(tk.screen.RowText(1).substr(0, c.lead + c.text.size()),
              std::string(c.lead, ' ') + c.text);
  }
}

// The fifth call wraps round, so the backslash is sent twice and the counter ends at 1.
TEST_F(PromptTest, SpinCyclesThroughTheFourCharacters) {
  int counter = 0;
  for (int i = 0; i < 5; ++i) Spin(tk, counter);
  EXPECT_EQ(line.TakeSent(), "\b\\\b|\b/\b-\b\\");
  EXPECT_EQ(counter, 1);
}

}  // namespace
}  // namespace kivo
