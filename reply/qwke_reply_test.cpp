#include "reply/qwke_reply.h"

#include <gtest/gtest.h>

#include "reply/reply_board_fixture.h"
#include "reply/upload_flow.h"
#include "tests/testing/reply_packet.h"

namespace kivo {
namespace {

using testing::ReplyMessageFile;
using testing::TestReply;
using testing::WriteFile;

// The text as a reader writes it: "\n" is the QWK line end.
std::string Qwk(std::string text) {
  // One byte replaces one byte, so lengths counted in the "\n" form also hold for the converted
  // text.
  for (char& c : text) {
    if (c == '\n') c = '\xE3';
  }
  return text;
}

TEST(QwkeKludges, TakenFromTheTopOnly) {
  const std::string longSubject = "A subject that is much longer than twenty-five characters";
  struct Case {
    const char* what;
    std::string text;
    // The header values and the text expected after the call. "All", "Me" and "Hello" are set in
    // the header beforehand, so they mean that the field was left alone.
    std::string to, from, subject, rest;
  } cases[] = {
      {"each kludge",
       Qwk("To: Bartholomew Fitzgerald-Smythe\nFrom: Gwendolyn Montgomery\nSubject: " +
           longSubject + "\n\nBody\n"),
       "Bartholomew Fitzgerald-Smythe", "Gwendolyn Montgomery", longSubject, Qwk("Body\n")},
      {"lower case, CR ends, no empty line after", "subject:   spaced out   \rto: someone\rBody\r",
       "someone", "Me", "spaced out", "Body\r"},
      {"a kludge further down is text", Qwk("Body\nSubject: not this\n"), "All", "Me", "Hello",
       Qwk("Body\nSubject: not this\n")},
      {"each at most once", Qwk("To: First\nTo: Second\n\nBody\n"), "First", "Me", "Hello",
       Qwk("To: Second\n\nBody\n")},
      {"only one empty line goes", Qwk("Subject: Long one\n\n\nBody\n"), "All", "Me", "Long one",
       Qwk("\nBody\n")},
      {"cut to the board's fields",
       Qwk("To: " + std::string(50, 'n') + "\nSubject: " + std::string(90, 's') + "\n"),
       std::string(35, 'n'), "Me", std::string(72, 's'), ""},
      {"a netmail address after the name is not cut",
       Qwk("To: " + std::string(50, 'n') + "@2:280/21\n"), std::string(35, 'n') + "@2:280/21", "Me",
       "Hello", ""},
      {"an empty value keeps the header's", Qwk("Subject:  \nBody\n"), "All", "Me", "Hello",
       Qwk("Body\n")},
      {"a line without its end is text", "Subject: cut off", "All", "Me", "Hello",
       "Subject: cut off"},
  };
  for (const Case& c : cases) {
    ReplyHeader header;
    header.to = "All";
    header.from = "Me";
    header.subject = "Hello";
    // Zero bytes follow the text so that the check below can see what the call leaves behind the
    // moved text.
    std::string text = c.text + std::string(16, '\0');
    const std::size_t taken =
        TakeQwkeKludges(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), header);
    EXPECT_EQ(header.to, c.to) << c.what;
    EXPECT_EQ(header.from, c.from) << c.what;
    EXPECT_EQ(header.subject, c.subject) << c.what;
    EXPECT_EQ(taken, c.text.size() - c.rest.size()) << c.what;
    // The remaining text moves to the front and the freed bytes become zero. "Subject:  \nBody\n"
    // has 16 bytes and 5 remain, so 11 are taken and 27 of the 32 bytes must be zero.
    EXPECT_EQ(text, c.rest + std::string(text.size() - c.rest.size(), '\0')) << c.what;
  }
}

// The header's subject is the netmail destination here, so overwriting it would lose the address.
// The To line before it is still taken.
TEST(QwkeKludges, ANetmailSubjectLineStaysForTheNetmailHandling) {
  ReplyHeader header;
  header.subject = "@2:250/10";
  std::string text = Qwk("To: Sam Sysop\nSubject: Meeting\n\nBody\n");
  TakeQwkeKludges(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), header);
  EXPECT_EQ(header.to, "Sam Sysop");
  EXPECT_EQ(header.subject, "@2:250/10");
  // "Subject: Meeting" and its line end make 17 bytes. Finding them at offset 0 shows that just
  // the To line was removed.
  EXPECT_EQ(text.substr(0, 17), Qwk("Subject: Meeting\n"));
}

// A change needs the word AREA in either case, a positive number and a single known letter, with
// extra blanks allowed. The letter comes back as written.
TEST(ToDoorLines, AreaChanges) {
  struct Case {
    const char* line;
    long area;
    char kind;  // 0: no change
  } cases[] = {
      {"AREA 3 a", 3, 'a'}, {"AREA 12 p", 12, 'p'},    {"area 7 g", 7, 'g'},
      {"AREA 2 D", 2, 'D'}, {"AREA  5   D  ", 5, 'D'}, {"AREA 3 x", 0, 0},
      {"AREA 3", 0, 0},     {"AREA 3 a b", 0, 0},      {"AREA x a", 0, 0},
      {"AREA -3 a", 0, 0},  {"AREAS 3 a", 0, 0},       {"RESET 3", 0, 0},
      {"AREA 3 ap", 0, 0},  {"AREA 999999 a", 0, 0},   {"", 0, 0},
  };
  for (const Case& c : cases) {
    const auto change = ParseToDoorLine(c.line);
    if (c.kind == 0) {
      EXPECT_FALSE(change.has_value()) << c.line;
      continue;
    }
    // Ends the test on a missing value, because the lines below read through the optional.
    ASSERT_TRUE(change.has_value()) << c.line;
    EXPECT_EQ(change->area, c.area) << c.line;
    EXPECT_EQ(change->kind, c.kind) << c.line;
  }
}

