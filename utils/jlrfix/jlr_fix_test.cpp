/*
 * Runs RunJlrFix on small .JLR files in a temporary directory and compares both the screen text
 * and the bytes left on disk. The fixture's Run captures the report of one run in out, and Records
 * builds file contents with the same encoder the program uses. Expected text is written in CP437
 * and passed through Utf8, since the report is converted on its way out. The cases cover an empty
 * directory, mixed letter case, a partial last record, and files that must stay untouched.
 */
#include "utils/jlrfix/jlr_fix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/platform/files.h"
#include "toolkit/platform/local_terminal.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// Line ends are left out of the conversion because Report::Line writes them straight to the
// stream; as a CP437 character, 0x0A stands for a graphic sign.
std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += c == '\n' ? "\n" : Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return out;
}

// Puts the encoded records end to end without a header, which is the whole layout of a .JLR file
// as FixFile reads it.
std::string Records(const std::vector<JamLastRead>& records) {
  std::string bytes;
  for (const JamLastRead& r : records) {
    std::uint8_t b[kJamLastReadSize];
    EncodeJamLastRead(r, b);
    bytes.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return bytes;
}

// Must have the same length and character as RuleLine(0xCD, 74) in JlrFix::Run, or the comparisons
// of the full output fail.
const std::string kRule(74, '\xCD');

class JlrFixTest : public testing::ToolkitFixture {
 protected:
  int Run() {
    // Emptied so that a test with two runs sees only the second report afterwards.
    out.str("");
    return RunJlrFix(tk, home(), out);
  }
  // RunJlrFix puts file names directly behind the directory, so the separator has to be there.
  std::string home() const { return dir.path() + "/"; }

  testing::TempDir dir;
  std::ostringstream out;
};

TEST_F(JlrFixTest, AnEmptyDirectoryShowsTheHeadingAndTwoZeroCounts) {
  EXPECT_EQ(Run(), 0);
  // The two rules follow each other directly, since nothing is printed between them when no file
  // is found.
  EXPECT_EQ(out.str(), Utf8("\nJambase JLR correction facility\n" + kRule + "\n" + kRule +
                            "\nBases scanned = 0\nFixes applied = 0\n"));
}

TEST_F(JlrFixTest, GivesUnsetIdentifiersTheirNameChecksum) {
  const std::uint32_t anna = JamNameCrc("Anna Berg");
  const std::uint32_t bob = JamNameCrc("Bob Other");
  // Lower-case names, as mail processors write them, with and without a header file.
  WriteFile(home() + "linux.jlr", Records({{anna, 0xFFFFFFFF, 5, 6},
                                           {bob, 0, 7, 7},                  // left alone
                                           {0xFFFFFFFF, 0xFFFFFFFF, 1, 1},  // "fixed" as is
                                           {bob, bob, 9, 9}}));
  // Only the name of the header counts here: it gives the run something to lock, and its zero
  // bytes are not read by FixFile.
  WriteFile(home() + "linux.jhr", std::string(1024, '\0'));
  WriteFile(home() + "NET.JLR", Records({{bob, 0xFFFFFFFF, 2, 3}}));
  EXPECT_EQ(Run(), 0);
  // One 0xF9 mark stands for each rewritten record: one in NET.JLR and two in linux.jlr, which
  // makes the 3 fixes. The record with identifier 0 is not among them, as only 0xFFFFFFFF counts
  // as unset.
  EXPECT_EQ(out.str(), Utf8("\nJambase JLR correction facility\n" + kRule + "\n" +
                            "Scanning      NET.JLR\xF9, Done.\n"
                            "Scanning    linux.jlr\xF9\xF9, Done.\n" +
                            kRule + "\nBases scanned = 2\nFixes applied = 3\n"));
  EXPECT_EQ(
      ReadFile(home() + "linux.jlr"),
      Records(
          {{anna, anna, 5, 6}, {bob, 0, 7, 7}, {0xFFFFFFFF, 0xFFFFFFFF, 1, 1}, {bob, bob, 9, 9}}));
  EXPECT_EQ(ReadFile(home() + "NET.JLR"), Records({{bob, bob, 2, 3}}));

  // A second run finds only the record whose checksum is itself unset.
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out.str().find("Bases scanned = 2\nFixes applied = 1\n"), std::string::npos);
}

TEST_F(JlrFixTest, APartialRecordAtTheEndIsLeftAndReported) {
  const std::uint32_t anna = JamNameCrc("Anna Berg");
  // The tail is all 0xFF and so looks like an unset identifier; exactly two marks show that it was
  // not taken for a record.
  WriteFile(home() + "AREA.JLR", Records({{anna, 0xFFFFFFFF, 1, 1}, {anna, 0xFFFFFFFF, 2, 2}}) +
                                     std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7));
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(out.str().find(Utf8("Scanning     AREA.JLR\xF9\xF9, Done.\n"
                                "         The last 7 bytes of AREA.JLR are no whole record; "
                                "they are left as they are.\n")),
            std::string::npos)
      << out.str();
  EXPECT_EQ(ReadFile(home() + "AREA.JLR"), Records({{anna, anna, 1, 1}, {anna, anna, 2, 2}}) +
                                               std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7));
}

TEST_F(JlrFixTest, ABaseLockedByAnotherProgramOrAReadOnlyFileIsLeftAlone) {
  const std::string records = Records({{1, 0xFFFFFFFF, 1, 1}});
  WriteFile(home() + "BUSY.JLR", records);
  WriteFile(home() + "BUSY.JHR", std::string(1024, '\0'));
  WriteFile(home() + "FIXED.JLR", records);
  ::chmod((home() + "FIXED.JLR").c_str(), 0444);
  // Another program holds the base's lock (a descriptor of its own, as a separate process has).
  const int other = ::open((home() + "BUSY.JHR").c_str(), O_RDWR);
  RecordLock lock;
  ASSERT_TRUE(lock.Acquire(other, kJamLockOffset, kJamLockLength));
  const std::int64_t start = clock.MonotonicMs();
  EXPECT_EQ(Run(), 1);
  // The fixture's clock must have moved on by every pause between the tries, which shows that the
  // run waited before it gave up.
  EXPECT_GE(clock.MonotonicMs() - start, kJamLockRetries * kJamLockRetryMs);
  EXPECT_NE(out.str().find("Scanning     BUSY.JLR, not fixed: the base stays locked by another "
                           "program.\n"
                           "Scanning    FIXED.JLR, not fixed: it is read-only.\n"),
            std::string::npos)
      << out.str();
  // Neither file counts as scanned, because the lock and the read-only test come before the
  // counter.
  EXPECT_NE(out.str().find("Bases scanned = 0\n"), std::string::npos);
  EXPECT_EQ(ReadFile(home() + "BUSY.JLR"), records);
  EXPECT_EQ(ReadFile(home() + "FIXED.JLR"), records);
  lock.Release();
  ::close(other);

  // Once the other program lets go, the base is fixed.
  EXPECT_EQ(Run(), 1);  // FIXED.JLR stays read-only
  // The record's checksum is 1, so its identifier becomes 1 too.
  EXPECT_EQ(ReadFile(home() + "BUSY.JLR"), Records({{1, 1, 1, 1}}));
}

}  // namespace
}  // namespace kivo
