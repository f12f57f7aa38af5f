// The FidoNet peers of the end-to-end tests on bases written without the door: crashmail
// exporting the echomail and netmail that ECHOMAIL.JAM and NETMAIL.JAM name, crashmail tossing a
// packet into JAM bases, and jamnntpd serving a base written by mkboard.
#include "tests/testing/fido_peers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/jam_base.h"
#include "msgbase/jam_records.h"
#include "tests/testing/run_program.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::CrashmailRun;
using kivo::testing::EchoMessage;
using kivo::testing::Exists;
using kivo::testing::FidoSystem;
using kivo::testing::JamArea;
using kivo::testing::JamFile;
using kivo::testing::NntpArticle;
using kivo::testing::NntpRead;
using kivo::testing::PacketMessage;
using kivo::testing::ReadFile;
using kivo::testing::TempDir;
using kivo::testing::WriteFile;

struct JamText {
  std::string from = "Sam Sysop", to = "All", subject;
  std::vector<std::string> lines;
  std::uint32_t attribute = kivo::kJamLocal | kivo::kJamTypeEcho;
  std::vector<std::pair<std::uint16_t, std::string>> subfields;  // after from, to and subject
};

// Appends the messages to the base (created when missing) through the door's JAM writer.
void AppendMessages(const std::string& base, const std::vector<JamText>& messages) {
  std::vector<std::uint8_t> buffer(kivo::kPostSubfieldBuffer);
  kivo::JamBase jb(base, buffer.data(), buffer.size());
  ASSERT_TRUE(jb.OpenJamBase() || jb.CreateJamBase()) << base;
  ASSERT_TRUE(jb.LockJamBase(true));
  for (const JamText& m : messages) {
    std::size_t position = 1;
    std::vector<std::pair<std::uint16_t, std::string>> fields = {
        {kivo::jamsub::kSenderName, m.from},
        {kivo::jamsub::kReceiverName, m.to},
        {kivo::jamsub::kSubject, m.subject}};
    fields.insert(fields.end(), m.subfields.begin(), m.subfields.end());
    for (const auto& [id, data] : fields) {
      ASSERT_TRUE(jb.AddJamSubfield(id, true, data.data(), data.size(), position));
    }
    std::string text;
    for (const std::string& line : m.lines) text += line + "\r";
    kivo::JamMessageHeader header;
    header.dateWritten = 1796126400u;  // 2026-12-01 12:00
    header.attribute = m.attribute;
    header.replyCrc = kivo::kJamNoChecksum;
    header.passwordCrc = kivo::kJamNoChecksum;
    ASSERT_TRUE(kivo::AppendJamMessage(jb, header, position - 1, text, kivo::JamNameCrc(m.to)));
  }
  jb.UnlockJamBase(true);
  jb.CloseJamBase();
}

// The attribute of message n (from 1) of a base.
std::uint32_t Attribute(const std::string& base, std::uint32_t n) {
  const std::string jdx = ReadFile(JamFile(base, "jdx"));
  const std::string jhr = ReadFile(JamFile(base, "jhr"));
  const auto* idx = reinterpret_cast<const std::uint8_t*>(jdx.data());
  const std::uint32_t at = kivo::GetU32(idx, (n - 1) * 8 + 4);
  return kivo::GetU32(reinterpret_cast<const std::uint8_t*>(jhr.data()), at + 52);
}

std::string Files(const std::string& base) {
  std::string all;
  for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) all += ReadFile(JamFile(base, ext)) + "|";
  return all;
}

// A reply as the door posts it: the caller's text, an empty line, the tear line and the origin.
JamText Reply(const std::string& subject, const std::string& body) {
  JamText m;
  m.from = "Anna Berg";
  m.to = "Linus Fan";
  m.subject = subject;
  m.lines = {body, "", "--- Kivo 1.60", " * Origin: Kivo Sample BBS, Linux echo (2:280/1)"};
  m.subfields = {{kivo::jamsub::kPid, "KIVO 1.6"}};
  return m;
}

const PacketMessage* FindSubject(const std::vector<PacketMessage>& messages,
                                 const std::string& subject) {
  for (const PacketMessage& m : messages) {
    if (m.subject == subject) return &m;
  }
  return nullptr;
}

class FidoPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kivo::testing::FindProgram("crashmail").empty() ||
        kivo::testing::FindProgram("jamnntpd").empty()) {
      GTEST_SKIP() << "crashmail and jamnntpd are not installed (tools/install-deps)";
    }
    fs::create_directories(dir / "board/JAM");
  }
  TempDir dir;
  FidoSystem system;  // 2:280/1 with the uplink 2:280/2
};

