/*
 * Runs ProcessReplyPacket on .MSG files built in memory and checks what the caller saw, the log,
 * the message bases and MESSAGES.DUP. The tests start behind receiving and unpacking: Process
 * writes the bytes as TESTBBS.MSG into a work directory and returns the screen output. The board
 * and its duplicate file live on between calls within one test, so a text posted once is refused
 * the next time unless the test clears the files or switches the check off.
 */
#include "reply/upload_flow.h"

#include <gtest/gtest.h>

#include "reply/reply_board_fixture.h"
#include "tests/testing/reply_packet.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::ReplyMessageFile;
using testing::TestReply;
using testing::WriteFile;

class UploadTest : public testing::ReplyBoard {
 protected:
  // The work directory has to exist before a test changes into it.
  void SetUp() override {
    ReplyBoard::SetUp();
    ASSERT_TRUE(MakeDirectory(dir / "work"));
  }
  // Processes the .MSG bytes as the unpacked packet; what the caller saw.
  std::string Process(const std::string& msg) {
    // ProcessReplyPacket opens the .MSG by its bare name, so the current directory must be the one
    // the file is written to.
    testing::ScopedCwd cwd(dir / "work");
    WriteFile(dir / "work/TESTBBS.MSG", msg);
    // Drops the output of earlier calls; otherwise a search in the result could hit text from the
    // packet before.
    line.TakeSent();
    // Keys are typed ahead, since the run waits for the space bar before it returns.
    line.Type("  ");
    EXPECT_EQ(Run([&] { ProcessReplyPacket(door); }), -1);
    return Sent();
  }
  static TestReply Text(int conference, const std::string& text) {
    TestReply r;
    r.conference = conference;
    r.text = text;
    return r;
  }
};

