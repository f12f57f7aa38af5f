/*
 * Runs finishing, tagline, attribute, time and posting code against a test board and compares the
 * results with exact expected bytes. Put loads the text buffer and yields its length in blocks;
 * Finish then runs the trimming and trailer alone, while Post goes through the whole path into a
 * base, which Hudson() and Jam() read back. The board's door, areas and buffer are shared within a
 * test, so settings must be changed before the call that depends on them. Hudson records are
 * counted from 0 here, JAM messages and areas from 1.
 */
#include "reply/message_posting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "reply/reply_board_fixture.h"
#include "toolkit/bytes.h"

namespace kivo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::WriteFile;

class PostingTest : public testing::ReplyBoard {
 protected:
  void SetUp() override {
    ReplyBoard::SetUp();
    buffer = ReserveTextBuffer();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the buffer
    // without checking it again.
    ASSERT_TRUE(buffer);
  }
  // Puts a QWK text ("\n" as the line end 0xE3) into the buffer; its length in whole blocks.
  std::size_t Put(std::string text) {
    // A line feed can therefore not be put into the buffer as such; carriage returns pass
    // unchanged, which leaves their conversion to FinishReplyText.
    std::replace(text.begin(), text.end(), '\n', '\xE3');
    // Clears what an earlier, longer text or its trailer left behind, since posting rewrites the
    // buffer in place.
    std::fill_n(buffer->data(), kTextBufferSize, std::uint8_t{0});
    std::memcpy(buffer->data(), text.data(), text.size());
    // Rounds up to blocks of 128 bytes: 2 bytes give 129 / 128 = 1 block, 129 bytes give 2, and an
    // empty text gives none.
    const std::size_t blocks = (text.size() + 127) / 128;
    // The last block is filled up with blanks, so "Hi" arrives with 126 blanks after it that the
    // code under test has to trim.
    std::fill(buffer->data() + text.size(), buffer->data() + blocks * 128, std::uint8_t{' '});
    return blocks;
  }
  // FinishReplyText on text, shown with "\n" for 0xE3.
  std::string Finish(const std::string& text, const AreaRecord& area) {
    // The length handed over is that of the whole blocks, padding included, not that of the text.
    const std::size_t end = FinishReplyText(door, *buffer, Put(text) * 128, area);
    std::string out(reinterpret_cast<const char*>(buffer->data()), end);
    std::replace(out.begin(), out.end(), '\xE3', '\n');
    return out;
  }
  ReplyMessage Reply(int area, const std::string& subject = "Hello") {
    ReplyMessage r;
    r.area = area;
    r.receiver = "All";
    r.sender = "John Caller";
    r.subject = subject;
    // The reader's clock is a day behind the board's (12-20-26 10:00), so a stored time shows
    // which of the two was taken.
    r.time = "09:15";
    r.date = "12-19-26";
    // Area numbers start at 1 and the vector at 0. The attributes are fixed here, so a change to
    // netmailKillSent must come before this call.
    r.attributes = ComputeReplyAttributes(areas[area - 1], door.config.netmailKillSent, ' ');
    return r;
  }
  // The reply is taken by value so that its block count can be filled in. No PostingBases is
  // passed, so a JAM base is opened for this one message.
  bool Post(ReplyMessage r, const std::string& text) {
    r.blockCount = Put(text);
    return PostMessage(door, *buffer, areas[r.area - 1], r);
  }

  std::unique_ptr<TextBuffer> buffer;
};

