// The upload with the real kivo on a board written by mkboard: reply packets made by the real
// archivers (zip, arj, lha), copied from the local upload directory or sent by the caller with the
// real sz and sb on the other side of a pseudo-terminal, and posted into Hudson and JAM areas,
// which are read back from the base files. Then the packet as hostile input (names outside the
// work directory, links, a member that unpacks without end, damaged reply files, another board's
// tag), a caller who hangs up while the replies are posted, and a door killed while it posts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "door/door_user.h"
#include "msgbase/hudson_records.h"
#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"
#include "tests/testing/board_builder.h"
#include "tests/testing/door_files.h"
#include "tests/testing/fido_peers.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/run_program.h"
#include "tests/testing/scoped_env.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"
#include "toolkit/text_utils.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::Exists;
using kivo::testing::HudsonFiles;
using kivo::testing::JamFiles;
using kivo::testing::JamMessage;
using kivo::testing::Lines;
using kivo::testing::Match;
using kivo::testing::NoBlanks;
using kivo::testing::Plain;
using kivo::testing::PtyRun;
using kivo::testing::ReadFile;
using kivo::testing::ReadHudson;
using kivo::testing::ReadJam;
using kivo::testing::ReplyMessageFile;
using kivo::testing::TestReply;
using kivo::testing::WriteFile;

// Areas of every kind the upload posts into. Area 4's netmail replies stay in area 4 (its own
// netmail area), area 5's JAM base is removed after mkboard so that the door creates it, area 7
// may be read but not written.
kivo::testing::BoardBuilder UploadBoard() {
  kivo::testing::BoardBuilder b;
  b.Board().Set("name", "Upload Test BBS").Set("sysop", "Sam Sysop");
  b.Board().Set("origin", "Upload Test BBS").Add("address", "2:280/1").Add("address", "2:280/1.5");
  b.Door().Set("bbsId", "KIVOSAMP").Set("logLevel", "E").Set("showTitleScreen", "off");
  b.Door().Set("localUploadDir", "C:\\UPLOAD\\");
  b.HudsonArea(1, "General chat");
  b.HudsonArea(2, "Netmail").Set("type", "netmail").Set("messages", "private").Set("aka", "1");
  b.JamArea(3, "Linux echo", "JAM\\LINUX", "echomail")
      .Set("echo-info", "yes")
      .Set("origin", "Upload Test BBS, Linux echo")
      .Set("netmail-area", "4");
  b.JamArea(4, "JAM netmail", "JAM\\NETMAIL", "netmail")
      .Set("messages", "private")
      .Set("netmail-area", "4");
  b.JamArea(5, "New JAM area", "JAM\\NEWAREA");
  b.HudsonArea(6, "Hudson echo").Set("type", "echomail").Set("echo-info", "yes");
  b.HudsonArea(7, "Sysop lounge", 10, 255);
  b.Message(1, "Sam Sysop", "All", "Welcome", {"Welcome to the board."});
  b.Message(3, "Linus Fan", "All", "New kernel out", {"The new kernel is out."});
  b.Caller().Set("name", "John Caller").Set("alias", "Johnny").Set("security", "100");
  b.Caller().Set("record", "0").Set("serial", "7").Add("select", "1 g").Add("select", "3 a");
  return b;
}

constexpr const char* kPacketName = "KIVOSAMP.REP";
constexpr const char* kMessageName = "KIVOSAMP.MSG";
// The toolkit's exit code of a lost carrier (1001), as the operating system passes it on.
constexpr int kCarrierLostStatus = 1001 & 0xFF;
constexpr int kKilled = 1000 + SIGKILL;

// --- Shell helpers ---------------------------------------------------------------------------

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

enum class Archiver { kZip, kArj, kLha };

const char* ArchiverName(Archiver a) {
  switch (a) {
    case Archiver::kZip:
      return "zip";
    case Archiver::kArj:
      return "arj";
    case Archiver::kLha:
      return "lha";
  }
  return "?";
}

// Packs the named files of `from` into `packet` with the real archiver (links are stored as
// links by zip).
void Pack(Archiver a, const std::string& from, const std::vector<std::string>& names,
          const std::string& packet) {
  fs::remove(packet);
  std::string files;
  for (const std::string& n : names) files += " " + Quoted(n);
  std::string command = "cd " + Quoted(from) + " && ";
  switch (a) {
    case Archiver::kZip:
      command += "zip -q --symlinks " + Quoted(packet) + files;
      break;
    case Archiver::kArj:
      command += "arj a -e -y " + Quoted(packet) + files + " > /dev/null";
      break;
    case Archiver::kLha:
      // jlha ends with 0 even when it fails: the packet is looked for below.
      command += "jlha cq " + Quoted(packet) + files + " > /dev/null";
      break;
  }
  ASSERT_EQ(Shell(command), 0) << command;
  ASSERT_TRUE(Exists(packet)) << command;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every file under root whose name begins with prefix.
std::vector<std::string> FilesNamed(const std::string& root, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) found.push_back(it->path());
  }
  return found;
}

// The process of the door among this test's children (the one started last).
pid_t DoorPid() {
  pid_t found = -1;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    pid_t pid;
    while (children >> pid) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "kivo") found = pid;
    }
  }
  return found;
}

// Renames members of a zip archive with zipnote, which takes any name.
void RenameZipMembers(const std::string& zip, const std::vector<std::string>& members,
                      const std::map<std::string, std::string>& names) {
  std::string notes;
  for (const std::string& m : members) {
    notes += "@ " + m + "\n";
    if (names.count(m)) notes += "@=" + names.at(m) + "\n";
    notes += "@ (comment above this line)\n";
  }
  notes += "@ (zip file comment below this line)\n";
  WriteFile(zip + ".notes", notes);
  ASSERT_EQ(Shell("zipnote -w " + Quoted(zip) + " < " + Quoted(zip + ".notes")), 0);
}

