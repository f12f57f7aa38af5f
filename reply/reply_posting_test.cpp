/*
 * Tests the decisions around posting a single reply: refusals, sender names, private marks,
 * netmail redirection and write access. Most tests build a header with Header, post it through Row
 * and compare the table row, the log and the stored message. Posted messages add up in the message
 * base within a test, so the index passed to Hudson depends on how many replies went there before.
 */
#include "reply/reply_posting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "reply/netmail_to.h"
#include "reply/reply_board_fixture.h"

namespace kivo {
namespace {

class ReplyPostingTest : public testing::ReplyBoard {
 protected:
  void SetUp() override {
    ReplyBoard::SetUp();
    text = ReserveTextBuffer();
    ASSERT_TRUE(text);
  }
  // The sender is in lower case so that the tests can tell a name taken from the reply, "John Q
  // Caller", from the caller's own name, "John Caller".
  ReplyHeader Header(long conference, const std::string& subject = "Hello") {
    ReplyHeader h;
    h.conference = conference;
    h.to = "Mary Reader";
    h.from = "john q caller";
    h.subject = subject;
    // Pads with blanks and cuts to 25 characters, the form DecodeReplyHeader gives rawSubject.
    h.rawSubject = (subject + std::string(25, ' ')).substr(0, 25);
    h.date = "12-19-26";
    h.time = "09:15";
    return h;
  }
  // Posts the reply with text (lines ended by "\n"); what the table row showed.
  std::string Row(const ReplyHeader& h, bool duplicate = false, std::string body = "Text",
                  bool* inserted = nullptr) {
    std::replace(body.begin(), body.end(), '\n', '\xE3');
    // Clears the whole buffer, since the rest of an earlier, longer body would otherwise follow
    // this one.
    std::fill_n(text->data(), kTextBufferSize, std::uint8_t{0});
    std::memcpy(text->data(), body.data(), body.size());
    line.TakeSent();
    // Passes a count of one text block, so a body has to fit into 128 bytes.
    const bool posted = ReplyPosting(door, h, duplicate, *text, 1);
    if (inserted) *inserted = posted;
    return testing::Plain(line.TakeSent());
  }

