// The real programs in a pseudo-terminal of 80 by 25, as a board starts a door: the test sits on
// the other side of the terminal, reads what the program shows and types the caller's keys. With
// it the sample board that mkboard writes, and the texts of the terminal.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/testing/board_builder.h"
#include "tests/testing/temp_dir.h"

namespace kivo::testing {

// Text as it reached the terminal, with the ANSI sequences taken out.
std::string Plain(const std::string& s);
// The text without its blanks.
std::string NoBlanks(const std::string& s);
// The 80 x 25 screen that terminal output leaves, row by row (rows end in "\n", trailing blanks
// cut): cursor moves (ESC [ row ; col H), clears (ESC [ 2 J, ESC [ K), CR, LF and backspace are
// followed, other sequences skipped, and a UTF-8 character takes one cell. The door's local
// mirror paints only the cells that changed, in whatever order the paints fall, so a row is read
// here, not in the stream.
std::string ScreenText(const std::string& output);
// The lines of a text whose lines end in CR LF (a last line without one counts too).
std::vector<std::string> CrLfLines(const std::string& text);

// How ReadUntil looks for its text in the output.
enum class Match {
  kRaw,    // in the bytes as they came
  kPlain,  // in the plain text (no ANSI sequences)
  // In the plain text, blanks left out on both sides: the local screen is painted cell by cell
  // and blanks that did not change are skipped.
  kPlainWithoutBlanks,
};
// Whether the output shows text, looked for as match says.
bool Shows(const std::string& output, const std::string& text, Match match);

// One run of a program of the build in a pseudo-terminal. Its standard input, output and error
// are the terminal: in a local call the door's own, in a remote call (no KIVO_LINE) the
// caller's line. KIVO_LINE, KIVO_CONSOLE and RA are taken from the environment before `env` is
// set; dir empty: the program starts in the current directory.
class PtyRun {
 public:
  PtyRun(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
         const std::map<std::string, std::string>& env = {}, Match match = Match::kPlain);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads until the output after the mark shows `text` (true), or 30 seconds have passed.
  bool ReadUntil(const std::string& text);
  // Reads until the terminal shows `text` on one of its rows (ScreenText of all output), or 30
  // seconds have passed: for screens painted cell by cell, where a row's unchanged cells are
  // not sent again.
  bool ReadUntilOnScreen(const std::string& text);
  void Type(const std::string& keys);
  // Types keys when the program may have ended already.
  void TypeIfRunning(const std::string& keys);
  // The caller hangs up: the test's side of the terminal is closed.
  void HangUp();
  // Runs a program of the caller's side with the terminal as its standard input and output, in
  // dir; its exit status.
  int RunOnLine(const std::string& dir, const std::vector<std::string>& command);
  // The same, as a caller's terminal program runs it at the far end of a network: the program
  // gets a socket of its own whose bytes are copied to and from the terminal, so that its own
  // flushes and mode changes never touch the door's line. Until it ends, every byte the door
  // sends goes to the program; afterwards the test reads the door again.
  int RunRelayed(const std::string& dir, const std::vector<std::string>& command);
  // The exit status (1000 + signal when killed); -1 when the program has not ended within 30
  // seconds.
  int Wait();
  // Reads what the program shows for ms milliseconds; false when it ends meanwhile (Wait then
  // gives its status).
  bool RunsFor(int ms);
  // Reads what the program shows until the file at path holds text (true), the program has
  // ended, or 30 seconds have passed: for a step that the terminal may not show, such as a
  // line of the door's log.
  bool ReadUntilFileHolds(const std::string& path, const std::string& text);
  // Forget what was seen, so that a later ReadUntil looks only at what comes next.
  void Mark() { mark_ = seen_.size(); }

  // All output so far: as plain text, and as it came.
  std::string shown() const { return Plain(seen_); }
  // What the terminal shows now.
  std::string screen() const { return ScreenText(seen_); }
  const std::string& seen() const { return seen_; }

 private:
  bool Found(const std::string& text) const;
  // Takes what the program wrote within ms milliseconds; false at the end of the output.
  bool Pump(int ms);

  Match match_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;  // once reaped
  std::string seen_;
  std::size_t mark_ = 0;
};

// A test on a sample board written by mkboard in dir/board.
class SampleBoardTest : public ::testing::Test {
 public:
  // Writes the board of the description: node is its start-up directory, door the door's
  // directory (with the built SCREENS.PAC), ra the board's own, env the variables of its
  // board.env (RA, KIVO_HOME ...).
  void WriteBoard(const std::string& description);
  void WriteBoard(const BoardBuilder& board) { WriteBoard(board.Description()); }

  // kivo -D for a local caller who takes the packet (it lands in the local download directory):
  // what the caller saw.
  std::string LocalDownload();
  // kivo -U for a local caller whose reply packet is already in the upload directory: the
  // summary screen the caller saw at the end, without blanks ("Messagesinserted2" ...).
  std::string LocalUpload();

  TempDir dir;
  std::map<std::string, std::string> env;
  std::string node, door, ra;
};

}  // namespace kivo::testing