TEST_F(PostingTest, TheReadersClosingLinesGiveWayToTheDoorsTrailer) {
  const AreaRecord& local = areas[0];  // no echo information
  const AreaRecord& echo = areas[2];   // echo information, its own origin
  // The cases pin which line is cut: the last of its kind ("... and then" stays, "... tagline"
  // goes), and with several kinds the first kind found, so that cutting at "___ Wave" takes "...
  // tag" along.
  struct Case {
    const char* name;
    bool stripTear, stripReader;
    const AreaRecord* area;
    std::string text, stored;
  } cases[] = {
      {"tear line cut", true, false, &local, "Hi\nthere\n--- Reader 1.0\n",
       "Hi\nthere\n\n___ Kivo 1.60\n"},
      {"bare tear line", true, false, &local, "Hi\n---\n * Origin: x\n", "Hi\n\n___ Kivo 1.60\n"},
      {"only the last tear line", true, false, &local, "Hi\n--- cut here ---\nkept\n--- Reader\n",
       "Hi\n--- cut here ---\nkept\n\n___ Kivo 1.60\n"},
      {"not stripped", false, false, &local, "Hi\n--- Reader\n",
       "Hi\n--- Reader\n\n___ Kivo 1.60\n"},
      {"reader lines", true, true, &local, "Hi\n... and then\nmore\n... tagline\n--- R\n",
       "Hi\n... and then\nmore\n\n___ Kivo 1.60\n"},
      {"first kind found", true, true, &local, "Hi\n___ Wave\n... tag\n", "Hi\n\n___ Kivo 1.60\n"},
      {"echo information", true, false, &echo, "Hi\n\n",
       "Hi\n\n\n--- Kivo 1.60\n * Origin: The Linux place (2:280/1)\n"},
      {"blanks and zeros", true, false, &local, std::string("Hi  \0\0  ", 8),
       "Hi\n\n___ Kivo 1.60\n"},
      {"carriage returns", true, false, &local, "a\rb\r--- R\r", "a\nb\n\n___ Kivo 1.60\n"},
      {"nothing but blanks", true, false, &local, std::string("   \0 ", 5), "\n\n___ Kivo 1.60\n"},
      {"no text", true, false, &local, "", "\n\n___ Kivo 1.60\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are set in every pass because the cases share one door; the check after the
    // loop still runs with those of the last case.
    door.config.stripTearLine = c.stripTear;
    door.config.stripReaderLines = c.stripReader;
    EXPECT_EQ(Finish(c.text, *c.area), c.stored);
  }
  // An area without its own origin line takes the board's.
  AreaRecord plain = echo;
  // With the area's own line cleared, the origin text comes from the board, and akaIndex 1 yields
  // 2:280/1.5 instead of the 2:280/1 seen above.
  plain.originLine.clear();
  plain.akaIndex = 1;
  EXPECT_EQ(Finish("x", plain), "x\n\n--- Kivo 1.60\n * Origin: Test board (2:280/1.5)\n");
}

TEST_F(PostingTest, TaglineIsTheLineAfterTheRandomPosition) {
  // Offsets for the cases below: "first one" fills 0 to 8, its line break 9 and 10, "second tag"
  // starts at 11, the long line at 23 and "last" at 94, of 98 bytes.
  const std::string tags = "first one\r\nsecond tag\r\n" + std::string(70, 'L') + "\nlast";
  WriteFile(dir / "TAGS.TXT", tags);
  door.config.tagFile = dir / "TAGS.TXT";
  door.config.tagLinesOn = true;
  // The size is set by hand because the random bound is checked against it below.
  door.tagFileSize = static_cast<std::uint32_t>(tags.size());
  std::uint32_t position = 0;
  // The lambda holds position by reference, so each case steers the next pick by assigning to it.
  door.randomBelow = [&](std::uint32_t bound) {
    EXPECT_EQ(bound, tags.size());
    return position;
  };
  struct Case {
    std::uint32_t position;
    std::string tagline;
  } cases[] = {
      {0, "second tag"},
      {9, "second tag"},                                           // on the line break itself
      {12, std::string(61, 'L')},                                  // at most 61 characters
      {static_cast<std::uint32_t>(tags.size() - 2), "first one"},  // the last line: the first
  };
  for (const Case& c : cases) {
    position = c.position;
    EXPECT_EQ(PickTagline(door), c.tagline) << c.position;
  }
  // The loop leaves position in the last line, which would pick "first one".
  position = 0;
  EXPECT_EQ(Finish("Hi", areas[0]), "Hi\n\n... second tag\n___ Kivo 1.60\n");
  // The remembered size still says 98 bytes, yet the file cannot be read: the tagline line is left
  // out altogether, not stored empty.
  door.config.tagFile = dir / "MISSING.TXT";
  EXPECT_EQ(Finish("Hi", areas[0]), "Hi\n\n___ Kivo 1.60\n");
}

TEST_F(PostingTest, AttributesByAreaKindAndStatus) {
  AreaRecord a;
  // The bits add up: private netmail killed when sent is 0x40 + 0x04 + 0x02 + 0x08 = 0x4E for
  // Hudson, and 0x02000000 + 0x20 + 0x04 + 0x01 = 0x02000025 for JAM. Kind 2 stays public even
  // with status *, kind 1 is private whatever the status.
  struct Case {
    std::uint8_t type, kinds;
    bool kill;
    char status;
    std::uint8_t hudson, net;
    std::uint32_t jam;
  } cases[] = {
      {kAreaLocal, 0, false, ' ', 0x40, 0, 0x00800001},
      {kAreaLocal, 0, false, '*', 0x48, 0, 0x00800005},
      {kAreaLocal, 0, false, '+', 0x48, 0, 0x00800005},
      {kAreaLocal, 2, false, '*', 0x40, 0, 0x00800001},
      {kAreaLocal, 1, false, ' ', 0x48, 0, 0x00800005},
      {kAreaEchomail, 0, true, ' ', 0x60, 0, 0x01000001},
      {kAreaNetmail, 0, false, ' ', 0x46, 0, 0x02000001},
      {kAreaNetmail, 1, true, ' ', 0x4E, 1, 0x02000025},
      {7, 0, false, ' ', 0x40, 0, 0x00800001},  // unknown kinds count as local
  };
  for (const Case& c : cases) {
    a.areaType = c.type;
    a.messageKinds = c.kinds;
    const ReplyAttributes r = ComputeReplyAttributes(a, c.kill, c.status);
    // The casts make the bytes print as numbers; as they are, they would print as characters.
    EXPECT_EQ(r.hudson, c.hudson) << int(c.type) << " " << int(c.kinds) << c.status;
    EXPECT_EQ(r.hudsonNet, c.net);
    EXPECT_EQ(r.jam, c.jam);
  }
}

TEST_F(PostingTest, HudsonLocalAndNetmail) {
  ASSERT_TRUE(Post(Reply(1), "Hello there\n--- Reader\n"));
  Stored m = Hudson(0);
  EXPECT_EQ(m.header.board, 1);
  EXPECT_EQ(m.header.sender, "John Caller");
  EXPECT_EQ(m.header.subject, "Hello");
  EXPECT_EQ(m.header.attribute, 0x40);
  EXPECT_EQ(m.header.time, "10:00");  // now, not the reader's
  EXPECT_EQ(m.header.date, "12-20-26");
  EXPECT_FALSE(m.header.hasNetworkMarker);
  // The PID control line goes before the text, and the buffer's 0xE3 line ends are carriage
  // returns once stored.
  EXPECT_EQ(m.text, "\x01PID: KIVO 1.6\rHello there\r\r___ Kivo 1.60\r");

  // The area's address 2:280/1.5 and the destination 1:2/3.4; the real subject in the text.
  ReplyMessage net = Reply(2, "@1:2/3.4");
  net.replyTo = 12;
  // The header subject holds only the address, so the "Subj:" line supplies the real one and is
  // taken out of the text together with the empty line after it.
  ASSERT_TRUE(Post(net, "Subj: Meeting\n\nSee you\n"));
  m = Hudson(1);
  EXPECT_EQ(m.header.subject, "Meeting");
  EXPECT_EQ(m.header.replyTo, 12);
  EXPECT_EQ(m.header.attribute, 0x46);
  EXPECT_EQ(m.header.netAttribute, 0x01);
  EXPECT_EQ(m.header.destZone, 1);
  EXPECT_EQ(m.header.destNet, 2);
  EXPECT_EQ(m.header.destNode, 3);
  EXPECT_EQ(m.header.origZone, 2);
  EXPECT_EQ(m.header.origNet, 280);
  EXPECT_EQ(m.header.origNode, 1);
  // The header fields checked above hold zone, net and node; the points 5 and 4 travel in the
  // text. The literal is split after \x01 because F is a hex digit and would be read as part of
  // the escape.
  EXPECT_EQ(m.text,
            "\x01"
            "FMPT 5\r\n\x01"
            "TOPT 4\r\n\x01PID: KIVO 1.6\rSee you\r\r___ Kivo 1.60\r");
}

TEST_F(PostingTest, NetworkAreasKeepTheReadersDateAndMarkTheCaller) {
  // The selection is indexed by the area number itself, so entries 1 and 3 belong to areas[0] and
  // areas[2].
  door.caller.user.areaSelection[1] = 0x84;
  door.caller.user.areaSelection[3] = 0x84;
  ASSERT_TRUE(Post(Reply(1), "Hi"));
  const Stored m = Hudson(0);
  EXPECT_EQ(m.header.time, "09:15");
  EXPECT_EQ(m.header.date, "12-19-26");
  EXPECT_TRUE(m.header.hasNetworkMarker);
  EXPECT_EQ(m.header.networkSerial, 7);

  ASSERT_TRUE(Post(Reply(3), "Hi"));
  const StoredJam j = Jam(dir / "jam/linux", 1);
  // 19 December 2026 09:15:00 and one second: a two-digit year of this century.
  EXPECT_EQ(j.header.dateWritten, SecondsSince1970(2026, 12, 19, 9, 15, 0) + 1);
  // A literal next to the computed value, so that an error in SecondsSince1970 cannot hide on both
  // sides of the comparison.
  EXPECT_EQ(j.header.dateWritten, 1797671701u);
  // Calling back() on an empty vector is undefined, hence the fatal check first.
  ASSERT_FALSE(j.subfields.empty());
  EXPECT_EQ(j.subfields.back(), (std::pair<std::uint16_t, std::string>{2000, "QWKID: 7"}));
}

TEST_F(PostingTest, JamEchomailCreatesTheBaseAndListsTheMessage) {
  ReplyMessage r = Reply(3);
  r.receiver = "MARY Reader";
  ASSERT_TRUE(Post(r, "Hello linux\n--- R\n"));
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    EXPECT_TRUE(Exists(dir / ("jam/linux" + std::string(ext)))) << ext;
  }
  const StoredJam m = Jam(dir / "jam/linux", 1);
  EXPECT_EQ(m.header.messageNumber, 1u);
  EXPECT_EQ(m.header.attribute, 0x01000001u);
  EXPECT_EQ(m.header.replyCrc, 0xFFFFFFFFu);
  EXPECT_EQ(m.header.passwordCrc, 0xFFFFFFFFu);
  EXPECT_EQ(m.header.replyTo, 0u);
  // 20 December 2026 10:00:30, now, and one second.
  EXPECT_EQ(m.header.dateWritten, SecondsSince1970(2026, 12, 20, 10, 0, 31));
  // The index CRC is that of the lower-case name, while the receiver subfield keeps the letters as
  // typed.
  EXPECT_EQ(m.index.receiverCrc, JamNameCrc("mary reader"));
  using Sub = std::pair<std::uint16_t, std::string>;
  // Comparing the whole list pins the order too, and shows that echomail gets no address
  // subfields.
  EXPECT_EQ(
      m.subfields,
      (std::vector<Sub>{{2, "John Caller"}, {3, "MARY Reader"}, {6, "Hello"}, {7, "KIVO 1.6"}}));
  EXPECT_EQ(m.text, "Hello linux\r\r--- Kivo 1.60\r * Origin: The Linux place (2:280/1)\r");
  EXPECT_EQ(ReadFile(dir / "msgbase/ECHOMAIL.JAM"), dir / "jam/linux 1\r\n");

  // A second post must go on numbering and append to the list instead of rewriting it.
  ASSERT_TRUE(Post(Reply(3), "Second"));
  EXPECT_EQ(Jam(dir / "jam/linux", 2).header.messageNumber, 2u);
  EXPECT_EQ(ReadFile(dir / "msgbase/ECHOMAIL.JAM"),
            dir / "jam/linux 1\r\n" + dir / "jam/linux 2\r\n");
  EXPECT_FALSE(Exists(dir / "msgbase/NETMAIL.JAM"));
}