// Renames members of an LZH archive with level-0 headers (jlha c0): each header is its size,
// a checksum (the sum of the header's bytes), the method, the packed size at 7, ..., the name's
// length at 21 and the name at 22; the packed data follows the header.
std::string RenameLzhMembers(const std::string& archive,
                             const std::map<std::string, std::string>& names) {
  std::string out;
  std::size_t at = 0;
  while (at + 22 <= archive.size() && archive[at] != 0) {
    const std::size_t size = static_cast<unsigned char>(archive[at]);
    const std::size_t length = static_cast<unsigned char>(archive[at + 21]);
    const std::uint32_t packed =
        kivo::GetU32(reinterpret_cast<const std::uint8_t*>(archive.data() + at), 7);
    std::string header = archive.substr(at, size + 2);
    const std::string name = header.substr(22, length);
    if (names.count(name)) {
      const std::string& to = names.at(name);
      header.replace(22, length, to);
      header[21] = static_cast<char>(to.size());
      header[0] = static_cast<char>(size - length + to.size());
      unsigned sum = 0;
      for (std::size_t i = 2; i < header.size(); ++i) sum += static_cast<unsigned char>(header[i]);
      header[1] = static_cast<char>(sum & 0xFF);
    }
    out += header + archive.substr(at + size + 2, packed);
    at += size + 2 + packed;
  }
  return out + archive.substr(at);
}

// --- The fixture -------------------------------------------------------------------------------

struct DoorRun {
  int status = -1;
  std::string seen;                  // the terminal's bytes
  std::vector<std::string> screens;  // the screen at each pause
  // The texts the caller saw, without blanks: the caller's line of a remote call, the last
  // screen of a local one (the local screen is painted cell by cell).
  std::string text;
};

class UploadRunTest : public kivo::testing::SampleBoardTest {
 public:
  static constexpr Match kScreen = Match::kPlainWithoutBlanks;

  // Writes the board for a local caller or a remote one (38400 bps) with the given protocol;
  // doorLines go into the door's configuration, boardLines into its [board] section.
  void MakeBoard(bool remote, char protocol = 'Z', const std::string& doorLines = "",
                 const std::string& boardLines = "") {
    kivo::testing::BoardBuilder board = UploadBoard();
    board.Door().Lines(doorLines);
    board.Board().Lines(boardLines);
    if (remote) {
      board.Remote();
    } else {
      board.Local();
    }
    WriteBoard(board);
    remote_ = remote;
    msgbase = ra + "/MSGBASE";
    upload = dir / "board/UPLOAD";
    fs::create_directories(upload);
    fs::create_directories(dir / "caller");
    fs::create_directories(dir / "outside");
    for (const char* ext : {"jhr", "jdt", "jdx", "jlr", "JHR", "JDT", "JDX", "JLR"})
      fs::remove(ra + "/JAM/NEWAREA." + ext);
    kivo::DoorUser user = Caller();
    user.protocol = protocol;
    const kivo::DoorUserBytes bytes = kivo::EncodeDoorUser(user);
    WriteFile(door + "/USERS.DAT", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  kivo::DoorUser Caller() const { return kivo::testing::SavedCaller(door); }

  std::string Log() const { return ReadFile(door + "/KIVO.LOG"); }
  std::uint64_t DupRecords() const {
    return Exists(door + "/MESSAGES.DUP") ? fs::file_size(door + "/MESSAGES.DUP") / 4 : 0;
  }

  // Writes the .MSG of the replies (tag KIVOSAMP) into dir/packet and packs it as the caller's
  // reply packet: in the upload directory for a local caller, in dir/caller for a remote one.
  void MakePacket(Archiver a, const std::vector<TestReply>& replies,
                  const std::string& tag = "KIVOSAMP") {
    MakePacketOf(a, ReplyMessageFile(tag, replies));
  }
  void MakePacketOf(Archiver a, const std::string& messageFile) {
    const std::string from = dir / "packet";
    fs::remove_all(from);
    fs::create_directories(from);
    WriteFile(from + "/" + kMessageName, messageFile);
    Pack(a, from, {kMessageName}, PacketPath());
  }
  std::string PacketPath() const { return (remote_ ? dir / "caller" : upload) + "/" + kPacketName; }

  // The caller's side of a transfer (run in dir/caller as a terminal program runs it, see
  // PtyRun::RunRelayed): sz or sb with the packet, stopped if it has not ended in time (sending
  // a packet takes a few seconds).
  static std::vector<std::string> Sender(char protocol) {
    if (protocol == 'Y') return {"timeout", "10", "sb", "-q", kPacketName};
    return {"timeout", "30", "sz", "-b", "-q", kPacketName};
  }

  // Runs kivo -U and answers every pause; a remote caller sends the packet with the protocol
  // of the caller's record once the door asks for it.
  DoorRun Upload() {
    DoorRun r;
    PtyRun run("kivo", {"-U"}, node, env, kScreen);
    if (remote_) {
      const char protocol = Caller().protocol;
      EXPECT_TRUE(run.ReadUntil(std::string("Start sending KIVOSAMP.REP using ") + protocol +
                                "modem, or press CTRL-X to abort"))
          << run.shown();
      run.Mark();
      EXPECT_EQ(run.RunRelayed(dir / "caller", Sender(protocol)), 0);
    }
    AnswerPauses(run, r);
    return r;
  }

  void AnswerPauses(PtyRun& run, DoorRun& r) {
    while (run.ReadUntil("Press space to continue")) {
      r.screens.push_back(run.screen());
      run.Mark();
      run.TypeIfRunning(" ");
    }
    r.status = run.Wait();
    r.seen = run.seen();
    r.text = NoBlanks(remote_ ? Plain(r.seen) : (r.screens.empty() ? "" : r.screens.back()));
  }

  bool Shows(const DoorRun& r, const std::string& text) const {
    return r.text.find(NoBlanks(text)) != std::string::npos;
  }

  std::string Jam(const std::string& name) const { return ra + "/JAM/" + name; }

  // No base has a problem (see HudsonFiles::Problems and ReadJam); a JAM base's active count
  // may miss jamActiveLag messages.
  void ExpectBasesConsistent(bool justKilled = false, std::uint32_t jamActiveLag = 0) {
    EXPECT_EQ(Lines(ReadHudson(msgbase).Problems(justKilled)), "");
    for (const char* base : {"LINUX", "NETMAIL", "NEWAREA"}) {
      if (!Exists(kivo::testing::JamFile(Jam(base), "jhr"))) continue;
      EXPECT_EQ(Lines(ReadJam(Jam(base), justKilled ? 1 : jamActiveLag).problems), "") << base;
    }
  }

  std::string msgbase, upload;

 private:
  bool remote_ = false;
};

// --- Replies into every kind of area, through every archiver and transfer ---------------------

// One reply for each kind of area, one refused for each reason and a control message.
std::vector<TestReply> EveryKindOfReply() {
  std::vector<TestReply> r(9);
  r[0].conference = 1;
  r[0].to = "all";
  r[0].from = "Someone Else";  // the area takes no aliases: the caller's name
  r[0].subject = "Hudson local";
  r[0].text = "Hello local board.\nSecond line.\n--- Reader 1.0\n";
  r[1].conference = 3;
  r[1].to = "linus fan";
  r[1].subject = "Re: New kernel out";
  r[1].text = "Compiling it now.\n";
  r[2].conference = 2;
  r[2].to = "Net Friend";
  r[2].subject = "@2:250/10.3";
  r[2].text = "Subj: Greetings\n\nHi there via netmail.\n";
  r[3].conference = 4;
  r[3].to = "Far Away";
  r[3].subject = "@1:2/3.4";
  r[3].text = "JAM netmail text.\n";
  r[4].conference = 5;
  r[4].subject = "Brand new base";
  r[4].text = "First message of a new base.\n";
  r[5].conference = 6;
  r[5].status = '*';
  r[5].subject = "Hudson echo";
  r[5].text = "Echo text.\n";
  r[6].conference = 7;
  r[6].subject = "Not for us";
  r[6].text = "Refused.\n";
  r[7].conference = 9;
  r[7].subject = "Nowhere";
  r[7].text = "Refused too.\n";
  r[8].conference = 6;
  r[8].to = "KIVO";
  r[8].subject = "ADD";
  return r;
}

void ExpectEveryKindPosted(UploadRunTest& t, const DoorRun& r) {
  EXPECT_TRUE(t.Shows(r, "UPLOAD MAIL")) << r.text;
  EXPECT_TRUE(t.Shows(r, "Messages inserted      6")) << r.text;
  EXPECT_TRUE(t.Shows(r, "Messages rejected      2")) << r.text;
  EXPECT_TRUE(t.Shows(r, "   7  Write access denied")) << r.text;
  EXPECT_TRUE(t.Shows(r, "   9  Invalid area")) << r.text;
  EXPECT_TRUE(t.Shows(r, "   6  Remote Maintainance      ADD")) << r.text;
  EXPECT_TRUE(t.Shows(r, "   1  General chat  All  Hudson local")) << r.text;
  EXPECT_TRUE(t.Shows(r, "   3  Linux echo  Linus Fan  Re: New kernel out")) << r.text;

  const HudsonFiles hudson = ReadHudson(t.msgbase);
  EXPECT_EQ(Lines(hudson.Problems()), "");
  const auto local = hudson.Find(1, "Hudson local");
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].receiver, "All");
  EXPECT_EQ(local[0].sender, "John Caller");
  EXPECT_EQ(local[0].attribute, kivo::kHudsonLocal);
  EXPECT_EQ(local[0].number, 2);  // after the board's one Hudson message
  EXPECT_EQ(hudson.Text(local[0]),
            "\x01PID: KIVO 1.6\rHello local board.\rSecond line.\r\r___ Kivo 1.60\r");

