// A board that is not RemoteAccess: kivocfg board writes the door's CONFIG.RA, MESSAGES.RA and
// MGROUPS.RA from crashmail's configuration and a description of the board's areas, keeps the
// area numbers across runs and refuses bad input whole. Then the real tosser around the door on
// such a board of JAM areas only: crashwrite makes packets, crashmail tosses them, kivo -D packs
// them without any Hudson file, kivo -U posts a reply that crashmail exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/config_ra.h"
#include "msgbase/area_record.h"
#include "tests/testing/board_builder.h"
#include "tests/testing/door_files.h"
#include "tests/testing/fido_peers.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/reply_packet.h"
#include "tests/testing/run_program.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::AreaRecord;
using kivo::testing::Exists;
using kivo::testing::ProgramPath;
using kivo::testing::ProgramResult;
using kivo::testing::ReadFile;
using kivo::testing::RunProgram;
using kivo::testing::WriteFile;

ProgramResult Board(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all{"board"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(ProgramPath("kivocfg"), all, dir);
}

// The records of MESSAGES.RA, area n at [n - 1].
std::vector<AreaRecord> Areas(const std::string& ra) {
  const std::string file = ReadFile(ra + "/MESSAGES.RA");
  std::vector<AreaRecord> areas;
  for (std::size_t at = 0; at + kivo::kAreaRecordSize <= file.size(); at += kivo::kAreaRecordSize) {
    kivo::AreaRecordBytes bytes{};
    std::copy_n(file.begin() + static_cast<long>(at), bytes.size(), bytes.begin());
    kivo::DecodeAreaRecord(bytes, areas.emplace_back());
  }
  return areas;
}

kivo::BoardConfig ConfigRa(const std::string& ra) {
  std::string file = ReadFile(ra + "/CONFIG.RA");
  file.resize(kivo::configra::kRecordSize);
  return kivo::DecodeConfigRa(reinterpret_cast<const std::uint8_t*>(file.data()));
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadFile(e.path().string());
  }
  return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// The kind, the bits the door reads and the base of an area, in one line for comparisons.
std::string Summary(const AreaRecord& a) {
  if (a.areaName.empty()) return "unused";
  const char* type = a.areaType == kivo::kAreaNetmail    ? "netmail"
                     : a.areaType == kivo::kAreaEchomail ? "echomail"
                                                         : "local";
  return a.areaName + " " + type + (a.IsJam() ? " jam" : " hudson") +
         ((a.areaAttribute & kivo::kAreaEchoInfo) ? " echo-info" : "") + " kinds " +
         std::to_string(a.messageKinds) + " aka " + std::to_string(a.akaIndex) + " " + a.jamBase;
}

class KivocfgBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(ra); }
  kivo::testing::TempDir dir;
  std::string ra = dir / "ra";
  std::string prefs = dir / "crashmail.prefs";
  std::string areas = dir / "areas.board";
};

