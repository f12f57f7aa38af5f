// Several processes post to the same Hudson base and the same JAM base at once, as the nodes of
// a board do: every message must arrive exactly once, under a number of its own, with indexes
// that agree with the headers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "msgbase/hudson_base.h"
#include "msgbase/jam_base.h"
#include "msgbase/text_buffer.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

// The totals checked below follow from these two: 4 writers with 40 messages each make 160.
constexpr int kWriters = 4;
constexpr int kMessagesEach = 40;

// Unique to one message, for example "w2m5". It is stored both as the subject and as the first
// line of the text, which lets the checks match a header with its text.
std::string Tag(int writer, int i) {
  return "w" + std::to_string(writer) + "m" + std::to_string(i);
}

// Runs in a child process and opens the bases itself, so the writers meet only in the files. A
// failed assertion would be recorded in the child alone, so each step returns its own code, 2 to
// 7, which the parent sees as exit status; 0 means that all messages were stored.
int Writer(const std::string& hudsonPath, const std::string& jamName, int writer) {
  RealClock clock;
  Toolkit tk(clock);
  HudsonBase hudson;
  if (!OpenHudsonFiles(tk, hudsonPath, hudson)) return 2;
  std::uint8_t subfields[kPostSubfieldBuffer];
  for (int i = 0; i < kMessagesEach; ++i) {
    std::string tag = Tag(writer, i);
    MsgHdrRecord h;
    h.sender = "Writer " + std::to_string(writer);
    h.receiver = "All";
    h.subject = tag;
    // The filler grows from 0 to 3900 characters, so texts of many lengths lie side by side and a
    // wrong text position shows.
    std::string text = tag + "\r" + std::string(static_cast<std::size_t>(100 * i), 't') + "\r";
    // Each writer posts to its own board, 1 to 4, so the active count of each board can be checked
    // afterwards.
    if (!AppendHudsonMessage(hudson, clock, 1 + writer, h, text)) return 3;

    // Opened and closed again for each message, while the Hudson base stays open for the whole
    // run.
    JamBase jam(jamName, subfields, sizeof subfields);
    if (!jam.OpenJamBase() && !jam.CreateJamBase()) return 4;
    // The lock is held from before the append until after it, so that two writers cannot take the
    // same message number.
    if (!LockJamBaseRetrying(jam, clock, true)) return 5;
    // Positions start at 1, so after the subject has been added pos - 1 is the length of the
    // subfields.
    std::size_t pos = 1;
    jam.AddJamSubfield(jamsub::kSubject, true, tag.data(), tag.size(), pos);
    JamMessageHeader fields;
    fields.attribute = kJamLocal;
    if (!AppendJamMessage(jam, fields, pos - 1, text, JamNameCrc("All"))) return 6;
    if (!jam.UnlockJamBase(false) || !jam.CloseJamBase()) return 7;
  }
  CloseHudsonBase(hudson);
  return 0;
}

