// A real offline reader on both ends of a caller's mail: MultiMail opens a packet that `kivo -D`
// made, answers a message of the Hudson area, writes a new message in the JAM echo area and
// saves its reply packet; `kivo -U` then posts both.
#include "tests/testing/multimail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door_user.h"
#include "msgbase/hudson_records.h"
#include "msgbase/jam_records.h"
#include "tests/testing/board_builder.h"
#include "tests/testing/door_files.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Exists;
using kivo::testing::Match;
using kivo::testing::PtyRun;
using kivo::testing::QwkMessage;
using kivo::testing::ReadFile;

// Hudson numbers: 1 Old news, 2 Welcome; the echo's base holds Kernels as its message 1.
// qwke: the same board for a caller with QWKE packets: a JAM subject longer than the QWK
// header's 25 characters, and a third area with a long name that the caller has not selected.
kivo::testing::BoardBuilder ReaderBoard(bool qwke = false) {
  kivo::testing::BoardBuilder b;
  b.Board().Set("name", "MultiMail Test BBS").Set("sysop", "Sam Sysop").Set("address", "2:280/1");
  b.Door().Set("bbsId", "MMTEST").Set("logLevel", "E").Set("showTitleScreen", "off");
  b.Door().Set("localDownloadDir", "C:\\LOCAL\\").Set("localUploadDir", "C:\\LOCAL\\");
  b.HudsonArea(1, "General chat");
  b.JamArea(2, "Linux echo", "JAM\\LINUX", "echomail").Set("echo-info", "yes");
  if (qwke) b.HudsonArea(3, "Programming languages and compilers");
  b.Message(1, "Mary Reader", "All", "Old news", {"Read long ago."});
  b.Message(1, "Sam Sysop", "All", "Welcome", {"Welcome to the board.", "Second line."});
  b.Message(2, "Linus Fan", "All", qwke ? "Kernels of the new release" : "Kernels",
            {"The new kernel is out."});
  b.Caller().Set("name", "Anna Berg").Set("security", "100").Set("record", "0");
  b.Caller().Add("select", "1 g").Add("select", "2 a").Set("local", "yes");
  if (qwke) b.Caller().Set("qwke", "yes");
  return b;
}

const kivo::testing::Reply kReply{"General chat", "Welcome", "Reply line one.\nReply line two.\n"};
const kivo::testing::NewMessage kMessage{"Linux echo", "Linus Fan", "Kernel question",
                                         "A new message.\nIn the Linux echo.\n"};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A number field of a reply header: blanks around the digits.
int NumberField(const QwkMessage& m, std::size_t off, std::size_t size) {
  const std::string field = m.header.substr(off, size);
  const std::size_t first = field.find_first_not_of(' ');
  return first == std::string::npos ? -1 : std::atoi(field.c_str() + first);
}

class MultiMailTest : public kivo::testing::SampleBoardTest {
 public:
  // Writes the board, packs the caller's mail with `kivo -D` and lets MultiMail answer it: the
  // reply packet's path, empty on a failure.
  std::string ReaderReplies(const kivo::testing::BoardBuilder& board = ReaderBoard(),
                            const kivo::testing::Reply& reply = kReply,
                            const kivo::testing::NewMessage& message = kMessage,
                            const kivo::testing::AreaChanges& changes = {}) {
    WriteBoard(board);
    fs::create_directories(dir / "board/LOCAL");
    const std::string shown = LocalDownload();
    const std::string packet = dir / "board/LOCAL/MMTEST.QWK";
    if (!Exists(packet)) {
      ADD_FAILURE() << "kivo -D made no packet\n" << shown;
      return "";
    }
    packed = dir / "packed.qwk";
    fs::copy_file(packet, packed, fs::copy_options::overwrite_existing);
    return kivo::testing::MakeMultiMailReplies(packet, dir / "reader", reply, message, changes);
  }

  // A copy of the packet kivo -D made, as it was before the reader opened it.
  std::string packed;

  // The one .MSG of a reply packet, unpacked with unzip.
  std::string UnpackedMsg(const std::string& rep, std::string* member) {
    const std::string into = dir / "rep";
    fs::create_directories(into);
    const std::string command = "cd '" + into + "' && unzip -o -qq '" + rep + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << rep;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(into)) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 1u);
    if (names.empty()) return "";
    *member = names.front();
    return ReadFile(into + "/" + names.front());
  }
};