// crashmail's areas in the order of its configuration: the tags as names, the netmail area
// private, echo areas with echo information, each with the index of its AKA; the BAD area, the
// templates, a pass-through area and one of *.msg files are not the board's (the last two said
// so). Run again after the tosser's configuration lost an area and gained one, with a
// description over it: the numbers stay, the lost area's record is unused, the new one comes
// after the highest, the description's keys change what they name. A third run changes nothing.
TEST_F(KivocfgBoardTest, TheTossersAreasKeepTheirNumbersAcrossRuns) {
  WriteFile(prefs, R"(; the board's "tosser
SYSOP "Sam Sysop"
LOGFILE "/var/log/crashmail.log"
AKA 2:280/1.0
DOMAIN "FidoNet"
AKA 2:280/1.5@fidonet
NODE 2:280/2.0 "" "" PACKNETMAIL
ROUTE "*:*/*.*" "2:280/2.0" 2:280/1.0
netmail "NETMAIL" 2:280/1.0 JAM "/srv/ftn/jam/netmail"
AREA "BAD" 2:280/1.0 JAM "/srv/ftn/jam/bad"
AREA "DEFAULT_A" 2:280/1.0 JAM "/srv/ftn/jam/%a"
AREA LINUX 2:280/1.0 JAM /srv/ftn/jam/linux
EXPORT %2:280/2.0
DESCRIPTION "Linux talk"
AREA "OLDMSG" 2:280/1.0 MSG "/srv/ftn/msg/oldmsg"
AREA "PASSTHRU" 2:280/1.0
AREA "POINTS" 2:280/1.5 JAM "/srv/ftn/jam/points"
LOCALAREA "CHAT" 2:280/1.0 JAM "/srv/ftn/jam/chat"
)");
  ProgramResult r = Board(dir.path(), {ra, "--crashmail", prefs});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(
      r.out.find(prefs + ", line 15: area \"OLDMSG\" is kept in a MSG base, not JAM, skipped"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(prefs + ", line 16: area \"PASSTHRU\" has no message base"),
            std::string::npos)
      << r.out;
  std::vector<std::string> summaries;
  for (const AreaRecord& a : Areas(ra)) summaries.push_back(Summary(a));
  EXPECT_EQ(summaries, (std::vector<std::string>{
                           "NETMAIL netmail jam kinds 1 aka 0 /srv/ftn/jam/netmail",
                           "LINUX echomail jam echo-info kinds 0 aka 0 /srv/ftn/jam/linux",
                           "POINTS echomail jam echo-info kinds 0 aka 1 /srv/ftn/jam/points",
                           "CHAT local jam kinds 0 aka 0 /srv/ftn/jam/chat",
                       }));
  kivo::BoardConfig config = ConfigRa(ra);
  EXPECT_EQ(config.sysopName, "Sam Sysop");
  EXPECT_EQ(config.akas[0], (kivo::Aka{2, 280, 1, 0}));
  EXPECT_EQ(config.akas[1], (kivo::Aka{2, 280, 1, 5}));
  EXPECT_EQ(config.akas[2], (kivo::Aka{}));
  EXPECT_EQ(config.messageBasePath, ra + "/");  // where the door's echo logs go
  EXPECT_EQ(Names(Files(ra)), (std::vector<std::string>{"CONFIG.RA", "MESSAGES.RA", "MGROUPS.RA"}));
  EXPECT_EQ(ReadFile(ra + "/MGROUPS.RA"), "");

  // LINUX is gone, DOS is new; the description renames and restricts POINTS, adds a group and
  // a local area of its own.
  std::string changed = ReadFile(prefs);
  changed.replace(changed.find("AREA LINUX"), 0, "; ");
  changed += "AREA \"DOS\" 2:280/1.0 JAM \"/srv/ftn/jam/dos\"\n";
  WriteFile(prefs, changed);
  WriteFile(areas, R"(
[board]
name = Tosser Board
origin = Tosser Board, on the tosser's areas

[group 2]
name = Points
security = 10

[area 3]
name = Points echo
read-security = 20
group = 2

[area 7]
name = Sysop notes
base = jam
jam = notes/sysop
)");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    r = Board(dir.path(), {ra, "--crashmail", prefs, "--areas", areas});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<AreaRecord> now = Areas(ra);
    summaries.clear();
    for (const AreaRecord& a : now) summaries.push_back(Summary(a));
    EXPECT_EQ(summaries, (std::vector<std::string>{
                             "NETMAIL netmail jam kinds 1 aka 0 /srv/ftn/jam/netmail",
                             "unused",
                             "Points echo echomail jam echo-info kinds 0 aka 1 /srv/ftn/jam/points",
                             "CHAT local jam kinds 0 aka 0 /srv/ftn/jam/chat",
                             "DOS echomail jam echo-info kinds 0 aka 0 /srv/ftn/jam/dos",
                             "unused",
                             "Sysop notes local jam kinds 0 aka 0 " + ra + "/notes/sysop",
                         }));
    ASSERT_EQ(now.size(), 7u);
    EXPECT_EQ(now[2].readSecurity, 20);
    EXPECT_EQ(now[2].primaryGroup, 2);
    config = ConfigRa(ra);
    EXPECT_EQ(config.systemName, "Tosser Board");
    EXPECT_EQ(config.defaultOrigin, "Tosser Board, on the tosser's areas");
    EXPECT_EQ(config.akas[1], (kivo::Aka{2, 280, 1, 5}));
    const std::string groups = ReadFile(ra + "/MGROUPS.RA");
    ASSERT_EQ(groups.size(), 2 * kivo::kGroupRecordSize);
    kivo::GroupRecordBytes bytes{};
    std::copy_n(groups.begin() + kivo::kGroupRecordSize, bytes.size(), bytes.begin());
    kivo::GroupRecord group;
    kivo::DecodeGroupRecord(bytes, group);
    EXPECT_EQ(group.name, "Points");
    EXPECT_EQ(group.security, 10);
    // No scratch file or backup is left beside them.
    EXPECT_EQ(Names(Files(ra)),
              (std::vector<std::string>{"CONFIG.RA", "MESSAGES.RA", "MGROUPS.RA"}));
  }
}