TEST_F(PostingTest, JamNetmailAddressesAndEchoLog) {
  ASSERT_TRUE(Post(Reply(4, "@2:250/10.1"), "Subj: Real subject\n\nBody\n"));
  const StoredJam m = Jam(dir / "jam/net", 1);
  using Sub = std::pair<std::uint16_t, std::string>;
  // The destination (1) is expected before the origin (0); the subject is the one from the text,
  // not the address.
  EXPECT_EQ(m.subfields, (std::vector<Sub>{{1, "2:250/10.1"},
                                           {0, "2:280/1"},
                                           {2, "John Caller"},
                                           {3, "All"},
                                           {6, "Real subject"},
                                           {7, "KIVO 1.6"}}));
  // 0x02000000 for netmail, 0x20 for killed when sent and 0x01 for local.
  EXPECT_EQ(m.header.attribute, 0x02000021u);
  EXPECT_EQ(m.text, "Body\r\r___ Kivo 1.60\r");
  EXPECT_EQ(ReadFile(dir / "msgbase/NETMAIL.JAM"), dir / "jam/net 1\r\n");
  EXPECT_FALSE(Exists(dir / "msgbase/ECHOMAIL.JAM"));
}

TEST_F(PostingTest, NoPlaceForTheMessageStoresNothing) {
  // A JAM area without a base name, and a Hudson board beyond the 200 of the base.
  EXPECT_FALSE(Post(Reply(9), "Hi"));
  AreaRecord far = areas[0];
  // Reply and Post look the area up by its number, so the reply is built for area 1, renumbered,
  // and posted directly.
  ReplyMessage r = Reply(1);
  r.area = 201;
  r.blockCount = Put("Hi");
  EXPECT_FALSE(PostMessage(door, *buffer, far, r));
  EXPECT_EQ(HudsonCount(), 0u);
  // A base that cannot be made (its directory is missing).
  areas[2].jamBase = dir / "missing/linux";
  EXPECT_FALSE(Post(Reply(3), "Hi"));
  EXPECT_FALSE(Exists(dir / "msgbase/ECHOMAIL.JAM"));
}