  const auto net = hudson.Find(2, "Greetings");
  ASSERT_EQ(net.size(), 1u);
  EXPECT_EQ(net[0].receiver, "Net Friend");
  EXPECT_EQ(net[0].attribute, kivo::kHudsonLocal | kivo::kHudsonNetmail | kivo::kHudsonNetPending |
                                  kivo::kHudsonPrivate);
  EXPECT_EQ(net[0].netAttribute, kivo::kHudsonKillSent);
  EXPECT_EQ(net[0].destZone, 2);
  EXPECT_EQ(net[0].destNet, 250);
  EXPECT_EQ(net[0].destNode, 10);
  EXPECT_EQ(net[0].origZone, 2);
  EXPECT_EQ(net[0].origNet, 280);
  EXPECT_EQ(net[0].origNode, 1);
  EXPECT_EQ(hudson.Text(net[0]),
            "\x01"
            "FMPT 5\r\n\x01TOPT 3\r\n\x01PID: KIVO 1.6\rHi there via netmail.\r\r___ Kivo 1.60\r");

  const auto echo = hudson.Find(6, "Hudson echo");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].attribute,
            kivo::kHudsonLocal | kivo::kHudsonEchoPending | kivo::kHudsonPrivate);
  EXPECT_EQ(hudson.Text(echo[0]),
            "\x01PID: KIVO 1.6\rEcho text.\r\r--- Kivo 1.60\r * Origin: Upload Test BBS "
            "(2:280/1)\r");
  EXPECT_TRUE(hudson.Find(7, "Not for us").empty());
  EXPECT_EQ(hudson.headers.size(), 4u);

  const JamFiles linux = ReadJam(t.Jam("LINUX"));
  EXPECT_EQ(Lines(linux.problems), "");
  ASSERT_EQ(linux.messages.size(), 2u);
  const JamMessage& reply = linux.messages[1];
  EXPECT_EQ(reply.number, 2u);
  EXPECT_EQ(reply.Subfield(kivo::jamsub::kSenderName), "John Caller");
  EXPECT_EQ(reply.Subfield(kivo::jamsub::kReceiverName), "Linus Fan");
  EXPECT_EQ(reply.Subfield(kivo::jamsub::kSubject), "Re: New kernel out");
  EXPECT_EQ(reply.Subfield(kivo::jamsub::kPid), "KIVO 1.6");
  EXPECT_EQ(reply.header.attribute, kivo::kJamLocal | kivo::kJamTypeEcho);
  EXPECT_EQ(reply.text,
            "Compiling it now.\r\r--- Kivo 1.60\r * Origin: Upload Test BBS, Linux echo "
            "(2:280/1)\r");
  EXPECT_EQ(linux.indexCrcs[1], kivo::JamNameCrc("linus fan"));

  const JamFiles netmail = ReadJam(t.Jam("NETMAIL"));
  EXPECT_EQ(Lines(netmail.problems), "");
  ASSERT_EQ(netmail.messages.size(), 1u);
  const JamMessage& jamNet = netmail.messages[0];
  EXPECT_EQ(jamNet.Subfield(kivo::jamsub::kDAddress), "1:2/3.4");
  EXPECT_EQ(jamNet.Subfield(kivo::jamsub::kOAddress), "2:280/1");
  EXPECT_EQ(jamNet.Subfield(kivo::jamsub::kSubject), "@1:2/3.4");
  EXPECT_EQ(jamNet.header.attribute,
            kivo::kJamLocal | kivo::kJamTypeNet | kivo::kJamKillSent | kivo::kJamPrivate);
  EXPECT_EQ(jamNet.text, "JAM netmail text.\r\r___ Kivo 1.60\r");

  // The new base: created with lower-case extensions, base number 1, the reply message 1.
  for (const char* ext : {"jhr", "jdt", "jdx", "jlr"})
    EXPECT_TRUE(Exists(t.Jam("NEWAREA.") + ext)) << ext;
  EXPECT_FALSE(Exists(t.Jam("NEWAREA.JHR")));
  const JamFiles created = ReadJam(t.Jam("NEWAREA"));
  EXPECT_EQ(Lines(created.problems), "");
  EXPECT_EQ(created.base.baseNumber, 1u);
  ASSERT_EQ(created.messages.size(), 1u);
  EXPECT_EQ(created.messages[0].number, 1u);
  EXPECT_EQ(created.messages[0].header.attribute, kivo::kJamLocal | kivo::kJamTypeLocal);
  EXPECT_EQ(created.messages[0].text, "First message of a new base.\r\r___ Kivo 1.60\r");

  // The echo logs of the board's mail processor: one line per JAM network reply.
  EXPECT_EQ(ReadFile(t.msgbase + "/ECHOMAIL.JAM"), "C:\\RA\\JAM\\LINUX 2\r\n");
  EXPECT_EQ(ReadFile(t.msgbase + "/NETMAIL.JAM"), "C:\\RA\\JAM\\NETMAIL 1\r\n");

  const std::string log = t.Log();
  for (const char* line :
       {"Upload requested", "Upload successful", "Posted in    1 - General chat",
        "Posted in    3 - Linux echo", "Posted in    2 - Netmail", "Posted in    4 - JAM netmail",
        "Posted in    5 - New JAM area", "Posted in    6 - Hudson echo",
        "Post denied! Restricted area #7", "Post denied! Out of range area #9/7",
        "Maint. in    6 ADD                      ", "Posted 6 messages"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The control message, saved with the caller's record; six signatures for six posted.
  EXPECT_EQ(t.Caller().areaSelection[6], kivo::areaselect::kAll);
  EXPECT_EQ(t.DupRecords(), 6u);
}

TEST_F(UploadRunTest, RepliesOfEveryArchiverAndTransferArePosted) {
  struct Case {
    const char* transfer;  // L local, or the caller's protocol
    Archiver archiver;
  };
  // Each archiver locally and through a transfer, each protocol at least once.
  const Case cases[] = {{"L", Archiver::kZip}, {"L", Archiver::kArj}, {"L", Archiver::kLha},
                        {"Z", Archiver::kZip}, {"Z", Archiver::kLha}, {"Y", Archiver::kArj}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transfer) + " " + ArchiverName(c.archiver));
    const bool remote = c.transfer[0] != 'L';
    auto call = [&] {
      fs::remove_all(dir / "board");
      fs::remove_all(dir / "caller");
      MakeBoard(remote, remote ? c.transfer[0] : 'Z');
      MakePacket(c.archiver, EveryKindOfReply());
      return Upload();
    };
    const DoorRun r = call();
    EXPECT_EQ(r.status, 0) << Plain(r.seen);
    // Two pauses: after the transfer and after the table. The local screen is painted again
    // when an archiver that wrote on it ends, which can show the first pause's text once more.
    ASSERT_GE(r.screens.size(), 2u) << Plain(r.seen);
    ExpectEveryKindPosted(*this, r);
    const std::string log = Log();
    const std::string unpack = c.archiver == Archiver::kZip   ? "unzip -o -qq -j *F"
                               : c.archiver == Archiver::kArj ? "arj e -y *F"
                                                              : "lhasa xf *F";
    EXPECT_NE(log.find("Decompress - " + unpack + " KIVOSAMP.REP"), std::string::npos) << log;
    if (remote) {
      const std::string receive = c.transfer[0] == 'Y' ? "rb -q" : "rz -b -q";
      EXPECT_NE(log.find("Receive - " + receive + " KIVOSAMP.REP"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("Copy - C:\\UPLOAD\\KIVOSAMP.REP"), std::string::npos) << log;
      EXPECT_TRUE(Exists(upload + "/" + kPacketName));  // deleteLocalReply is off
    }
  }
}