TEST_F(MultiMailTest, ReaderAnswersAPacketOfTheDoor) {
  const std::string rep = ReaderReplies();
  ASSERT_FALSE(rep.empty());
  // The reader names the archive in lower case and its message file in upper case.
  EXPECT_EQ(fs::path(rep).filename(), "mmtest.rep");
  std::string member;
  const std::string msg = UnpackedMsg(rep, &member);
  EXPECT_EQ(member, "MMTEST.MSG");
  ASSERT_GE(msg.size(), 128u);
  EXPECT_EQ(msg.size() % 128, 0u);
  EXPECT_EQ(msg.substr(0, 128), "MMTEST" + std::string(122, ' '));

  std::size_t end = 0;
  const auto replies = kivo::testing::SplitQwkMessages(msg, 128, &end);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(end, msg.size());

  const QwkMessage& reply = replies[0];
  EXPECT_EQ(reply.header[0], ' ');  // public
  // Number fields left-justified after a blank; the block count without one.
  EXPECT_EQ(reply.header.substr(1, 7), " 1     ");
  EXPECT_EQ(NumberField(reply, 1, 7), 1);
  EXPECT_EQ(reply.Conference(), 1);
  EXPECT_EQ(reply.Field(21, 25), "SAM SYSOP");  // the packet's sender, as the packet has it
  EXPECT_EQ(reply.Field(46, 25), "ANNA BERG");
  EXPECT_EQ(reply.Field(71, 25), "Re: Welcome");
  EXPECT_EQ(NumberField(reply, 108, 8), 2);  // the Hudson number of Welcome
  EXPECT_EQ(NumberField(reply, 116, 6), 2);
  // The caller's lines, then a line of one blank and the reader's tear line.
  EXPECT_EQ(reply.text.rfind("Reply line one.\xE3Reply line two.\xE3 \xE3--- MultiMail/", 0), 0u)
      << reply.text;
  EXPECT_EQ(reply.text.back(), '\xE3');
  EXPECT_EQ(reply.text.find('\n'), std::string::npos);
  EXPECT_EQ(reply.text.find('\r'), std::string::npos);

  const QwkMessage& message = replies[1];
  EXPECT_EQ(message.header[0], ' ');
  EXPECT_EQ(NumberField(message, 1, 7), 2);
  EXPECT_EQ(message.Conference(), 2);
  EXPECT_EQ(message.Field(21, 25), "Linus Fan");  // as typed
  EXPECT_EQ(message.Field(46, 25), "ANNA BERG");
  EXPECT_EQ(message.Field(71, 25), "Kernel question");
  EXPECT_EQ(message.header.substr(108, 8), std::string(8, ' '));  // no reference
  EXPECT_EQ(message.text.rfind("A new message.\xE3In the Linux echo.\xE3 \xE3--- MultiMail/", 0),
            0u)
      << message.text;
}