// A description alone: a board whose areas the operator lists by hand; an area without a
// name is an unused record, a JAM area's relative base lies under the board's directory.
TEST_F(KivocfgBoardTest, ADescriptionAloneDescribesTheBoard) {
  WriteFile(areas, R"(
[board]
name = Hand Made BBS
sysop = Hanna Hand
address = 1:2/3
message-base = msgbase

[area 1]
name = Local chat
base = jam
jam = jam/chat

[area 3]
name = Fido echo
base = jam
jam = /var/jam/fido
type = echomail
echo-info = yes
)");
  ProgramResult r = Board(dir.path(), {ra, "--areas", areas});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> summaries;
  for (const AreaRecord& a : Areas(ra)) summaries.push_back(Summary(a));
  EXPECT_EQ(summaries, (std::vector<std::string>{
                           "Local chat local jam kinds 0 aka 0 " + ra + "/jam/chat",
                           "unused",
                           "Fido echo echomail jam echo-info kinds 0 aka 0 /var/jam/fido",
                       }));
  const kivo::BoardConfig config = ConfigRa(ra);
  EXPECT_EQ(config.sysopName, "Hanna Hand");
  EXPECT_EQ(config.defaultOrigin, "Hand Made BBS");  // the name, as no origin is given
  EXPECT_EQ(config.akas[0], (kivo::Aka{1, 2, 3, 0}));
  EXPECT_EQ(config.messageBasePath, ra + "/msgbase/");
}