// --- The packet as hostile input ---------------------------------------------------------------

TestReply OneReply(const std::string& subject) {
  TestReply r;
  r.conference = 1;
  r.subject = subject;
  r.text = "Text of " + subject + ".\n";
  return r;
}

// Members named ../ and with absolute names: whatever the unpacker makes of them (it junks the
// paths, strips them, or refuses the packet), nothing lands outside the work directory, and the
// packet's replies are posted only when it was unpacked.
TEST_F(UploadRunTest, MembersNamedOutsideTheWorkDirectoryStayInIt) {
  struct Case {
    const char* name;
    Archiver archiver;
    const char* unpack;  // the ZIP unpacker; empty: the default
    bool upward, absolute;
  };
  // unzip junks or strips the paths (and ends with a warning, which refuses the packet, when it
  // strips an absolute one); lhasa strips them.
  for (const Case& c :
       {Case{"zip ../", Archiver::kZip, "", true, false},
        Case{"zip ../ keeping paths", Archiver::kZip, "unzip -o -qq *F", true, false},
        Case{"zip absolute", Archiver::kZip, "", false, true},
        Case{"lzh ../ and absolute", Archiver::kLha, "", true, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "board");
    fs::remove_all(dir / "outside");
    MakeBoard(false, 'Z', *c.unpack ? std::string("unpackCommands[3] = ") + c.unpack + "\n" : "");
    const std::string from = dir / "packet";
    fs::remove_all(from);
    fs::create_directories(from);
    WriteFile(from + "/" + kMessageName, ReplyMessageFile("KIVOSAMP", {OneReply("Still posted")}));
    std::map<std::string, std::string> names;
    std::vector<std::string> members;
    if (c.upward) {
      WriteFile(from + "/UPWARD", "up\n");
      names["UPWARD"] = "../escaped-up";
      members.push_back("UPWARD");
    }
    if (c.absolute) {
      WriteFile(from + "/ABSOLUTE", "absolute\n");
      names["ABSOLUTE"] = dir / "outside/escaped-abs";
      members.push_back("ABSOLUTE");
    }
    members.push_back(kMessageName);
    if (c.archiver == Archiver::kZip) {
      Pack(Archiver::kZip, from, members, PacketPath());
      RenameZipMembers(PacketPath(), members, names);
    } else {
      // Level-0 headers, whose names are plain bytes.
      std::string files;
      for (const auto& m : members) files += " " + m;
      ASSERT_EQ(Shell("cd " + Quoted(from) + " && jlha c0q " + Quoted(PacketPath()) + files), 0);
      WriteFile(PacketPath(), RenameLzhMembers(ReadFile(PacketPath()), names));
    }
    // The archive holds the names as they are meant.
    const std::string packet = ReadFile(PacketPath());
    for (const auto& [member, name] : names) ASSERT_NE(packet.find(name), std::string::npos);

    const DoorRun r = Upload();
    EXPECT_EQ(r.status, 0) << Plain(r.seen);
    EXPECT_EQ(FilesNamed(dir.path(), "escaped-"), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    const bool posted = ReadHudson(msgbase).Find(1, "Still posted").size() == 1;
    EXPECT_EQ(posted, !Shows(r, "Error decompressing packet")) << r.text;
    // Only a refusal for an absolute name is the unpacker's choice.
    if (!c.absolute || c.archiver == Archiver::kLha) {
      EXPECT_TRUE(posted) << r.text;
    }
    // The work directory is gone with everything in it.
    for (const auto& e : fs::directory_iterator(node))
      EXPECT_NE(e.path().filename().string()[0], '$') << e.path();
  }
}

// Links among the members (zip stores them, unzip makes them): the .MSG is never read through a
// link, and a member written after a link of its name does not write through it.
TEST_F(UploadRunTest, LinkMembersAreNeitherReadNorWrittenThrough) {
  struct Case {
    const char* name;
    bool linkNamedLikeTheMessages;
    bool regularAfterTheLink;
  };
  for (const Case& c :
       {Case{"the .MSG a link", true, false}, Case{"a link, then a .MSG of its name", true, true},
        Case{"another link, then a file of its name", false, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "board");
    fs::remove_all(dir / "outside");
    MakeBoard(false);
    // Outside: a reply file that must not be read, and a file that must not change.
    const std::string outsideMessages = dir / "outside/REAL.MSG";
    const std::string target = dir / "outside/target";
    WriteFile(outsideMessages, ReplyMessageFile("KIVOSAMP", {OneReply("Read through a link")}));
    WriteFile(target, "ORIGINAL\n");
    const std::string from = dir / "packet";
    fs::remove_all(from);
    fs::create_directories(from + "/a");
    fs::create_directories(from + "/b");
    const std::string linkName = c.linkNamedLikeTheMessages ? kMessageName : "notes.txt";
    fs::create_symlink(
        c.linkNamedLikeTheMessages && !c.regularAfterTheLink ? outsideMessages : target,
        from + "/a/" + linkName);
    std::vector<std::string> members{"a/" + linkName};
    if (c.regularAfterTheLink) {
      WriteFile(from + "/b/" + linkName,
                c.linkNamedLikeTheMessages
                    ? ReplyMessageFile("KIVOSAMP", {OneReply("The regular member")})
                    : std::string("EVIL\n"));
      members.push_back("b/" + linkName);
    }
    if (!c.linkNamedLikeTheMessages) {
      WriteFile(from + "/b/" + kMessageName,
                ReplyMessageFile("KIVOSAMP", {OneReply("The regular member")}));
      members.push_back(std::string("b/") + kMessageName);
    }
    Pack(Archiver::kZip, from, members, PacketPath());
    ASSERT_EQ(Shell("unzip -Z " + Quoted(PacketPath()) + " | grep -q '^l'"), 0);

    const DoorRun r = Upload();
    EXPECT_EQ(r.status, 0) << Plain(r.seen);
    const HudsonFiles hudson = ReadHudson(msgbase);
    EXPECT_TRUE(hudson.Find(1, "Read through a link").empty());
    EXPECT_EQ(ReadFile(target), "ORIGINAL\n");
    EXPECT_EQ(ReadFile(outsideMessages),
              ReplyMessageFile("KIVOSAMP", {OneReply("Read through a link")}));
    if (c.regularAfterTheLink) {
      EXPECT_EQ(hudson.Find(1, "The regular member").size(), 1u) << r.text;
    } else {
      EXPECT_TRUE(Shows(r, "Cannot locate the message packet within the file.  Make sure"))
          << r.text;
      EXPECT_NE(Log().find("No messages in packet"), std::string::npos) << Log();
      EXPECT_EQ(hudson.headers.size(), 1u);
    }
  }
}

// A member of 100 MB of zeros (a zip of some 100 KB): the unpacker is stopped at the door's
// limit and the packet refused.
TEST_F(UploadRunTest, MemberThatUnpacksWithoutEndIsStopped) {
  MakeBoard(false);
  const std::string from = dir / "packet";
  fs::create_directories(from);
  {
    std::ofstream bomb(from + "/" + kMessageName, std::ios::binary);
    bomb << ReplyMessageFile("KIVOSAMP", {OneReply("Never posted")});
  }
  fs::resize_file(from + "/" + kMessageName, 100u << 20);  // the rest reads as zeros
  Pack(Archiver::kZip, from, {kMessageName}, PacketPath());
  fs::remove(from + "/" + kMessageName);
  EXPECT_LT(fs::file_size(PacketPath()), 1u << 20);

  const DoorRun r = Upload();
  EXPECT_EQ(r.status, 0) << Plain(r.seen);
  EXPECT_TRUE(Shows(r, "Error decompressing packet")) << r.text;
  const std::string log = Log();
  EXPECT_NE(log.find("Error decompressing file"), std::string::npos) << log;
  EXPECT_NE(log.find("Code - "), std::string::npos) << log;
  EXPECT_TRUE(ReadHudson(msgbase).Find(1, "Never posted").empty());
  EXPECT_EQ(log.find("Posted "), std::string::npos) << log;
}

// Damaged reply files: what was read before the damage stays posted, the rest is not read.
TEST_F(UploadRunTest, DamagedReplyFilesEndTheLoopWithARow) {
  const std::string good = kivo::testing::ReplyBlocks(OneReply("Before the damage"));
  const std::string after = kivo::testing::ReplyBlocks(OneReply("After the damage"));
  auto withCount = [](TestReply r, const std::string& field) {
    std::string blocks = kivo::testing::ReplyBlocks(r);
    blocks.replace(116, 6, (field + "      ").substr(0, 6));
    return blocks;
  };
  const std::string tag = ReplyMessageFile("KIVOSAMP", {});
  struct Case {
    const char* name;
    std::string file;
    bool damaged;  // a "Damaged reply" row; otherwise a packet without replies
  };
  const Case cases[] = {
      {"shorter than a block", std::string("KIVOSAMP") + std::string(40, ' '), false},
      {"block count 0", tag + good + withCount(OneReply("Damaged"), "0") + after, true},
      {"blocks past the end", tag + good + withCount(OneReply("Damaged"), "40") + after, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "board");
    MakeBoard(false);
    MakePacketOf(Archiver::kZip, c.file);
    const DoorRun r = Upload();
    EXPECT_EQ(r.status, 0) << Plain(r.seen);
    const HudsonFiles hudson = ReadHudson(msgbase);
    EXPECT_EQ(Lines(hudson.Problems()), "");
    EXPECT_TRUE(hudson.Find(1, "After the damage").empty());
    EXPECT_TRUE(hudson.Find(1, "Damaged").empty());
    if (c.damaged) {
      EXPECT_EQ(hudson.Find(1, "Before the damage").size(), 1u);
      EXPECT_TRUE(Shows(r, "   1  Damaged reply, the rest of the packet is not read")) << r.text;
      EXPECT_TRUE(Shows(r, "Messages inserted      1")) << r.text;
      EXPECT_TRUE(Shows(r, "Messages rejected      1")) << r.text;
      EXPECT_NE(Log().find("Posted 1 messages"), std::string::npos) << Log();
    } else {
      EXPECT_TRUE(Shows(r, "Messages inserted      0")) << r.text;
      EXPECT_TRUE(Shows(r, "Messages rejected      0")) << r.text;
    }
  }
}

TEST_F(UploadRunTest, PacketOfAnotherBoardPostsNothing) {
  MakeBoard(false);
  MakePacket(Archiver::kZip, {OneReply("Meant elsewhere")}, "OTHERBBS");
  const DoorRun r = Upload();
  EXPECT_EQ(r.status, 0) << Plain(r.seen);
  EXPECT_TRUE(Shows(r, "Sorry, but this QWK packet is not intended for this system. It")) << r.text;
  EXPECT_TRUE(Shows(r, "bears the tag of \"OTHERBBS\", and should be sent there for processing."))
      << r.text;
  EXPECT_NE(Log().find("Packet marked for \"OTHERBBS\""), std::string::npos) << Log();
  EXPECT_TRUE(ReadHudson(msgbase).Find(1, "Meant elsewhere").empty());
  EXPECT_EQ(DupRecords(), 0u);
}

// --- A lost carrier, a killed door --------------------------------------------------------------

// Many replies, alternately into a Hudson and a JAM area, each with a text of its own.
std::vector<TestReply> ManyReplies(int count) {
  std::vector<TestReply> replies;
  for (int i = 1; i <= count; ++i) {
    TestReply r;
    r.conference = i % 2 ? 1 : 3;
    r.subject = "Reply " + std::to_string(i);
    r.text = "Text of reply " + std::to_string(i) + ".\nA second line.\n";
    replies.push_back(r);
  }
  return replies;
}

// How often each of the replies is stored (Hudson area 1 and JAM area 3 together), read through
// the indexes as the board's readers find messages: a header that a killed post left behind its
// last index record is no message (the next post writes over it).
std::map<std::string, int> StoredReplies(const UploadRunTest& t) {
  std::map<std::string, int> stored;
  const HudsonFiles hudson = ReadHudson(t.msgbase);
  for (std::size_t p = 0; p < hudson.index.size() && p < hudson.headers.size(); ++p) {
    const kivo::MsgHdrRecord& h = hudson.headers[p];
    if (h.number == hudson.index[p].number && h.subject.rfind("Reply ", 0) == 0)
      ++stored[h.subject];
  }
  for (const auto& m : ReadJam(t.Jam("LINUX")).messages) {
    const std::string subject = m.Subfield(kivo::jamsub::kSubject);
    if (subject.rfind("Reply ", 0) == 0) ++stored[subject];
  }
  return stored;
}

// The caller hangs up once the table has begun: every reply is still posted and the control
// messages at the end of the packet are carried out and saved with the caller's record; then the
// call ends as a lost carrier.
TEST_F(UploadRunTest, CarrierLostWhileThePacketIsPosted) {
  constexpr int kReplies = 200;
  MakeBoard(true, 'Z');
  std::vector<TestReply> replies = ManyReplies(kReplies);
  TestReply add;
  add.conference = 6;
  add.to = "KIVO";
  add.subject = "ADD";
  TestReply keyword = add;
  keyword.conference = 1;
  keyword.subject = "KEYWORD MODEM";
  replies.push_back(add);
  replies.push_back(keyword);
  MakePacket(Archiver::kZip, replies);

  PtyRun run("kivo", {"-U"}, node, env, Match::kPlain);
  ASSERT_TRUE(run.ReadUntil("or press CTRL-X to abort")) << run.shown();
  EXPECT_EQ(run.RunRelayed(dir / "caller", Sender('Z')), 0);
  ASSERT_TRUE(run.ReadUntil("File transfer completed")) << run.shown();
  ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
  run.Mark();
  run.Type(" ");
  ASSERT_TRUE(run.ReadUntil("UPLOAD MAIL")) << run.shown();
  run.HangUp();
  // The door was still posting (the log is a little behind it).
  EXPECT_LT(Count(Log(), "Posted in "), static_cast<std::size_t>(kReplies)) << "hung up too late";
  EXPECT_EQ(run.Wait(), kCarrierLostStatus);

  const std::map<std::string, int> stored = StoredReplies(*this);
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(kReplies));
  for (const auto& [subject, times] : stored) EXPECT_EQ(times, 1) << subject;
  ExpectBasesConsistent();
  const std::string log = Log();
  EXPECT_NE(log.find("Posted " + std::to_string(kReplies) + " messages"), std::string::npos) << log;
  // The log says where the carrier went and how the call ended.
  EXPECT_NE(log.find(" Carrier lost during the upload\r\n"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(" End of call, carrier lost, after \\d+:\\d\\d, 0 "
                                                "messages packed, " +
                                                std::to_string(kReplies) + " posted\r\n")))
      << log;
  const kivo::DoorUser caller = Caller();
  EXPECT_EQ(caller.areaSelection[6], kivo::areaselect::kAll);
  EXPECT_EQ(caller.keywords[0], "MODEM");
}

// The door killed while it posts a large packet (when the caller has seen the 120th row; where
// in the post the kill falls is left to chance, DoorKilledInsideAPost chooses it): every base is
// whole and agrees with itself, and the same packet uploaded again posts what was missing and
// refuses the rest as duplicates.
TEST_F(UploadRunTest, DoorKilledWhilePostingThenTheSamePacketAgain) {
  constexpr int kReplies = 300;
  MakeBoard(true, 'Z');
  MakePacket(Archiver::kZip, ManyReplies(kReplies));

  {
    PtyRun run("kivo", {"-U"}, node, env, Match::kPlain);
    ASSERT_TRUE(run.ReadUntil("or press CTRL-X to abort")) << run.shown();
    EXPECT_EQ(run.RunRelayed(dir / "caller", Sender('Z')), 0);
    ASSERT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
    run.Mark();
    run.Type(" ");
    ASSERT_TRUE(run.ReadUntil("Reply 120 ")) << run.shown();
    const pid_t pid = DoorPid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    EXPECT_EQ(run.Wait(), kKilled);
  }
  ExpectBasesConsistent(true);
  const std::map<std::string, int> first = StoredReplies(*this);
  const std::uint64_t signatures = DupRecords();
  ASSERT_GE(first.size(), 60u);
  ASSERT_LT(first.size(), static_cast<std::size_t>(kReplies)) << "killed too late";
  for (const auto& [subject, times] : first) EXPECT_EQ(times, 1) << subject;
  // A reply's signature is recorded once it is posted: a kill between the two leaves one reply
  // posted without its signature.
  EXPECT_TRUE(signatures == first.size() || signatures + 1 == first.size())
      << signatures << " signatures, " << first.size() << " replies";

  const DoorRun again = Upload();
  EXPECT_EQ(again.status, 0) << Plain(again.seen);
  const std::uint64_t refused = signatures;
  EXPECT_TRUE(Shows(again, "Messages inserted" + kivo::BlankPadNumber(kReplies - refused, 7)))
      << again.text;
  EXPECT_TRUE(Shows(again, "Messages rejected" + kivo::BlankPadNumber(refused, 7))) << again.text;
  EXPECT_EQ(Count(Plain(again.seen), "Duplicate"), refused);
  // A JAM count the kill left one short stays so (see DoorKilledInsideAPost).
  ExpectBasesConsistent(false, 1);
  const std::map<std::string, int> second = StoredReplies(*this);
  EXPECT_EQ(second.size(), static_cast<std::size_t>(kReplies));
  int twice = 0;
  for (const auto& [subject, times] : second) {
    EXPECT_LE(times, 2) << subject;
    if (times == 2) ++twice;
  }
  EXPECT_EQ(twice, static_cast<int>(first.size() - signatures));
  EXPECT_EQ(DupRecords(), static_cast<std::uint64_t>(kReplies));
}

// The door killed as it enters a chosen write of a post (strace stops it there with SIGKILL):
// the base agrees with itself, and the packet uploaded again stores every reply once, read
// through the index as the board's readers find messages. A message whose index record was
// written is whole: only the base header's count is not, which no order of the two writes can
// avoid; and its reply, posted but not yet recorded as a signature, is posted again.
TEST_F(UploadRunTest, DoorKilledInsideAPost) {
  if (kivo::testing::RunProgram("/bin/sh", {"-c", "command -v strace"}, dir.path()).status != 0)
    GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* name;
    const char* file;  // under RA/
    int write;         // the first write into it is 1
    bool indexed;      // the message's index record was written before the kill
  };
  const Case cases[] = {
      {"Hudson: before the index record", "MSGBASE/MSGIDX.BBS", 1, false},
      {"Hudson: before the header", "MSGBASE/MSGHDR.BBS", 1, false},
      {"JAM: before the index record", "JAM/LINUX.jdx", 1, false},
      {"JAM: before the base header", "JAM/LINUX.jhr", 2, true},
  };
  const std::string kivo = kivo::testing::ProgramPath("kivo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "board");
    MakeBoard(false);
    const std::vector<TestReply> replies = ManyReplies(4);  // areas 1, 3, 1, 3
    MakePacket(Archiver::kZip, replies);

    const std::string bin = dir / "strace-bin";
    fs::create_directories(bin);
    WriteFile(bin + "/kivo",
              "#!/bin/sh\nexec strace -o /dev/null -qq -P \"$KILL_FILE\" -e trace=write,pwrite64 "
              "-e inject=write,pwrite64:signal=KILL:when=$KILL_WRITE \"$KIVO\" \"$@\"\n");
    fs::permissions(bin + "/kivo", fs::perms::owner_all);
    std::map<std::string, std::string> killing = env;
    killing["KILL_FILE"] = fs::canonical(ra + "/" + c.file).string();
    killing["KILL_WRITE"] = std::to_string(c.write);
    killing["KIVO"] = kivo;
    {
      std::unique_ptr<PtyRun> run;
      {
        kivo::testing::ScopedEnv programs("KIVO_BIN", bin);
        run = std::make_unique<PtyRun>("kivo", std::vector<std::string>{"-U"}, node, killing,
                                       kScreen);
      }
      DoorRun r;
      AnswerPauses(*run, r);
      ASSERT_EQ(r.status, kKilled) << Plain(r.seen);
    }
    EXPECT_LT(StoredReplies(*this).size(), replies.size());
    const std::uint32_t lag = c.indexed ? 1 : 0;
    {
      SCOPED_TRACE("killed");
      ExpectBasesConsistent(true);
    }

    const DoorRun again = Upload();
    EXPECT_EQ(again.status, 0) << Plain(again.seen);
    SCOPED_TRACE("uploaded again");
    ExpectBasesConsistent(false, lag);
    std::map<std::string, int> indexed = StoredReplies(*this);
    int twice = 0;
    for (const TestReply& reply : replies) {
      EXPECT_GE(indexed[reply.subject], 1) << reply.subject;
      EXPECT_LE(indexed[reply.subject], 2) << reply.subject;
      if (indexed[reply.subject] == 2) ++twice;
    }
    EXPECT_EQ(twice, c.indexed ? 1 : 0);
  }
}

// --- A peer reads what the upload posted -------------------------------------------------------

// The board's tosser, crashmail, exports the JAM echomail and netmail replies that ECHOMAIL.JAM
// and NETMAIL.JAM name into packets for the uplink: the reply's text, the door's tear line and
// origin arrive as posted. (The board's files hold host paths here, so that the echo logs name
// the bases as crashmail finds them.)
TEST_F(UploadRunTest, JamRepliesAreExportedByCrashmail) {
  if (kivo::testing::FindProgram("crashmail").empty()) GTEST_SKIP() << "crashmail is missing";
  MakeBoard(false, 'Z', "localUploadDir = " + dir / "board/UPLOAD/" + "\n", "paths = unix\n");
  std::vector<TestReply> replies = EveryKindOfReply();
  replies.resize(4);  // a reply each into Hudson local, JAM echomail, Hudson and JAM netmail
  MakePacket(Archiver::kZip, replies);
  const DoorRun r = Upload();
  ASSERT_EQ(r.status, 0) << Plain(r.seen);
  ASSERT_TRUE(Shows(r, "Messages inserted      4")) << r.text;
  EXPECT_EQ(ReadFile(msgbase + "/ECHOMAIL.JAM"), Jam("LINUX") + " 2\r\n");

  const kivo::testing::FidoSystem system;  // 2:280/1, its uplink 2:280/2
  const kivo::testing::CrashmailRun echo = kivo::testing::ExportWithCrashmail(
      dir / "export-echo", system, {{"LINUX", Jam("LINUX")}}, msgbase + "/ECHOMAIL.JAM");
  ASSERT_TRUE(echo.ok()) << echo.Report();
  const std::vector<kivo::testing::PacketMessage> out = echo.Messages();
  ASSERT_EQ(out.size(), 1u) << echo.Report();
  EXPECT_EQ(echo.packets[0].to.Text(), "2:280/2");
  EXPECT_EQ(out[0].area, "LINUX");
  EXPECT_EQ(out[0].fromName, "John Caller");
  EXPECT_EQ(out[0].toName, "Linus Fan");
  EXPECT_EQ(out[0].subject, "Re: New kernel out");
  EXPECT_TRUE(out[0].HasLine("Compiling it now.")) << echo.Report();
  EXPECT_TRUE(out[0].HasLine("--- Kivo 1.60")) << echo.Report();
  EXPECT_TRUE(out[0].HasLine(" * Origin: Upload Test BBS, Linux echo (2:280/1)")) << echo.Report();
  EXPECT_EQ(out[0].Kludge("PID"), "KIVO 1.6");

  const kivo::testing::CrashmailRun net = kivo::testing::ExportWithCrashmail(
      dir / "export-net", system, {{"NETMAIL", Jam("NETMAIL"), true}}, msgbase + "/NETMAIL.JAM");
  ASSERT_TRUE(net.ok()) << net.Report();
  ASSERT_EQ(net.Messages().size(), 1u) << net.Report();
  const kivo::testing::PacketMessage mail = net.Messages()[0];
  EXPECT_EQ(mail.area, "");
  EXPECT_EQ(mail.toName, "Far Away");
  EXPECT_EQ(mail.to.net, 2);
  EXPECT_EQ(mail.to.node, 3);
  EXPECT_TRUE(mail.HasLine("JAM netmail text.")) << net.Report();
  EXPECT_TRUE(mail.HasLine("___ Kivo 1.60")) << net.Report();
}

}  // namespace