TEST_F(PostingTest, JamLockHeldByAnotherProgramFailsAfterItsRetries) {
  // The first post creates the base that the second handle opens and locks.
  ASSERT_TRUE(Post(Reply(3), "First"));
  std::vector<std::uint8_t> subfields(100);
  JamBase other(dir / "jam/linux", subfields.data(), subfields.size());
  ASSERT_TRUE(other.OpenJamBase());
  ASSERT_TRUE(other.LockJamBase(false));
  const std::int64_t start = clock.MonotonicMs();
  EXPECT_FALSE(Post(Reply(3), "Second"));
  // The failed post must have waited at least 10,000 ms on the board's clock before giving up.
  EXPECT_GE(clock.MonotonicMs() - start, 100 * 100);
  other.UnlockJamBase(false);
  // The list still ends at message 1: a failed post is not listed for export.
  EXPECT_EQ(ReadFile(dir / "msgbase/ECHOMAIL.JAM"), dir / "jam/linux 1\r\n");
}

TEST_F(PostingTest, OpenBasesOfAReplyLoopFollowABaseReplacedOnDisk) {
  PostingBases bases;
  // Unlike Post, this passes the shared bases, so the base can stay open from one call to the
  // next.
  auto post = [&](const std::string& text) {
    ReplyMessage r = Reply(3);
    r.blockCount = Put(text);
    return PostMessage(door, *buffer, areas[2], r, &bases);
  };
  ASSERT_TRUE(post("One"));
  ASSERT_TRUE(post("Two"));
  EXPECT_EQ(Jam(dir / "jam/linux", 2).text.substr(0, 3), "Two");
  // A maintenance program writes the base anew and renames it into place.
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    const std::string name = dir / ("jam/linux" + std::string(ext));
    // The copy has the same contents but is another file. A handle kept from before the rename
    // would write to the old, unlinked one, and message 3 would not be found under the name.
    WriteFile(name + ".new", ReadFile(name));
    ASSERT_EQ(::rename((name + ".new").c_str(), name.c_str()), 0);
  }
  ASSERT_TRUE(post("Three"));
  EXPECT_EQ(Jam(dir / "jam/linux", 3).text.substr(0, 5), "Three");
  // More bases than are kept open at a time: the longest unused is closed, none is lost.
  std::vector<AreaRecord> more;
  // 35 further bases against a limit of 32: with linux open, more0 to more30 fill the places,
  // more31 closes linux and more32 closes more0.
  for (std::size_t i = 0; i < PostingBases::kMostOpen + 3; ++i) {
    AreaRecord a = areas[2];
    a.jamBase = dir / ("jam/more" + std::to_string(i));
    ReplyMessage r = Reply(3);
    // The text is put in again for each base, because posting has turned the buffer into the
    // finished message.
    r.blockCount = Put("More");
    ASSERT_TRUE(PostMessage(door, *buffer, a, r, &bases)) << i;
  }
  ASSERT_TRUE(post("Four"));
  // Number 4 shows that the base, closed in between and opened again, kept its first three
  // messages.
  EXPECT_EQ(Jam(dir / "jam/linux", 4).text.substr(0, 4), "Four");
  EXPECT_EQ(Jam(dir / "jam/more0", 1).text.substr(0, 4), "More");
}

TEST(SecondsSince1970, ExactAcrossLeapYears) {
  EXPECT_EQ(SecondsSince1970(1970, 1, 1, 0, 0, 0), 0u);
  // 730 days for two years, 31 for January and 29 for the leap February: 790 * 86400.
  EXPECT_EQ(SecondsSince1970(1972, 3, 1, 0, 0, 0), 68256000u);
  EXPECT_EQ(SecondsSince1970(2000, 2, 29, 12, 0, 0), 951825600u);
  // The end of the exact range lies above the largest signed 32-bit value, so the result has to
  // stay unsigned.
  EXPECT_EQ(SecondsSince1970(2099, 12, 31, 23, 59, 59), 4102444799u);
}

}  // namespace
}  // namespace kivo