// Of five replies two are posted (One and Two), two are rejected (area 0 and the second One), and
// the control message is in neither count. Only One lands in the Hudson base, because conference 3
// is a JAM area.
TEST_F(UploadTest, PostsEveryReplyAndCounts) {
  TestReply control;
  control.to = "KIVO";
  control.subject = "ADD";
  control.conference = 3;
  const std::string shown =
      Process(ReplyMessageFile("TESTBBS", {Text(1, "One\n"), control, Text(3, "Two\n"),
                                           Text(0, "Nowhere\n"), Text(1, "One\n")}));
  EXPECT_NE(shown.find("UPLOAD MAIL"), std::string::npos);
  EXPECT_NE(shown.find("   1  General                  All                   Hello"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("   3  Remote Maintainance      ADD"), std::string::npos);
  EXPECT_NE(shown.find("   0  Invalid area"), std::string::npos);
  EXPECT_NE(shown.find("Duplicate"), std::string::npos);
  EXPECT_NE(shown.find("Messages inserted      2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Messages rejected      2"), std::string::npos);
  EXPECT_EQ(HudsonCount(), 1u);
  EXPECT_EQ(door.caller.user.areaSelection[3], 0x04);
  EXPECT_EQ(tk.call.messagesPosted, 2);
  EXPECT_NE(Log().find("Posted 2 messages"), std::string::npos);
  // Ignoring a lost carrier is limited to the posting; it must be off again afterwards.
  EXPECT_FALSE(tk.settings.ignoreCarrierLoss);
}

// The lower-case name shows that letter case does not matter for the receiver. The duplicate file
// stays empty although the same message comes twice, because control messages never reach the
// signature.
TEST_F(UploadTest, APacketOfControlMessagesOnlyPostsNothing) {
  TestReply control;
  control.to = "qmail";
  control.subject = "DROP";
  const std::string shown = Process(ReplyMessageFile("TESTBBS", {control, control}));
  EXPECT_NE(shown.find("Messages inserted      0"), std::string::npos);
  EXPECT_NE(shown.find("Messages rejected      0"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "MESSAGES.DUP"), "");
}

// The tag is compared with its letter case, so "testbbs" is refused on a board called TESTBBS.
TEST_F(UploadTest, TheTagMustBeThisBoards) {
  for (const std::string& tag :
       std::vector<std::string>{"testbbs", "OTHER", std::string(128, 'T')}) {
    const std::string shown = Process(ReplyMessageFile(tag, {Text(1, "One\n")}));
    // A tag that fills the whole 128-byte block is expected to read as empty, so screen and log
    // show just the quotes.
    const std::string shownTag = tag.size() > 8 ? "" : tag;
    EXPECT_NE(shown.find("Sorry, but this QWK packet is not intended for this system. It"),
              std::string::npos);
    EXPECT_NE(shown.find("bears the tag of \"" + shownTag +
                         "\", and should be sent there for processing."),
              std::string::npos)
        << shown;
    EXPECT_NE(Log().find("Packet marked for \"" + shownTag + "\""), std::string::npos);
    EXPECT_EQ(shown.find("UPLOAD MAIL"), std::string::npos);
  }
  EXPECT_EQ(HudsonCount(), 0u);
}

// Does not use Process, which would write the very file that has to be absent. One key is enough
// for the one prompt on this path.
TEST_F(UploadTest, NoMessageFile) {
  testing::ScopedCwd cwd(dir / "work");
  line.Type(" ");
  EXPECT_EQ(Run([&] { ProcessReplyPacket(door); }), -1);
  EXPECT_NE(Sent().find("Cannot locate the message packet within the file.  Make sure"),
            std::string::npos);
  EXPECT_NE(Log().find("No messages in packet"), std::string::npos);
}

TEST_F(UploadTest, LongRepliesAreCutAndTheNextOneStillRead) {
  // 327 text blocks fit whole; a reply of 329 blocks keeps 325 of them.
  std::string whole = std::string(327 * 128 - 10, 'a') + "\nEND\n";
  // LOST opens text block 326, the first one behind the 325 that are kept. The text is 328 blocks
  // in all, which with the header makes the 329.
  std::string cut = std::string(325 * 128, 'b') + "LOST" + std::string(3 * 128 - 4, 'c');
  Process(ReplyMessageFile("TESTBBS", {Text(1, whole), Text(1, cut), Text(1, "After\n")}));
  ASSERT_EQ(HudsonCount(), 3u);
  const std::string first = Hudson(0).text;
  EXPECT_NE(first.find("END\r\r___ Kivo"), std::string::npos);
  const std::string second = Hudson(1).text;
  EXPECT_EQ(second.find("LOST"), std::string::npos);
  EXPECT_NE(second.find(std::string(100, 'b') + "\r\r___ Kivo"), std::string::npos);
  // Finding this text proves that the blocks passed over ended exactly at the next header.
  EXPECT_NE(Hudson(2).text.find("After\r"), std::string::npos);
}

// Each packet holds a good reply, one of a header alone, the damaged one and a last one that must
// not be read. For the count of 5 four text blocks would be needed, but only three follow the
// header: the reply's own and the two of the last reply.
TEST_F(UploadTest, DamagedRepliesEndTheLoopAndKeepWhatCameBefore) {
  TestReply zero = Text(1, "Zero\n");
  zero.blockCountField = "0";
  TestReply negative = Text(1, "Negative\n");
  negative.blockCountField = "-3";
  TestReply runsPast = Text(1, "Past\n");
  runsPast.blockCountField = "5";
  TestReply one = Text(1, "");
  one.blockCountField = "1";
  for (const TestReply& bad : {zero, negative, runsPast}) {
    SCOPED_TRACE(bad.blockCountField);
    // Every round starts from an empty board, or "Before" would be refused as a duplicate from the
    // second round on. The base is closed before its files are overwritten and opened again
    // afterwards.
    CloseHudsonBase(door.hudson);
    for (const char* f : {"MSGIDX", "MSGHDR", "MSGTXT", "MSGTOIDX"}) {
      WriteFile(dir / ("msgbase/" + std::string(f) + ".BBS"), "");
    }
    // Unlike the other files this one is not left empty but filled with 406 zero bytes, so that
    // all its counters read 0.
    WriteFile(dir / "msgbase/MSGINFO.BBS", std::string(406, '\0'));
    WriteFile(dir / "MESSAGES.DUP", "");
    ASSERT_TRUE(OpenHudsonFiles(tk, dir / "msgbase/", door.hudson));
    const std::string shown =
        Process(ReplyMessageFile("TESTBBS", {Text(1, "Before\n"), one, bad, Text(1, "Never\n")}));
    EXPECT_NE(shown.find("Damaged reply, the rest of the packet is not read"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Messages inserted      2"), std::string::npos);
    EXPECT_NE(shown.find("Messages rejected      1"), std::string::npos);
    ASSERT_EQ(HudsonCount(), 2u);
    // A block count of 1 is valid and means no text, so the stored message consists of the PID
    // line and the trailer.
    EXPECT_EQ(Hudson(1).text, "\x01PID: KIVO 1.6\r\r\r___ Kivo 1.60\r");  // block count 1
  }
  // Shorter than one block: a packet without messages; a torn block after the last reply is
  // not a reply.
  EXPECT_NE(Process("TESTBBS").find("Messages inserted      0"), std::string::npos);
  const std::string torn = Process(ReplyMessageFile("TESTBBS", {Text(1, "Whole\n")}) + "xx");
  EXPECT_NE(torn.find("Messages inserted      1"), std::string::npos);
  EXPECT_EQ(torn.find("Damaged"), std::string::npos);
}

// Sends one packet four times: refused for its security level, posted, refused as a duplicate,
// then posted again with the check off.
TEST_F(UploadTest, ARefusedReplyIsPostedWhenSentAgainAfterTheFix) {
  areas[0].writeSecurity = 200;
  WriteAreas();
  const std::string packet = ReplyMessageFile("TESTBBS", {Text(1, "Important\n")});
  EXPECT_NE(Process(packet).find("Write access denied"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "MESSAGES.DUP"), "");
  areas[0].writeSecurity = 10;
  WriteAreas();
  EXPECT_NE(Process(packet).find("Messages inserted      1"), std::string::npos);
  // One signature takes four bytes. The size must still be 4 after the last round, which posts
  // without recording.
  EXPECT_EQ(ReadFile(dir / "MESSAGES.DUP").size(), 4u);
  EXPECT_NE(Process(packet).find("Duplicate"), std::string::npos);
  EXPECT_EQ(HudsonCount(), 1u);
  // Without the check nothing is looked up or recorded.
  door.config.dupCheck = false;
  EXPECT_NE(Process(packet).find("Messages inserted      1"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "MESSAGES.DUP").size(), 4u);
}

// The replies a and b differ in the subject alone, so with the header counted both are posted;
// only the second a matches an earlier signature.
TEST_F(UploadTest, DuplicatesWithTheHeaderCounted) {
  door.config.dupIncludeHeader = true;
  TestReply a = Text(1, "Same text\n");
  TestReply b = a;
  b.subject = "Other subject";
  const std::string shown = Process(ReplyMessageFile("TESTBBS", {a, b, a}));
  EXPECT_NE(shown.find("Messages inserted      2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Messages rejected      1"), std::string::npos);
}

TEST_F(UploadTest, ALocalReplyPacketIsDeletedOnlyWhenNothingWasRejected) {
  // A baud rate of 0 makes this a local call, the only kind for which the packet is deleted. There
  // is no line, so the keys come from the local keyboard.
  tk.call.baud = 0;
  tk.line = nullptr;
  door.config.deleteLocalReply = true;
  door.config.localUploadDir = dir / "upload/";
  ASSERT_TRUE(MakeDirectory(dir / "upload"));
  // The texts differ from row to row on purpose: a repeated one would be rejected as a duplicate
  // and keep the packet for the wrong reason. The second row posts one reply and still keeps the
  // file, because the other is rejected.
  struct Case {
    bool remove;
    std::vector<TestReply> replies;
    bool deleted;
  } cases[] = {
      {true, {Text(1, "Fine\n")}, true},
      {true, {Text(1, "Fine again\n"), Text(0, "Nowhere\n")}, false},
      {false, {Text(1, "Fine a third time\n")}, false},
  };
  for (const Case& c : cases) {
    door.config.deleteLocalReply = c.remove;
    WriteFile(dir / "upload/TESTBBS.REP", "packet");
    testing::ScopedCwd cwd(dir / "work");
    WriteFile(dir / "work/TESTBBS.MSG", ReplyMessageFile("TESTBBS", c.replies));
    keys.Type("  ");
    EXPECT_EQ(Run([&] { ProcessReplyPacket(door); }), -1);
    EXPECT_EQ(Exists(dir / "upload/TESTBBS.REP"), !c.deleted) << c.replies.size();
  }
}

}  // namespace
}  // namespace kivo