// kivo -U posts what the reader wrote: the reply packet as the reader saved it, under its own
// lower-case name, in the local upload directory.
TEST_F(MultiMailTest, UploadPostsTheReaderReplies) {
  const std::string rep = ReaderReplies();
  ASSERT_FALSE(rep.empty());
  fs::copy_file(rep, dir / ("board/LOCAL/" + fs::path(rep).filename().string()));

  const std::string summary = LocalUpload();
  EXPECT_NE(summary.find("Messagesinserted2"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Messagesrejected0"), std::string::npos) << summary;
  EXPECT_NE(ReadFile(door + "/KIVO.LOG").find("Posted 2 messages"), std::string::npos)
      << ReadFile(door + "/KIVO.LOG");

  const kivo::testing::HudsonFiles hudson = kivo::testing::ReadHudson(ra + "/MSGBASE");
  ASSERT_EQ(hudson.headers.size(), 3u);
  const kivo::MsgHdrRecord& posted = hudson.headers[2];
  EXPECT_EQ(posted.board, 1);
  EXPECT_EQ(posted.receiver, "Sam Sysop");
  EXPECT_EQ(posted.sender, "Anna Berg");
  EXPECT_EQ(posted.subject, "Re: Welcome");
  EXPECT_EQ(posted.replyTo, 2);
  // The reader's tear line makes way for the door's trailer; the line of one blank that the
  // reader writes before it stays, as every line of the caller's text.
  EXPECT_EQ(hudson.Text(posted),
            "\x01PID: KIVO 1.6\rReply line one.\rReply line two.\r \r\r___ Kivo 1.60\r");

  const auto jam = kivo::testing::ReadJam(ra + "/JAM/LINUX").messages;
  ASSERT_EQ(jam.size(), 2u);
  const kivo::testing::JamMessage& message = jam[1];
  EXPECT_EQ(message.Subfield(kivo::jamsub::kReceiverName), "Linus Fan");
  EXPECT_EQ(message.Subfield(kivo::jamsub::kSenderName), "Anna Berg");
  EXPECT_EQ(message.Subfield(kivo::jamsub::kSubject), "Kernel question");
  EXPECT_EQ(message.text,
            "A new message.\rIn the Linux echo.\r \r\r--- Kivo 1.60\r"
            " * Origin: Kivo sample board (2:280/1)\r");
  EXPECT_EQ(message.header.attribute & kivo::kJamTypeEcho, kivo::kJamTypeEcho);
}

// With QWKE packets switched on, the reader gets the full subject and the area list, and the
// door takes back the reply's full subject and the areas the caller changed offline.
TEST_F(MultiMailTest, QwkePacketsCarryTheFullSubjectAndTheAreaChanges) {
  const std::string subject = "Kernels of the new release";
  // The reader's letter list shows 25 characters of a subject, its letter window all of it.
  const kivo::testing::Reply reply{"Linux echo", subject.substr(0, 25), "About the kernel.\n",
                                   subject};
  const kivo::testing::NewMessage message{"General chat", "Mary Reader",
                                          "A question about the old news", "Still there?\n"};
  kivo::testing::AreaChanges changes;
  changes.drop = {"General chat"};
  changes.join = {"Programming languages and compilers"};
  const std::string rep = ReaderReplies(ReaderBoard(/*qwke=*/true), reply, message, changes);
  ASSERT_FALSE(rep.empty());

  // The packet as the door made it.
  const std::string down = dir / "down";
  const auto files = kivo::testing::Unzip(packed, down);
  EXPECT_NE(std::find(files.begin(), files.end(), "TOREADER.EXT"), files.end());
  EXPECT_EQ(ReadFile(down + "/TOREADER.EXT"), "AREA 1 g\r\nAREA 2 aE\r\nAREA 3\r\n");
  const std::string control = ReadFile(down + "/CONTROL.DAT");
  EXPECT_NE(control.find("\r\n3\r\nProgramming languages and compilers\r\n"), std::string::npos)
      << control;
  const auto messages = kivo::testing::SplitQwkMessages(ReadFile(down + "/MESSAGES.DAT"), 128);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2].Field(71, 25), subject.substr(0, 25));
  EXPECT_EQ(messages[2].text.rfind("Subject: " + subject + "\xE3\xE3The new kernel", 0), 0u)
      << messages[2].text;
  EXPECT_EQ(messages[0].text.find("Subject:"), std::string::npos);  // short fields: no lines
  // HEADERS.DAT, which this reader leaves alone, has the full subject too, in the section
  // named by the offset of the message's header block.
  std::size_t offset = 128;
  for (std::size_t i = 0; i < 2; ++i) offset += 128u * NumberField(messages[i], 116, 6);
  char section[16];
  std::snprintf(section, sizeof section, "[%zx]\r\n", offset);
  const std::string headersDat = ReadFile(down + "/HEADERS.DAT");
  const std::size_t at = headersDat.find(section);
  ASSERT_NE(at, std::string::npos) << headersDat;
  EXPECT_EQ(headersDat.find("Subject: " + subject + "\r\n", at), headersDat.find("Subject: ", at))
      << headersDat;

  // The reply packet: the full subject in the text, the area changes beside it.
  const std::string up = dir / "up";
  const auto members = kivo::testing::Unzip(rep, up);
  std::string toDoor;
  for (const std::string& name : members) {
    if (Upper(name) == "TODOOR.EXT") toDoor = ReadFile(up + "/" + name);
  }
  EXPECT_EQ(toDoor, "AREA 1 D\r\nAREA 3 a\r\n");
  const auto replies = kivo::testing::SplitQwkMessages(ReadFile(up + "/MMTEST.MSG"), 128);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].Field(71, 25), ("Re: " + subject).substr(0, 25));
  EXPECT_NE(replies[0].text.find("Subject: Re: " + subject + "\xE3"), std::string::npos)
      << replies[0].text;

  fs::copy_file(rep, dir / ("board/LOCAL/" + fs::path(rep).filename().string()));
  const std::string summary = LocalUpload();
  EXPECT_NE(summary.find("Messagesinserted2"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Messagesrejected0"), std::string::npos) << summary;

  const auto jam = kivo::testing::ReadJam(ra + "/JAM/LINUX").messages;
  ASSERT_EQ(jam.size(), 2u);
  EXPECT_EQ(jam[1].Subfield(kivo::jamsub::kSubject), "Re: " + subject);
  EXPECT_EQ(jam[1].text.rfind("About the kernel.\r", 0), 0u) << jam[1].text;
  const kivo::testing::HudsonFiles hudson = kivo::testing::ReadHudson(ra + "/MSGBASE");
  ASSERT_EQ(hudson.headers.size(), 3u);
  EXPECT_EQ(hudson.headers[2].subject, "A question about the old news");
  EXPECT_EQ(hudson.Text(hudson.headers[2]),
            "\x01PID: KIVO 1.6\rStill there?\r \r\r___ Kivo 1.60\r");

  const std::vector<kivo::DoorUser> users = kivo::testing::ReadDoorUsers(door + "/USERS.DAT");
  ASSERT_GE(users.size(), 1u);
  const kivo::DoorUser& caller = users[0];
  EXPECT_TRUE(caller.qwkePackets);
  EXPECT_EQ(caller.areaSelection[1], 0x00) << toDoor;  // dropped
  EXPECT_EQ(caller.areaSelection[2], 0x04);
  EXPECT_EQ(caller.areaSelection[3], 0x04) << toDoor;  // joined for all messages
}

}  // namespace