TEST(ConcurrentAppend, EveryMessageOnceWithItsOwnNumber) {
  testing::TempDir dir;
  std::string hudsonPath = dir.path() + "/";
  std::string jamName = dir.path() + "/shared";
  // The info file starts as one whole record of zeros, the others with no records at all.
  testing::WriteFile(hudsonPath + "MSGINFO.BBS", std::string(kMsgInfoSize, '\0'));
  for (const char* n : {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "LASTREAD.BBS"}) {
    testing::WriteFile(hudsonPath + n, "");
  }
  {
    // The block ends the life of this JamBase before the fork, so no child starts with a copy of
    // it.
    std::uint8_t sub[kPostSubfieldBuffer];
    JamBase jam(jamName, sub, sizeof sub);
    ASSERT_TRUE(jam.CreateJamBase());
  }

  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must leave here: by returning it would go on to fork and check like the parent.
    // _exit also skips the exit handlers inherited from the parent.
    if (pid == 0) _exit(Writer(hudsonPath, jamName, w));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    // All children have to finish before the bases are read. WIFEXITED tells a normal exit from
    // death by a signal, for which there is no exit status.
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  const int total = kWriters * kMessagesEach;
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kMessagesEach; ++i) expected.insert(Tag(w, i));
  }

  FakeClock clock;
  Toolkit tk(clock);
  HudsonBase hudson;
  ASSERT_TRUE(OpenHudsonFiles(tk, hudsonPath, hudson));
  MsgInfoRecord info;
  ASSERT_TRUE(ReadHudsonInfo(hudson, info));
  // Nothing is deleted, so the highest number and the total are both 160; an update lost between
  // two writers would leave them lower.
  EXPECT_EQ(info.highest, total);
  EXPECT_EQ(info.total, total);
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(info.active[1 + w], kMessagesEach);
  ASSERT_EQ(HudsonIndexCount(hudson), std::uint32_t(total));
  std::vector<MsgIdxRecord> idx(total);
  ASSERT_EQ(ReadHudsonIndex(hudson, 0, idx.data(), total), total);
  std::set<std::string> seen;
  std::set<int> numbers;
  std::vector<std::uint8_t> text(kMaxTextLength);
  for (int p = 0; p < total; ++p) {
    MsgHdrRecord h;
    ASSERT_TRUE(ReadHudsonHeader(hudson, p, h));
    EXPECT_EQ(h.number, idx[p].number);
    EXPECT_EQ(h.board, idx[p].board);
    EXPECT_EQ(h.number, p + 1);  // numbers taken in the order the messages were stored
    numbers.insert(h.number);
    std::string receiver;
    ASSERT_TRUE(ReadHudsonReceiverEntry(hudson, p, receiver));
    EXPECT_EQ(receiver, "All");
    std::size_t n = ReadHudsonText(hudson, h.firstBlock, h.blockCount, text.data(), text.size());
    std::string body(reinterpret_cast<char*>(text.data()), n);
    // The carriage return is compared too, so that the tag "w1m1" does not match a text that
    // begins with "w1m10".
    EXPECT_EQ(body.substr(0, h.subject.size() + 1), h.subject + "\r");
    // The insert fails for a message stored twice; the comparison of the sets after the loop finds
    // one that is missing.
    EXPECT_TRUE(seen.insert(h.subject).second) << h.subject;
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(numbers.size(), std::size_t(total));
  CloseHudsonBase(hudson);

  std::uint8_t sub[kPackSubfieldBuffer];
  JamBase jam(jamName, sub, sizeof sub);
  ASSERT_TRUE(jam.OpenJamBase());
  EXPECT_EQ(jam.baseHeader.activeMessages, std::uint32_t(total));
  // The counter is expected to rise by two for each message, so 160 messages make 320.
  EXPECT_EQ(jam.baseHeader.modCounter, std::uint32_t(2 * total));
  // One index entry of 8 bytes for each message: 1280 bytes for 160.
  ASSERT_EQ(jam.FileSize(JamBase::kJdx), std::int64_t(total) * 8);
  seen.clear();
  std::uint32_t lastOffset = 0;
  for (std::uint32_t n = 1; n <= std::uint32_t(total); ++n) {
    ASSERT_TRUE(jam.ReadJamMessage(n, true)) << n;
    EXPECT_EQ(jam.header.messageNumber, n);
    // Headers must lie in the order of their numbers, and the first one must not start at offset
    // 0.
    EXPECT_GT(jam.index.headerOffset, lastOffset);
    lastOffset = jam.index.headerOffset;
    std::string tag(jam.SubfieldText(jamsub::kSubject));
    std::vector<std::uint8_t> body(jam.header.textLength);
    ASSERT_EQ(jam.ReadJamText(jam.header.textOffset, jam.header.textLength, body.data()),
              std::int64_t(body.size()));
    EXPECT_EQ(std::string(body.begin(), body.begin() + tag.size() + 1), tag + "\r");
    EXPECT_TRUE(seen.insert(tag).second) << tag;
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace kivo