  std::unique_ptr<TextBuffer> text;
};

TEST_F(ReplyPostingTest, RefusalsWithTheirRowsAndLogLines) {
  // The caller's security is 100. The first case is therefore both a duplicate and not writable,
  // and its row shows that the duplicate check comes first.
  areas[0].writeSecurity = 200;  // General: write access denied
  WriteAreas();
  struct Case {
    long conference;
    std::string subject;
    bool duplicate;
    std::string row;
    std::string log;  // empty: no log line
  } cases[] = {
      {1, "Hello", true, "   1  General                  Mary Reader           Duplicate", ""},
      {0, "Hello", true, "   0  Invalid area", "Post denied! Out of range area #0/9"},
      {10, "Hello", false, "  10  Invalid area", "Post denied! Out of range area #10/9"},
      {-4, "Hello", false, "  -4  Invalid area", "Post denied! Out of range area #-4/9"},
      {2, "@2-250/10", false,
       "   2  Netmail                  Mary Reader           Bad netmail address",
       "Post denied! Bad netmail address @2-250/10"},
      {2, "2:250/10", false,
       "   2  Netmail                  Mary Reader           Bad netmail address",
       "Post denied! Bad netmail address 2:250/10"},
      {4, "@256:1/1", false,
       "   4  Jam net                  Mary Reader           Bad netmail address",
       "Post denied! Bad netmail address @256:1/1"},
      {2, "@2:-1/10", false,
       "   2  Netmail                  Mary Reader           Bad netmail address",
       "Post denied! Bad netmail address @2:-1/10"},
      {1, "Hello", false, "   1  Write access denied", "Post denied! Restricted area #1"},
      {5, "Hello", false, "   5  Write access denied", "Post denied! Restricted area #5"},
      {6, "Hello", false, "   6  Invalid area", "Post denied! Invalid area #6"},
      {9, "Hello", false,
       "   9  Nobase                   Mary Reader           Hello                   \n\r"
       " <!> Message base error, please inform the Sysop.",
       "<!> Could not post message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Empties the log for each case, so a line found below cannot come from an earlier one.
    testing::WriteFile(dir / "KIVO.LOG", "");
    // Starts as true, so the check below fails unless the call really reported a refusal.
    bool inserted = true;
    const std::string row = Row(Header(c.conference, c.subject), c.duplicate, "Text", &inserted);
    EXPECT_FALSE(inserted);
    EXPECT_NE(row.find(c.row), std::string::npos) << row;
    if (c.log.empty()) {
      EXPECT_EQ(Log(), "");
    } else {
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
  }
  // No refused reply may leave a message behind.
  EXPECT_EQ(HudsonCount(), 0u);
}

// The header names the same sender in each case, so the differences come from the area, the
// caller's alias and the selection byte alone.
TEST_F(ReplyPostingTest, SenderByTheAreasAliasRules) {
  struct Case {
    int area;
    std::string alias;
    std::uint8_t selection;
    std::string sender;
  } cases[] = {
      {7, "Johnny", 0, "Johnny"},            // force handle
      {7, "", 0, "John Caller"},             // force handle without an alias
      {1, "Johnny", 0, "John Caller"},       // no aliases: the caller's name
      {8, "Johnny", 0, "John Q Caller"},     // aliases: as sent, proper case
      {1, "Johnny", 0x84, "John Q Caller"},  // network area: as sent
  };
  std::uint32_t position = 0;
  for (const Case& c : cases) {
    tk.call.alias = c.alias;
    door.caller.user.areaSelection[c.area] = c.selection;
    bool inserted = false;
    Row(Header(c.area), false, "Text", &inserted);
    // Stops here if nothing was posted, because the next line reads the message this reply should
    // have added.
    ASSERT_TRUE(inserted);
    EXPECT_EQ(Hudson(position++).header.sender, c.sender) << c.area << " " << c.alias;
  }
  EXPECT_NE(Log().find("Posted in    7 - Handles"), std::string::npos);
}

TEST_F(ReplyPostingTest, PrivateMarkAndNetmailSubjectInTheRow) {
  // With 1 the area takes private mail only, so the reply is private although its status is a
  // blank.
  areas[0].messageKinds = 1;
  WriteAreas();
  ReplyHeader h = Header(1);
  std::string row = Row(h);
  EXPECT_NE(
      row.find("   1  General                  Mary Reader           Hello                   \x9E"),
      std::string::npos)
      << row;
  // 0x08 is the private bit: private messages in this test are stored with 0x48, the public one
  // with 0x40.
  EXPECT_EQ(Hudson(0).header.attribute, 0x48);
  tk.call.graphics = GraphicsMode::Ascii;
  // This posts message 1 as well, which is why the next message looked at is number 2.
  EXPECT_NE(Row(h).find("Hello                   p"), std::string::npos);

  // Status "*" makes a reply private where both kinds are taken, not in a public-only area.
  h = Header(8);
  h.status = '*';
  Row(h);
  EXPECT_EQ(Hudson(2).header.attribute, 0x48);
  // With 2 the area takes public mail only, and the "*" of the header no longer counts.
  areas[7].messageKinds = 2;
  WriteAreas();
  Row(h);
  EXPECT_EQ(Hudson(3).header.attribute, 0x40);

  // A netmail row shows the subject of the text's first line, marked as netmail.
  h = Header(2, "@2:250/10");
  row = Row(h, false, "Subj: Meeting\n\nSee you\n");
  EXPECT_NE(row.find("Mary Reader           n)Meeting"), std::string::npos) << row;
  tk.call.graphics = GraphicsMode::Ansi;
  row = Row(h, false, "Subj: Meeting\n\nSee you\n");
  EXPECT_NE(row.find("Mary Reader           \xFC Meeting"), std::string::npos) << row;
  EXPECT_TRUE(tk.call.netmailEntered);
  // The header's subject is the address, so the stored subject has to come from the "Subj:" line.
  // Index 4 is the first of the two netmail replies.
  EXPECT_EQ(Hudson(4).header.subject, "Meeting");

  Row(Header(3));
  EXPECT_TRUE(tk.call.echomailEntered);
}

// Area 8 names netmail area 2 and area 1 names none. The first netmail area is mostly set to 4, so
// the result tells which of the two was used. Conference 0 stays 0 under the subject rule, unlike
// a reply addressed in its To field.
TEST_F(ReplyPostingTest, NetmailRedirectionByTheColonsPosition) {
  struct Case {
    long conference;
    std::string subject;
    int firstNetmail;
    long to;
  } cases[] = {
      {8, "@2:250/10", 2, 2},    // the area's netmail area
      {1, "@2:250/10", 4, 4},    // none named: the first netmail area
      {1, "@2:250/10", 0, 0},    // no netmail area at all: out of range
      {8, "@1:2/3", 4, 2},       // colon at position 3
      {8, "@12345:2/3", 4, 2},   // at position 7
      {8, "@123456:2/3", 4, 8},  // at 8: not redirected
      {8, "@1", 4, 8},           // no colon
      {8, "2:250/10", 4, 8},     // no "@"
      {0, "@2:250/10", 4, 0},    // the conference outside the areas
      {10, "@2:250/10", 4, 10},
  };
  for (const Case& c : cases) {
    door.areas.firstNetmailArea = c.firstNetmail;
    ReplyHeader h = Header(c.conference, c.subject);
    RedirectNetmailReply(door, h);
    EXPECT_EQ(h.conference, c.to) << c.conference << " " << c.subject;
  }
}

// Each step takes a copy of a writable area and spoils one condition, so a refusal can have no
// other cause.
TEST_F(ReplyPostingTest, WriteAccessNeedsEveryCondition) {
  AreaRecord a = areas[0];
  EXPECT_TRUE(CanWriteArea(door, a));
  AreaRecord b = a;
  b.areaName.clear();
  EXPECT_FALSE(CanWriteArea(door, b));
  b = a;
  // The caller is 30 years old, one year short.
  b.minimumAge = 31;
  EXPECT_FALSE(CanWriteArea(door, b));
  b = a;
  // The value of the read-only area in the fixture.
  b.messageKinds = 3;
  EXPECT_FALSE(CanWriteArea(door, b));
  b = a;
  b.writeFlags = {0x01, 0, 0, 0};
  EXPECT_FALSE(CanWriteArea(door, b));
  // Gives the caller the flag the area asks for; the same record is then writable.
  tk.call.userFlags[0] = 0x01;
  EXPECT_TRUE(CanWriteArea(door, b));
  b = a;
  b.primaryGroup = 3;
  // An entry of 0 for the area's group shuts the caller out until the all-groups attribute is set
  // below.
  door.areas.groupTable[3] = 0;
  EXPECT_FALSE(CanWriteArea(door, b));
  b.areaAttribute2 = 1;  // all groups
  EXPECT_TRUE(CanWriteArea(door, b));
}

// Netmail addressed in the To field: posted to the name at that address, the subject kept; the
// address gets the checks of the subject rule.
TEST_F(ReplyPostingTest, NetmailToNameAtAddress) {
  // The last "@" separates name and address, and blanks around it are dropped. What follows needs
  // a colon to be taken, so mail addresses and dotted numbers remain part of the name.
  const struct {
    std::string to;
    bool taken;
    std::string name, address;
  } splits[] = {
      {"Bob Smith@2:280/2", true, "Bob Smith", "@2:280/2"},
      {"Bob @ 2:280/2.1 ", true, "Bob", "@2:280/2.1"},
      {"a@b@3:4/5", true, "a@b", "@3:4/5"},
      {"Joe@1:2", true, "Joe", "@1:2"},  // not an address, but meant as one: refused later
      {"bob@example.com", false, "", ""},
      {"Joe@123.45.67.8", false, "", ""},
      {"@2:280/1", false, "", ""},  // no name
      {"Mary Reader", false, "", ""},
  };
  for (const auto& c : splits) {
    ReplyHeader h = Header(2);
    h.to = c.to;
    EXPECT_EQ(TakeNetmailAddress(h), c.taken) << c.to;
    // A To field that is not taken must stay exactly as it was.
    EXPECT_EQ(h.to, c.taken ? c.name : c.to) << c.to;
    EXPECT_EQ(h.netmailAddress, c.address) << c.to;
  }

  // A full receiver is cut to the board's 35 characters, but never inside its address.
  const std::string longName(40, 'n');
  // The address does not count towards the 35: the result is 35 letters and 9 address characters,
  // 44 in all. "@example.com" is no netmail address and is cut away with the rest.
  EXPECT_EQ(CutReceiver(longName + "@2:280/21", 35), longName.substr(0, 35) + "@2:280/21");
  EXPECT_EQ(CutReceiver(longName + "@example.com", 35), longName.substr(0, 35));
  EXPECT_EQ(CutReceiver("Bob@2:280/2", 35), "Bob@2:280/2");

  // Redirected as the subject rule would; mail in conference 0 goes to the first netmail area.
  door.areas.firstNetmailArea = 4;
  // Area 8 names area 2; areas 1 and 2 name none, so their replies go to area 4, even though area
  // 2 is itself netmail.
  for (const auto& [from, to] : {std::pair{8L, 2L}, {1L, 4L}, {0L, 4L}, {2L, 4L}}) {
    ReplyHeader h = Header(from);
    h.netmailAddress = "@2:280/2";
    RedirectNetmailReply(door, h);
    EXPECT_EQ(h.conference, to) << from;
  }
  door.areas.firstNetmailArea = 0;
  ReplyHeader none = Header(0);
  none.netmailAddress = "@2:280/2";
  RedirectNetmailReply(door, none);
  // With no netmail area on the board the reply keeps conference 0, which ReplyPosting refuses as
  // out of range.
  EXPECT_EQ(none.conference, 0);

  ReplyHeader h = Header(2, "Meeting on Friday");
  h.to = "Bob Smith";
  h.netmailAddress = "@2:280/2.7";
  bool inserted = false;
  const std::string row = Row(h, false, "See you.\n", &inserted);
  EXPECT_TRUE(inserted) << row;
  const Stored stored = Hudson(0);
  EXPECT_EQ(stored.header.receiver, "Bob Smith");
  EXPECT_EQ(stored.header.subject, "Meeting on Friday");
  EXPECT_EQ(stored.header.destZone, 2);
  EXPECT_EQ(stored.header.destNet, 280);
  EXPECT_EQ(stored.header.destNode, 2);
  // The point number, 7, travels in a line of the text, while zone, net and node are in the header
  // fields.
  EXPECT_NE(stored.text.find("\x01TOPT 7\r\n"), std::string::npos) << stored.text;

  h.netmailAddress = "@2:280/2";
  h.conference = 4;
  // Called without Row, so the buffer still holds the text of the post above.
  ASSERT_TRUE(ReplyPosting(door, h, false, *text, 1));
  const StoredJam jam = Jam(dir / "jam/net", 1);
  // Looks for the pair anywhere among the subfields; the address is stored without its "@".
  EXPECT_NE(std::find(jam.subfields.begin(), jam.subfields.end(),
                      std::pair<std::uint16_t, std::string>{jamsub::kDAddress, "2:280/2"}),
            jam.subfields.end());

  // A net and a zone that are too large, and an address without a node. TakeNetmailAddress accepts
  // "@1:2" in the table above, so it is refused here at the latest.
  for (const char* bad : {"@2:99999/1", "@300:1/1", "@1:2"}) {
    h.netmailAddress = bad;
    // The JAM check above left the conference at 4.
    h.conference = 2;
    testing::WriteFile(dir / "KIVO.LOG", "");
    EXPECT_NE(Row(h).find("Bad netmail address"), std::string::npos) << bad;
    EXPECT_NE(Log().find(std::string("Post denied! Bad netmail address ") + bad), std::string::npos)
        << Log();
  }
}

}  // namespace
}  // namespace kivo