// A join puts 0x04 for 'a', 0x02 for 'p' or 0x01 for 'g' in place of the other bits, and a drop
// clears them; 0x80 survives both. So 0x39 joined with 'a' becomes 0x04, and 0xBC dropped becomes
// 0x80.
TEST(ToDoorLines, JoinsAndDropsKeepTheNetworkBit) {
  EXPECT_EQ(ChangedSelection(0x00, 'a'), 0x04);
  EXPECT_EQ(ChangedSelection(0x80, 'p'), 0x82);
  EXPECT_EQ(ChangedSelection(0xB9, 'g'), 0xB9);  // already joined for general mail
  EXPECT_EQ(ChangedSelection(0x39, 'a'), 0x04);
  EXPECT_EQ(ChangedSelection(0xBC, 'D'), 0x80);
  EXPECT_EQ(ChangedSelection(0x00, 'D'), 0x00);
}

class QwkeUploadTest : public testing::ReplyBoard {
 protected:
  void SetUp() override {
    ReplyBoard::SetUp();
    ASSERT_TRUE(MakeDirectory(dir / "work"));
  }
  std::string Process(const std::vector<TestReply>& replies, const std::string& toDoor = "") {
    testing::ScopedCwd cwd(dir / "work");
    WriteFile(dir / "work/TESTBBS.MSG", ReplyMessageFile("TESTBBS", replies));
    if (!toDoor.empty()) WriteFile(dir / "work/todoor.ext", toDoor);
    // Drops earlier output, so the returned text belongs to this upload alone.
    line.TakeSent();
    line.Type("  ");
    EXPECT_EQ(Run([&] { ProcessReplyPacket(door); }), -1);
    return Sent();
  }
  // Bound before SetUp runs; SetUp assigns a new value to the same object, so the reference stays
  // good.
  DoorUser& user = door.caller.user;
};

TEST_F(QwkeUploadTest, KludgesGiveTheFullFieldsAndLeaveTheText) {
  const std::string subject = "Full subject beyond the twenty-five";
  // The block fields hold shortened values, such as the 25 characters of "Bartholomew
  // Fitzgerald-Sm", and differ from the lines in the text, so the stored message tells which
  // source was used.
  TestReply general;
  general.to = "Bartholomew Fitzgerald-Sm";
  general.from = "Somebody Else";
  general.subject = subject.substr(0, 25);
  general.text =
      "to: bartholomew fitzgerald-smythe\nFROM: Somebody Else Entirely\nSubject: " + subject +
      "\n\nThe text.\n";
  TestReply aliases = general;
  aliases.conference = 8;
  aliases.text += "Another line.\n";  // not a duplicate
  Process({general, aliases});
  ASSERT_EQ(HudsonCount(), 2u);
  const Stored first = Hudson(0);
  EXPECT_EQ(first.header.subject, subject);
  EXPECT_EQ(first.header.receiver, "Bartholomew Fitzgerald-smythe");  // proper case as always
  EXPECT_EQ(first.header.sender, "John Caller");                      // no aliases in General
  // Searching without the first letter finds the word with a capital or a small "s".
  EXPECT_EQ(first.text.find("ubject:"), std::string::npos) << first.text;
  // The PID line is 15 bytes long with its 0x01 and CR, so the text must start right after it,
  // with no empty line left over. If neither string were found, npos + 15 wraps to 14 and the
  // check still fails.
  EXPECT_EQ(first.text.find("The text.\r"), first.text.find("\x01PID: KIVO 1.6\r") + 15);
  EXPECT_EQ(Hudson(1).header.sender, "Somebody Else Entirely");  // as sent where aliases are
}

TEST_F(QwkeUploadTest, ToDoorJoinsAndDropsReadableAreasOnly) {
  areas[0].readSecurity = 200;  // General: not for this caller
  // The door reads its areas from the file, so a change to the vector counts only after this call.
  WriteAreas();
  user.areaSelection[1] = 0x04;
  user.areaSelection[2] = 0x84;
  user.areaSelection[3] = 0x00;
  user.areaSelection[7] = 0x01;
  user.areaSelection[20] = 0x00;
  // Lines end in CR LF, in LF alone or, for the last, in nothing. The unusable lines stand before
  // AREA 8 to show that reading goes on past them.
  const std::string toDoor =
      "AREA 1 D\r\nAREA 2 D\r\nAREA 3 p\nAREA 6 a\r\nAREA 7 a\r\n"
      "AREA 20 a\r\nALIAS Johnny\r\n" +
      std::string(100000, 'x') + "\r\ngarbage \x01\x02\r\nAREA 8 g";
  // The packet has no replies, yet its area changes are applied.
  const std::string shown = Process({}, toDoor);
  EXPECT_EQ(user.areaSelection[1], 0x04);  // cannot read it
  EXPECT_EQ(user.areaSelection[2], 0x80);
  EXPECT_EQ(user.areaSelection[3], 0x02);
  EXPECT_EQ(user.areaSelection[6], 0x00);  // no such area
  EXPECT_EQ(user.areaSelection[7], 0x04);
  EXPECT_EQ(user.areaSelection[8], 0x01);  // the last line without its end
  // Area 20 lies beyond the board's nine areas, although the user record has a selection byte for
  // it.
  EXPECT_EQ(user.areaSelection[20], 0x00);
  EXPECT_NE(shown.find("   2  Remote Maintainance      DROP"), std::string::npos) << shown;
  EXPECT_NE(shown.find("   3  Remote Maintainance      ADD"), std::string::npos);
  EXPECT_NE(Log().find("Maint. in    7 AREA 7 a"), std::string::npos) << Log();
}

}  // namespace
}  // namespace kivo