// The board's echo log names the reply; crashmail exports every local message of the area not
// sent yet (whatever number the line gives) into a packet for the uplink, with the reply's text,
// tear line and origin, and SEEN-BY and PATH of its own, but without the QWKID subfield. The
// door's base and the log stay as they were; the copy crashmail worked on has the message marked
// sent. The same for a base whose files have upper-case extensions.
TEST_F(FidoPeersTest, CrashmailExportsTheEchomailThatTheEchoLogNames) {
  for (const bool upperCase : {false, true}) {
    SCOPED_TRACE(upperCase ? "upper-case base" : "lower-case base");
    const std::string base = dir / (upperCase ? "board/JAM/OTHER" : "board/JAM/LINUX");
    // Small headers and texts: crashmail reads none of their offsets and lengths wrong (the
    // harness names such fields among the problems).
    JamText exported;
    exported.from = "Sam";
    exported.subject = "Old";
    exported.lines = {"Sent long ago."};
    exported.attribute |= 0x10;  // sent
    JamText network = Reply("Kernels 6.1 built", "I built it last night.");
    network.subfields.push_back({kivo::jamsub::kFtsKludge, "QWKID: 7"});
    AppendMessages(base, {exported, network, Reply("Patches", "Second reply.")});
    if (upperCase) {
      for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) {
        std::string upper = ext;
        for (char& c : upper) c = static_cast<char>(std::toupper(c));
        fs::rename(base + "." + ext, base + "." + upper);
      }
    }
    const std::string echoLog = dir / "board/ECHOMAIL.JAM";
    WriteFile(echoLog, base + " 2\n");
    const std::string before = Files(base);

    const std::string work = dir / (upperCase ? "export-upper" : "export-lower");
    CrashmailRun run = ExportWithCrashmail(work, system, {{"LINUX", base}}, echoLog);
    ASSERT_TRUE(run.ok()) << run.Report();
    ASSERT_EQ(run.notes.size(), 1u) << run.Report();
    EXPECT_NE(run.notes[0].find("message 2: crashmail misreads the identifier of subfield 2000"),
              std::string::npos);
    ASSERT_EQ(run.packets.size(), 1u) << run.Report();
    EXPECT_EQ(run.packets[0].from.Text(), "2:280/1");
    EXPECT_EQ(run.packets[0].to.Text(), "2:280/2");
    const std::vector<PacketMessage> messages = run.Messages();
    ASSERT_EQ(messages.size(), 2u) << run.Report();
    const PacketMessage* m = FindSubject(messages, "Kernels 6.1 built");
    ASSERT_NE(m, nullptr) << run.Report();
    EXPECT_EQ(m->area, "LINUX");
    EXPECT_EQ(m->fromName, "Anna Berg");
    EXPECT_EQ(m->toName, "Linus Fan");
    EXPECT_TRUE(m->HasLine("I built it last night.")) << run.Report();
    EXPECT_TRUE(m->HasLine("--- Kivo 1.60"));
    EXPECT_TRUE(m->HasLine(" * Origin: Kivo Sample BBS, Linux echo (2:280/1)"));
    EXPECT_TRUE(m->HasLine("SEEN-BY: 280/1 2")) << run.Report();
    EXPECT_EQ(m->Kludge("PATH"), "280/1");
    EXPECT_EQ(m->Kludge("PID"), "KIVO 1.6");
    EXPECT_EQ(m->Kludge("QWKID"), "");  // left out
    const PacketMessage* other = FindSubject(messages, "Patches");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->HasLine("Second reply."));

    EXPECT_EQ(Files(base), before);
    EXPECT_EQ(ReadFile(echoLog), base + " 2\n");
    const std::string copy = work + "/bases/1/" + fs::path(base).filename().string();
    EXPECT_EQ(Attribute(copy, 2) & 0x10, 0x10u);
  }
}

// A field that crashmail reads through signed bytes is named among the run's problems before it
// garbles the export: here a text of 0x99 bytes, whose length crashmail reads as 0x99 - 0x100
// (and then fails to read the message).
TEST_F(FidoPeersTest, CrashmailExportNamesTheFieldsCrashmailMisreads) {
  const std::string base = dir / "board/JAM/LINUX";
  JamText m;
  m.subject = "Long";
  m.lines = {std::string(0x98, 'x')};
  AppendMessages(base, {m});
  const std::string echoLog = dir / "board/ECHOMAIL.JAM";
  WriteFile(echoLog, base + " 1\n");

  CrashmailRun run = ExportWithCrashmail(dir / "export", system, {{"LINUX", base}}, echoLog);
  ASSERT_EQ(run.problems.size(), 1u) << run.Report();
  EXPECT_NE(run.problems[0].find("text length 153"), std::string::npos) << run.Report();
  for (const PacketMessage& out : run.Messages()) {
    EXPECT_FALSE(out.HasLine(std::string(0x98, 'x'))) << run.Report();
  }
}