// Bad input of either file is reported with its line, and the board's files stay as they
// were, with nothing beside them.
TEST_F(KivocfgBoardTest, BadInputIsReportedWithItsLineAndNothingIsWritten) {
  const std::string good = "AKA 2:280/1\nAREA LINUX 2:280/1 JAM /srv/jam/linux\n";
  WriteFile(prefs, good);
  ProgramResult r = Board(dir.path(), {ra, "--crashmail", prefs});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto before = Files(ra);
  std::string many = "AKA 2:280/1\n";
  for (int i = 1; i <= 2000; ++i)
    many += "AREA A" + std::to_string(i) + " 2:280/1 JAM /j/" + std::to_string(i) + "\n";
  const struct Case {
    const char* name;
    std::string prefs, areas;  // empty: that option is not given
    std::string error;
  } cases[] = {
      {"unknown keyword", good + "FROBNICATE yes\n", "",
       "crashmail.prefs, line 3: \"FROBNICATE\" is no keyword of crashmail's"},
      {"tag too long", good + "AREA " + std::string(41, 'T') + " 2:280/1 JAM /srv/jam/t\n", "",
       "line 3: the tag \"" + std::string(41, 'T') +
           "\" is longer than the 40 characters of an area name"},
      {"path too long", good + "AREA DOS 2:280/1 JAM /" + std::string(60, 'p') + "\n", "",
       "line 3: the base \"/" + std::string(60, 'p') +
           "\" is longer than the 60 characters of the record's field"},
      // Area 1 (LINUX) is kept; the first 1999 of these follow it.
      {"more than 2000 areas", many, "",
       "line 2001: area \"A2000\" would be area 2001: a board has at most 2000 areas"},
      {"an aka that is no AKA", good + "AREA DOS 2:280/9 JAM /srv/jam/dos\n", "",
       "line 3: the aka 2:280/9 of area \"DOS\" is none of the first ten AKA lines"},
      {"a relative base", good + "AREA DOS 2:280/1 JAM jam/dos\n", "",
       "line 3: the base \"jam/dos\" of area \"DOS\" is not a full path"},
      {"two areas of one base", good + "AREA DOS 2:280/1 JAM /SRV/jam/LINUX\n", "",
       "line 3: area \"DOS\" has the base of area \"LINUX\" (line 2)"},
      // DOS takes area 1 from the description; LINUX keeps its own area 1 of the last run.
      {"two of the tosser's areas on one number",
       "AKA 2:280/1\nAREA DOS 2:280/1 JAM /srv/jam/dos\nAREA LINUX 2:280/1 JAM /srv/jam/linux\n",
       "[area 1]\nbase = jam\njam = /srv/jam/dos\n",
       "line 3: area \"LINUX\" would be area 1, which is area \"DOS\" (line 2)"},
      {"a quote left open", good + "SYSOP \"Sam\n", "", "line 3: a quoted word without"},
      {"a message in the description", good, "[area 2]\nname = Two\n\n[message]\narea = 2\n",
       "areas.board, line 4: unknown section [message]"},
      {"a bad key", good, "[board]\nname = X\nflavour = sweet\n",
       "areas.board, line 3: bad key or value: flavour = sweet"},
      {"another base for the tosser's area", good, "[area 1]\njam = /srv/jam/other\n",
       "areas.board, line 1: area 1: this is the tosser's area \"LINUX\""},
      {"a Hudson board above 200", "", "[area 201]\nname = Hudson\n",
       "areas.board, line 1: area 201: Hudson boards are numbered 1 to 200"},
      {"a missing file", "", "", "missing.board: cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{ra};
    if (!c.prefs.empty()) {
      WriteFile(prefs, c.prefs);
      args.insert(args.end(), {"--crashmail", prefs});
    }
    if (!c.areas.empty()) {
      WriteFile(areas, c.areas);
      args.insert(args.end(), {"--areas", areas});
    }
    if (c.prefs.empty() && c.areas.empty())
      args.insert(args.end(), {"--areas", dir / "missing.board"});
    r = Board(dir.path(), args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(Files(ra), before);
  }

  // A CONFIG.RA that is not one whole record keeps the board's other settings it may hold: it
  // is never written over.
  WriteFile(prefs, good);
  WriteFile(ra + "/CONFIG.RA", std::string(100, 'x'));
  const auto damaged = Files(ra);
  r = Board(dir.path(), {ra, "--crashmail", prefs});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("CONFIG.RA: 100 bytes, a CONFIG.RA has 3150"), std::string::npos) << r.err;
  EXPECT_EQ(Files(ra), damaged);
}

// --- With the real tosser ------------------------------------------------------------------------

class TosserBoardTest : public kivo::testing::SampleBoardTest {
 protected:
  void SetUp() override {
    if (kivo::testing::FindProgram("crashmail").empty() ||
        kivo::testing::FindProgram("crashwrite").empty()) {
      GTEST_SKIP() << "crashmail is not installed (tools/install-deps)";
    }
    board = dir / "ra";
    fs::create_directories(board);
    fs::create_directories(dir / "jam");
  }

  // A packet from the uplink that crashwrite makes: echomail of the area, or netmail to the
  // board without one.
  std::string Crashwrite(const std::string& area, const std::string& from, const std::string& to,
                         const std::string& subject, const std::string& text) {
    // crashwrite numbers its MSGIDs by the second it reads its clock, and crashmail kills a
    // second message of the same MSGID as a duplicate: each crashwrite starts in a second after
    // the one in which the last ended (it may read its clock a second after it was started).
    while (std::time(nullptr) <= lastWritten_) usleep(20000);
    const std::string out = dir / ("crashwrite/" + std::to_string(++written_));
    fs::create_directories(out);
    WriteFile(out + ".txt", text);
    std::vector<std::string> args{"DIR",     out,      "FROMNAME", from,        "FROMADDR",
                                  "2:280/2", "TONAME", to,         "TOADDR",    "2:280/1",
                                  "SUBJECT", subject,  "TEXT",     out + ".txt"};
    if (!area.empty()) args.insert(args.end(), {"AREA", area, "ORIGIN", "The uplink"});
    const ProgramResult made =
        RunProgram(kivo::testing::FindProgram("crashwrite"), args, dir.path());
    lastWritten_ = std::time(nullptr);
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    for (const auto& e : fs::directory_iterator(out)) return ReadFile(e.path().string());
    ADD_FAILURE() << "crashwrite wrote no packet: " << made.out;
    return "";
  }

  std::string Jam(const std::string& name) const { return dir / ("jam/" + name); }

  kivo::testing::FidoSystem system;  // 2:280/1, the uplink 2:280/2
  std::string board;
  int written_ = 0;
  std::time_t lastWritten_ = 0;
};

// The whole way on a board of JAM areas kept by crashmail: its configuration gives the door
// its areas; the door packs the tossed mail for the caller and posts the caller's reply without
// a Hudson file anywhere; crashmail exports the reply with the door's tear and origin lines.
// After the tosser lost an area and gained one, the numbers (and so the caller's selections)
// stay.
TEST_F(TosserBoardTest, FromTheTossToTheExport) {
  const std::vector<kivo::testing::JamArea> areas = {
      {"LINUX", Jam("linux")}, {"DOS", Jam("dos")}, {"NETMAIL", Jam("netmail"), true}};
  const std::vector<std::string> packets = {
      Crashwrite("LINUX", "Linus Fan", "All", "Kernel 6.1 is out",
                 "The new kernel is out.\nBuild it tonight.\n"),
      Crashwrite("LINUX", "Linus Fan", "All", "Kernel 6.1.1",
                 "A fix for the new kernel came out an hour later: a driver lost its\n"
                 "settings on the way back from suspend, which most laptops do twice a day.\n"
                 "Take this one rather than the first.\n"),
      Crashwrite("DOS", "Jim Hall", "Anna Berg", "FreeDOS", "A new FreeDOS for you.\n"),
      Crashwrite("", "Net Friend", "Anna Berg", "Hello", "Netmail for the caller.\n"),
  };
  kivo::testing::CrashmailRun toss =
      kivo::testing::TossWithCrashmail(dir / "ftn", system, areas, packets);
  ASSERT_TRUE(toss.ok()) << toss.Report();

  WriteFile(dir / "areas.board", R"(
[board]
name = Tosser Test BBS
origin = Tosser Test BBS, on crashmail's areas

[area 2]
name = DOS and FreeDOS
)");
  ProgramResult made = Board(dir.path(), {board, "--crashmail", dir / "ftn/crashmail.prefs",
                                          "--areas", dir / "areas.board"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;

  // The door's side (its directory, the caller's drop files and record) from mkboard; the
  // board's directory is the one kivocfg wrote.
  fs::create_directories(dir / "local");
  kivo::testing::BoardBuilder b;
  b.Board().Set("paths", "unix");
  b.Door().Set("bbsId", "KIVOTOSS").Set("logLevel", "E").Set("showTitleScreen", "off");
  b.Door().Set("localDownloadDir", dir / "local/").Set("localUploadDir", dir / "local/");
  b.Caller()
      .Set("name", "Anna Berg")
      .Add("select", "1 a")
      .Add("select", "2 a")
      .Add("select", "3 a");
  b.Local();
  WriteBoard(b.Description());
  env["RA"] = board + "/";

  kivo::testing::PtyRun down("kivo", {"-D"}, node, env, kivo::testing::Match::kPlainWithoutBlanks);
  ASSERT_TRUE(down.ReadUntil("Do you wish to receive this packet?"))
      << down.shown() << ReadFile(door + "/KIVO.LOG") << made.out;
  down.Type("Y");
  ASSERT_TRUE(down.ReadUntil("Press space to continue")) << down.shown();
  down.Type(" ");
  EXPECT_EQ(down.Wait(), 0) << down.shown();
  const std::string log = ReadFile(door + "/KIVO.LOG");
  EXPECT_NE(log.find("Download successful"), std::string::npos) << log;
  EXPECT_EQ(log.find("hudson"), std::string::npos) << log;

  const auto names = kivo::testing::Unzip(dir / "local/KIVOTOSS.QWK", dir / "unpacked");
  // No FILES.RA on this board: no new-files list either.
  EXPECT_EQ(names, (std::vector<std::string>{"001.NDX", "002.NDX", "003.NDX", "CONTROL.DAT",
                                             "DOOR.ID", "MESSAGES.DAT", "PERSONAL.NDX"}));
  // The conference list: each number, then the name cut or padded to 13 characters.
  const auto control = kivo::testing::CrLfLines(ReadFile(dir / "unpacked/CONTROL.DAT"));
  ASSERT_GE(control.size(), 17u);
  EXPECT_EQ(
      std::vector<std::string>(control.begin() + 11, control.begin() + 17),
      (std::vector<std::string>{"1", "LINUX        ", "2", "DOS and FreeD", "3", "NETMAIL      "}));
  const auto messages =
      kivo::testing::SplitQwkMessages(ReadFile(dir / "unpacked/MESSAGES.DAT"), 128);
  ASSERT_EQ(messages.size(), 4u) << toss.Report();
  EXPECT_EQ(messages[0].Conference(), 1);
  EXPECT_EQ(messages[0].Field(71, 25), "Kernel 6.1 is out");
  EXPECT_EQ(messages[0].text.find("The new kernel is out.\xE3"
                                  "Build it tonight.\xE3"),
            0u)
      << messages[0].text;
  EXPECT_NE(messages[0].text.find(" * Origin: The uplink (2:280/2"), std::string::npos);
  EXPECT_EQ(messages[1].Field(71, 25), "Kernel 6.1.1");
  EXPECT_EQ(messages[2].Conference(), 2);
  EXPECT_EQ(messages[2].text.find("A new FreeDOS for you.\xE3"), 0u) << messages[2].text;
  // Netmail: the sender's address for a reply in the subject, the subject in the text.
  EXPECT_EQ(messages[3].Conference(), 3);
  EXPECT_EQ(messages[3].Field(71, 25), "@2:280/2");
  EXPECT_EQ(messages[3].text.find("Subject: Hello\xE3"), 0u) << messages[3].text;
  EXPECT_NE(messages[3].text.find("Netmail for the caller.\xE3"), std::string::npos);

  // The caller's reply in LINUX. crashmail 1.7 reads a JAM base through signed bytes (see
  // fido_peers.h): a message whose header offset, subfield lengths, text offset or text length
  // has a byte of 0x80 or more among its three low bytes is misread. The second message tossed
  // into LINUX is there for that: after the first alone the reply's header would start at 1207
  // (0x4B7); after both, its header and text offsets keep every low byte below 0x80, as this
  // short reply keeps its text length and subfields (ExportWithCrashmail names any that does
  // not).
  fs::remove(dir / "local/KIVOTOSS.QWK");
  kivo::testing::TestReply reply;
  reply.conference = 1;
  reply.to = "Linus Fan";
  reply.from = "Anna Berg";
  reply.subject = "Re: Kernel 6.1";
  reply.text = "Built it.\n";
  fs::create_directories(dir / "reply");
  WriteFile(dir / "reply/KIVOTOSS.MSG", kivo::testing::ReplyMessageFile("KIVOTOSS", {reply}));
  ASSERT_EQ(std::system(("cd '" + dir / "reply" + "' && zip -q '" + dir / "local/KIVOTOSS.REP" +
                         "' KIVOTOSS.MSG")
                            .c_str()),
            0);
  kivo::testing::PtyRun up("kivo", {"-U"}, node, env, kivo::testing::Match::kPlainWithoutBlanks);
  while (up.ReadUntil("Press space to continue")) {
    up.Mark();
    up.TypeIfRunning(" ");
  }
  EXPECT_EQ(up.Wait(), 0) << up.shown();
  const std::string upLog = ReadFile(door + "/KIVO.LOG");
  EXPECT_NE(upLog.find("Posted in    1 - LINUX"), std::string::npos) << upLog;
  // Still no Hudson file, in the board's directory or anywhere else the door looked.
  std::vector<std::string> boardFiles;
  for (const auto& e : fs::recursive_directory_iterator(board))
    boardFiles.push_back(e.path().filename().string());
  std::sort(boardFiles.begin(), boardFiles.end());
  EXPECT_EQ(boardFiles,
            (std::vector<std::string>{"CONFIG.RA", "ECHOMAIL.JAM", "MESSAGES.RA", "MGROUPS.RA"}));

  kivo::testing::CrashmailRun exported =
      kivo::testing::ExportWithCrashmail(dir / "export", system, areas, board + "/ECHOMAIL.JAM");
  ASSERT_TRUE(exported.ok()) << exported.Report();
  const std::vector<kivo::testing::PacketMessage> out = exported.Messages();
  ASSERT_EQ(out.size(), 1u) << exported.Report();
  EXPECT_EQ(out[0].area, "LINUX");
  EXPECT_EQ(out[0].subject, "Re: Kernel 6.1");
  EXPECT_EQ(out[0].fromName, "Anna Berg");
  EXPECT_TRUE(out[0].HasLine("Built it.")) << exported.Report();
  EXPECT_TRUE(out[0].HasLine("--- Kivo 1.60")) << exported.Report();
  EXPECT_TRUE(out[0].HasLine(" * Origin: Tosser Test BBS, on crashmail's areas (2:280/1)"))
      << exported.Report();

  // LINUX leaves the tosser, NEWS comes: crashmail tosses into NEWS with the new configuration,
  // and the door's numbers stay.
  const std::vector<kivo::testing::JamArea> later = {
      {"DOS", Jam("dos")}, {"NETMAIL", Jam("netmail"), true}, {"NEWS", Jam("news")}};
  toss = kivo::testing::TossWithCrashmail(
      dir / "ftn2", system, later,
      {Crashwrite("NEWS", "Uplink News", "All", "First news", "News of the day.\n")});
  ASSERT_TRUE(toss.ok()) << toss.Report();
  made = Board(dir.path(), {board, "--crashmail", dir / "ftn2/crashmail.prefs", "--areas",
                            dir / "areas.board"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::vector<AreaRecord> numbered = Areas(board);
  ASSERT_EQ(numbered.size(), 4u);
  EXPECT_EQ(numbered[0].areaName, "");  // LINUX's record, unused
  EXPECT_EQ(numbered[1].areaName, "DOS and FreeDOS");
  EXPECT_EQ(numbered[2].areaName, "NETMAIL");
  EXPECT_EQ(numbered[3].areaName, "NEWS");
  EXPECT_EQ(numbered[3].jamBase, Jam("news"));
}

}  // namespace
