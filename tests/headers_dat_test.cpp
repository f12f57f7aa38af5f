// The long fields of the readers that use HEADERS.DAT, with the real kivo on a board written by
// mkboard: the packet of a caller with QWKE packets carries HEADERS.DAT (a section per message,
// named by its header block's offset in MESSAGES.DAT), and a reply packet's HEADERS.DAT gives
// its replies their full subjects and names, UTF-8 text in code page 437, a refusal for a reply
// whose section names another conference, and netmail sent to Name@address in the To field.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/jam_records.h"
#include "tests/testing/board_builder.h"
#include "tests/testing/door_files.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Match;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::TestReply;

const std::string kLongSubject = "A subject much longer than the twenty-five of the header";
const std::string kLongName = "Mary Reader-Longname of Springfield";
const std::string kJamTail = ", a subject beyond thirty-nine characters";

TestReply Reply(int conference, const std::string& to, const std::string& subject,
                const std::string& text) {
  TestReply r;
  r.conference = conference;
  r.to = to;
  r.from = "ANNA BERG";
  r.subject = subject;
  r.text = text;
  return r;
}

class HeadersDatRoundTrip : public kivo::testing::SampleBoardTest {
 public:
  void SetUp() override {
    kivo::testing::BoardBuilder b;
    b.Board().Set("name", "Headers Test BBS").Set("sysop", "Sam Sysop").Set("address", "2:280/1");
    b.Door().Set("bbsId", "HDRTEST").Set("logLevel", "E").Set("showTitleScreen", "off");
    b.Door().Set("localDownloadDir", "C:\\LOCAL\\").Set("localUploadDir", "C:\\LOCAL\\");
    b.HudsonArea(1, "General chat");
    b.JamArea(2, "Linux echo", "JAM\\LINUX", "echomail").Set("echo-info", "yes");
    b.HudsonArea(3, "Netmail").Set("type", "netmail");
    b.Message(1, kLongName, "All", kLongSubject, {"Hello all."}).Set("date", "2026-12-19 08:15:30");
    b.Message(2, "Linus Fan", "Anna Berg", "Kernels", {"The kernel."})
        .Set("date", "2026-07-01 12:00:00")
        .Add("kludge", "MSGID: 2:250/10 11223344")
        .Add("kludge", "TZUTC: -0500");
    b.Caller().Set("name", "Anna Berg").Set("security", "100").Set("record", "0");
    b.Caller().Add("select", "1 a").Add("select", "2 a").Set("qwke", "yes");
    WriteBoard(b.Description());
    fs::create_directories(dir / "board/LOCAL");
    // The board's zone: the Hudson date has no zone of its own.
    env["TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3";
  }

  // kivo -D for the caller; the packet's files unpacked into dir/down.
  std::vector<std::string> Download() {
    LocalDownload();
    return kivo::testing::Unzip(dir / "board/LOCAL/HDRTEST.QWK", dir / "down");
  }

  // The reply packet hdrtest.rep (HDRTEST.MSG and headers.dat) in the upload directory, and
  // kivo -U: the summary the caller saw, without blanks.
  std::string Upload(const std::string& msg, const std::string& headersDat) {
    const std::string rep = dir / "rep";
    fs::create_directories(rep);
    kivo::testing::WriteFile(rep + "/HDRTEST.MSG", msg);
    kivo::testing::WriteFile(rep + "/headers.dat", headersDat);
    const std::string zip = "cd '" + rep + "' && rm -f ../board/LOCAL/hdrtest.rep && " +
                            "zip -q -j ../board/LOCAL/hdrtest.rep HDRTEST.MSG headers.dat";
    EXPECT_EQ(std::system(zip.c_str()), 0);
    return LocalUpload();
  }

  std::string Log() { return ReadFile(door + "/KIVO.LOG"); }
};

// The section named by a message's header block, up to the empty line that ends it.
std::string Section(const std::string& headersDat, std::size_t offset) {
  char name[24];
  std::snprintf(name, sizeof name, "[%zx]\r\n", offset);
  const std::size_t at = headersDat.find(name);
  if (at == std::string::npos) return "";
  return headersDat.substr(at, headersDat.find("\r\n\r\n", at) + 4 - at);
}

TEST_F(HeadersDatRoundTrip, PacketCarriesASectionPerMessage) {
  const auto files = Download();
  ASSERT_NE(std::find(files.begin(), files.end(), "HEADERS.DAT"), files.end());
  const std::string messagesDat = ReadFile(dir / "down/MESSAGES.DAT");
  const auto messages = kivo::testing::SplitQwkMessages(messagesDat, 128);
  ASSERT_EQ(messages.size(), 2u);
  const std::size_t second = 128 + 128 * std::stoul(messages[0].Field(116, 6));
  const std::string headersDat = ReadFile(dir / "down/HEADERS.DAT");
  // The header blocks where the sections say they are.
  EXPECT_EQ(messagesDat.substr(128 + 71, 25), kLongSubject.substr(0, 25));
  EXPECT_EQ(messagesDat.substr(second + 71, 7), "Kernels");

  EXPECT_EQ(Section(headersDat, 128),
            "[80]\r\nUtf8 = false\r\nWhenWritten: 20261219081500+0100\r\nSender: " + kLongName +
                "\r\nSubject: " + kLongSubject + "\r\nTo: All\r\nConference: 1\r\n\r\n")
      << headersDat;
  EXPECT_EQ(
      Section(headersDat, second),
      "[" +
          [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%zx", second);
            return std::string(hex);
          }() +
          "]\r\nUtf8 = false\r\nMessage-ID: 2:250/10 11223344\r\n"
          "WhenWritten: 20260701120000-0500\r\nSender: Linus Fan\r\nSubject: Kernels\r\n"
          "To: Anna Berg\r\nX-FTN-MSGID: 2:250/10 11223344\r\nConference: 2\r\n\r\n")
      << headersDat;
  // The QWKE files stay as they were.
  EXPECT_NE(std::find(files.begin(), files.end(), "TOREADER.EXT"), files.end());
  EXPECT_NE(messages[0].text.find("Subject: " + kLongSubject), std::string::npos);
}

TEST_F(HeadersDatRoundTrip, ReplyPacketWithHeadersDatIsPosted) {
  const std::vector<TestReply> replies = {
      // Its full subject and receiver come from its section (Recipient, as some readers
      // write it).
      Reply(1, kLongName.substr(0, 25), ("Re: " + kLongSubject).substr(0, 25), "Thanks.\n"),
      // UTF-8, marked so, in the JAM echo.
      Reply(2, "All",
            "Gr\xC3\xBC\xC3\x9F"
            "e",
            "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F"
            "e\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n"),
      // No section: posted from its header.
      Reply(1, "All", "Plain reply", "Nothing more.\n"),
      // Its section names another conference: refused.
      Reply(2, "All", "Misplaced", "Where am I?\n"),
      // Netmail to a name at an address, in the netmail area and in conference 0.
      Reply(3, "Bob Smith@2:280/2", "Meeting", "See you.\n"),
      Reply(0, "Joe Doe@2:280/3.4", "Hello Joe", "Hi.\n"),
  };
  std::vector<std::size_t> offsets;
  std::size_t at = 128;
  for (const TestReply& r : replies) {
    offsets.push_back(at);
    at += kivo::testing::ReplyBlocks(r).size();
  }
  auto name = [&](std::size_t i) {
    char text[24];
    std::snprintf(text, sizeof text, "[%zx]", offsets[i]);
    return std::string(text);
  };
  const std::string headersDat =
      name(1) +
      "\nUtf8 = true\nSubject: Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln" +
      kJamTail + "\nConference: 2\n\n" + name(0) + "\r\nSubject: Re: " + kLongSubject +
      "\r\nRecipient: " + kLongName + "\r\nSender: Anna Berg\r\nConference: 1\r\n\r\n" + name(3) +
      "\nSubject: Misplaced\nConference: 1\n\n";
  const std::string summary =
      Upload(kivo::testing::ReplyMessageFile("HDRTEST", replies), headersDat);
  EXPECT_NE(summary.find("Messagesinserted5"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Messagesrejected1"), std::string::npos) << summary;
  EXPECT_NE(summary.find("AnotherconferenceinHEADERS.DAT"), std::string::npos) << summary;
  const std::string log = Log();
  EXPECT_NE(log.find("Post denied! HEADERS.DAT names conference 1 for a reply to #2"),
            std::string::npos)
      << log;

  const auto hudson = kivo::testing::ReadHudson(ra + "/MSGBASE");
  EXPECT_EQ(kivo::testing::Lines(hudson.Problems()), "");
  const auto long1 = hudson.Find(1, "Re: " + kLongSubject);
  ASSERT_EQ(long1.size(), 1u) << log;
  EXPECT_EQ(long1[0].receiver, "Mary Reader-longname Of Springfield");
  EXPECT_EQ(long1[0].sender, "Anna Berg");
  EXPECT_EQ(hudson.Find(1, "Plain reply").size(), 1u);
  const auto netmail = hudson.Find(3, "Meeting");
  ASSERT_EQ(netmail.size(), 1u);
  EXPECT_EQ(netmail[0].receiver, "Bob Smith");
  EXPECT_EQ(netmail[0].destNet, 280);
  EXPECT_EQ(netmail[0].destNode, 2);
  const auto joe = hudson.Find(3, "Hello Joe");
  ASSERT_EQ(joe.size(), 1u);
  EXPECT_EQ(joe[0].receiver, "Joe Doe");
  EXPECT_NE(hudson.Text(joe[0]).find("\x01TOPT 4\r\n"), std::string::npos);

  const auto jam = kivo::testing::ReadJam(ra + "/JAM/LINUX");
  EXPECT_EQ(kivo::testing::Lines(jam.problems), "");
  // A JAM area keeps a subject from HEADERS.DAT beyond its usual 39 characters.
  const auto utf8 = jam.Find(
      "Gr\x81\xE1"
      "e aus K\x94ln" +
      kJamTail);
  ASSERT_EQ(utf8.size(), 1u);
  EXPECT_EQ(utf8[0].text.rfind("Sch\x94ne Gr\x81\xE1"
                               "e\r\xC9\xCD\xBB\r",
                               0),
            0u)
      << utf8[0].text;
  EXPECT_TRUE(jam.Find("Misplaced").empty());
}

// A HEADERS.DAT that is no text file: the replies are posted from their headers alone, and the
// log says why the file was left alone.
TEST_F(HeadersDatRoundTrip, DamagedHeadersDatIsIgnored) {
  const std::vector<TestReply> replies = {Reply(2, "All", "Short", "Text\n")};
  std::string garbage = "[80]\nSubject: Never taken\nConference: 1\n";
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(i * 37 % 256);
  const std::string summary = Upload(kivo::testing::ReplyMessageFile("HDRTEST", replies), garbage);
  EXPECT_NE(summary.find("Messagesinserted1"), std::string::npos) << summary;
  EXPECT_NE(Log().find("HEADERS.DAT ignored: not a text file (a zero byte at 40)"),
            std::string::npos)
      << Log();
  const auto jam = kivo::testing::ReadJam(ra + "/JAM/LINUX");
  EXPECT_EQ(jam.Find("Short").size(), 1u);
}

}  // namespace