// An echo log line for a base that is not one of the areas, and a message the base does not
// hold, are problems too.
TEST_F(FidoPeersTest, CrashmailExportRefusesEchoLogLinesItCannotCheck) {
  const std::string base = dir / "board/JAM/LINUX";
  AppendMessages(base, {Reply("Kernels", "Short.")});
  const std::string echoLog = dir / "board/ECHOMAIL.JAM";
  WriteFile(echoLog, base + " 2\n" + dir / "board/JAM/ELSEWHERE 1\n");
  CrashmailRun run = ExportWithCrashmail(dir / "export", system, {{"LINUX", base}}, echoLog);
  ASSERT_EQ(run.problems.size(), 2u) << run.Report();
  EXPECT_NE(run.problems[0].find("message 2 has no index record"), std::string::npos);
  EXPECT_NE(run.problems[1].find("names no area given"), std::string::npos);
}

// A JAM netmail message named in NETMAIL.JAM is routed to the uplink with its destination in the
// message header (crashmail adds no INTL line within the zone).
TEST_F(FidoPeersTest, CrashmailExportsNetmailThatNetmailJamNames) {
  const std::string base = dir / "board/JAM/NETMAIL";
  JamText m;
  m.from = "Anna Berg";
  m.to = "Linus Fan";
  m.subject = "Your patch";
  m.attribute = kivo::kJamLocal | kivo::kJamPrivate | kivo::kJamTypeNet;
  m.lines = {"Thanks for the patch.", "", "___ Kivo 1.60"};
  m.subfields = {{kivo::jamsub::kDAddress, "2:250/10"}, {kivo::jamsub::kOAddress, "2:280/1"}};
  AppendMessages(base, {m});
  const std::string netmailLog = dir / "board/NETMAIL.JAM";
  WriteFile(netmailLog, base + " 1\n");

  CrashmailRun run =
      ExportWithCrashmail(dir / "export", system, {{"NETMAIL", base, true}}, netmailLog);
  ASSERT_TRUE(run.ok()) << run.Report();
  ASSERT_EQ(run.Messages().size(), 1u) << run.Report();
  const PacketMessage out = run.Messages()[0];
  EXPECT_EQ(run.packets[0].to.Text(), "2:280/2");
  EXPECT_EQ(out.area, "");
  EXPECT_EQ(out.to.net, 250);
  EXPECT_EQ(out.to.node, 10);
  EXPECT_EQ(out.toName, "Linus Fan");
  EXPECT_EQ(out.subject, "Your patch");
  EXPECT_TRUE(out.HasLine("Thanks for the patch."));
}

// jamnntpd serves every message of a base that mkboard wrote: headers from the subfields, the
// sender's address from the origin line, the text line by line (long lines joined again, the
// origin line's leading blank kept).
TEST_F(FidoPeersTest, JamnntpdServesEveryMessageOfABase) {
  std::string description = R"(
[board]
name = Peer Test BBS
address = 2:280/1
paths = unix

[area 1]
name = Linux echo
base = jam
jam = JAM/LINUX
type = echomail
)";
  const std::string longLine =
      "a long line of words that goes on and on past the seventy-ninth"
      " column of the newsreader's screen, to be wrapped";
  for (int i = 1; i <= 3; ++i) {
    description += "\n[message]\narea = 1\nfrom = Sender " + std::to_string(i) +
                   "\nto = Anna Berg\nsubject = Subject " + std::to_string(i) +
                   "\n| Text of message " + std::to_string(i) + ".\n| " + longLine +
                   "\n|\n| --- Kivo 1.60\n|  * Origin: Peer Test BBS (2:280/1)\n";
  }
  WriteFile(dir / "sample.board", description);
  const kivo::testing::ProgramResult made = kivo::testing::RunProgram(
      kivo::testing::ProgramPath("mkboard"), {dir / "sample.board", dir / "mkboard"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string base = dir / "mkboard/RA/JAM/LINUX";

  NntpRead read = ReadWithJamnntpd(dir / "nntp", system, {"LINUX", base});
  ASSERT_TRUE(read.ran) << read.Report();
  EXPECT_EQ(read.error, "") << read.Report();
  ASSERT_EQ(read.articles.size(), 3u) << read.Report();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const NntpArticle& a = read.articles[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(a.number, i);
    EXPECT_EQ(a.Header("Newsgroups"), "LINUX");
    EXPECT_EQ(a.Header("Subject"), "Subject " + std::to_string(i));
    EXPECT_EQ(a.Header("X-JAM-From"), "Sender " + std::to_string(i) + " <2:280/1>");
    EXPECT_EQ(a.Header("X-JAM-To"), "Anna Berg");
    EXPECT_EQ(a.Header("Date"), "Tue, 1 Dec 2026 12:00:00 GMT");
    const std::vector<std::string> expected = {"Text of message " + std::to_string(i) + ".",
                                               longLine, "", "--- Kivo 1.60",
                                               " * Origin: Peer Test BBS (2:280/1)"};
    EXPECT_EQ(a.TextLines(), expected) << read.Report();
  }
}

// A netmail area: jamnntpd shows its messages only after a login.
TEST_F(FidoPeersTest, JamnntpdServesANetmailArea) {
  const std::string base = dir / "board/JAM/NETMAIL";
  JamText m;
  m.from = "Anna Berg";
  m.to = "Linus Fan";
  m.subject = "Your patch";
  m.attribute = kivo::kJamLocal | kivo::kJamPrivate | kivo::kJamTypeNet;
  m.lines = {"Thanks for the patch."};
  m.subfields = {{kivo::jamsub::kDAddress, "2:250/10"}, {kivo::jamsub::kOAddress, "2:280/1"}};
  AppendMessages(base, {m, m});
  NntpRead read = ReadWithJamnntpd(dir / "nntp", system, {"NETMAIL", base, true});
  ASSERT_EQ(read.articles.size(), 2u) << read.Report();
  EXPECT_EQ(read.articles[1].Header("Subject"), "Your patch");
  EXPECT_EQ(read.articles[1].Header("X-JAM-To"), "Linus Fan <2:250/10>") << read.Report();
  EXPECT_TRUE(read.articles[1].HasLine("Thanks for the patch."));
}

// A packet of echomail for two areas from the uplink: crashmail tosses it into a new base and
// into one that already holds a message, and jamnntpd reads them back.
TEST_F(FidoPeersTest, CrashmailTossesAPacketIntoJamBases) {
  const std::string linux = dir / "board/JAM/linux";
  const std::string dos = dir / "board/JAM/dos";
  AppendMessages(linux, {Reply("Already here", "Posted before.")});
  std::vector<EchoMessage> messages;
  for (int i = 1; i <= 30; ++i) {
    EchoMessage m;
    m.area = i % 3 == 0 ? "DOS" : "LINUX";
    m.fromName = "Uplink User " + std::to_string(i);
    m.subject = "Tossed " + std::to_string(i);
    m.lines = {"Line one of " + std::to_string(i) + ".", std::string(100, 'y')};
    messages.push_back(m);
  }
  const std::string packet = kivo::testing::EchomailPacket(system.uplink, system.address, messages);
  kivo::testing::FidoPacket decoded;
  std::string error;
  ASSERT_TRUE(kivo::testing::DecodePacket(packet, decoded, error)) << error;
  ASSERT_EQ(decoded.messages.size(), 30u);
  EXPECT_EQ(decoded.from.Text(), "2:280/2");
  EXPECT_EQ(decoded.messages[2].area, "DOS");
  EXPECT_EQ(decoded.messages[2].Kludge("MSGID"), "2:280/2 00000003");

  CrashmailRun run = kivo::testing::TossWithCrashmail(dir / "toss", system,
                                                      {{"LINUX", linux}, {"DOS", dos}}, {packet});
  ASSERT_TRUE(run.ok()) << run.Report();
  EXPECT_TRUE(run.packets.empty()) << run.Report();
  EXPECT_EQ(fs::file_size(linux + ".jdx"), 21u * 8);
  EXPECT_EQ(fs::file_size(dos + ".jdx"), 10u * 8);

  NntpRead read = ReadWithJamnntpd(dir / "nntp", system, {"DOS", dos});
  ASSERT_EQ(read.articles.size(), 10u) << read.Report();
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string n = std::to_string(3 * (i + 1));
    EXPECT_EQ(read.articles[i].Header("Subject"), "Tossed " + n);
    EXPECT_TRUE(read.articles[i].HasLine("Line one of " + n + ".")) << read.Report();
    EXPECT_TRUE(read.articles[i].HasLine(std::string(100, 'y')));
    EXPECT_TRUE(read.articles[i].HasLine(" * Origin: The uplink (2:280/2)"));
  }
}

}  // namespace
