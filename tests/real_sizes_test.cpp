// The download on bases of the sizes that boards have, beyond every buffer and run the door
// reads them in: a Hudson base of thousands of messages whose new ones lie many runs of index
// records deep, JAM bases numbered from far above 1 as a purge leaves them, last-read files of
// hundreds of callers, and a USERS.DAT of more than 65,536 records. The bases are generated in
// the test; each case is a real `kivo -D` local call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "door/door_user.h"
#include "msgbase/hudson_records.h"
#include "msgbase/jam_base.h"
#include "tests/testing/board_builder.h"
#include "tests/testing/door_files.h"
#include "tests/testing/fido_peers.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/message_bases.h"
#include "tests/testing/qwk_messages.h"
#include "tests/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::BoardBuilder;
using kivo::testing::HudsonMessageSpec;
using kivo::testing::PtyRun;
using kivo::testing::QwkMessage;
using kivo::testing::ReadFile;
using kivo::testing::WriteFile;

constexpr int kJamArea = 4;
constexpr std::uint32_t kJamFirst = 501;  // what a purge of the first 500 messages leaves
constexpr int kJamMessages = 10;

class RealSizesTest : public kivo::testing::SampleBoardTest {
 public:
  // Three Hudson boards and a JAM echo of ten messages; the caller is board user 300.
  static BoardBuilder Board() {
    BoardBuilder b;
    b.Board().Set("name", "Big Board BBS");
    b.Door().Set("bbsId", "BIGBBS").Set("logLevel", "E").Set("showTitleScreen", "off");
    b.Door().Set("localDownloadDir", "C:\\LOCAL\\");
    b.HudsonArea(1, "Chat");
    b.HudsonArea(2, "Programming");
    b.HudsonArea(3, "For sale");
    b.JamArea(kJamArea, "Linux echo", "JAM\\LINUX", "echomail");
    for (int i = 1; i <= kJamMessages; ++i)
      b.Message(kJamArea, "Linus Fan", "All", "Jam " + std::to_string(i), {"Text."});
    b.Caller().Set("name", "Anna Berg").Set("security", "100").Set("record", "300");
    b.Caller().Set("local", "yes");
    return b;
  }
  void Write(BoardBuilder board) {
    WriteBoard(board);
    fs::create_directories(dir / "board/LOCAL");
    msgbase = ra + "/MSGBASE";
    jam = ra + "/JAM/LINUX";
  }

  // A local kivo -D: the packet's messages; none when the door finds no new mail (mail: false).
  std::vector<QwkMessage> Download(bool mail = true) {
    PtyRun run("kivo", {"-D"}, node, env, kivo::testing::Match::kPlainWithoutBlanks);
    if (mail) {
      EXPECT_TRUE(run.ReadUntil("Do you wish to receive this packet?")) << run.shown();
      run.Mark();
      run.Type("Y");
    } else {
      EXPECT_TRUE(run.ReadUntil("Sorry, no mail to download at this time.")) << run.shown();
    }
    EXPECT_TRUE(run.ReadUntil("Press space to continue")) << run.shown();
    run.Type(" ");
    EXPECT_EQ(run.Wait(), 0) << run.shown();
    const std::string packet = dir / "board/LOCAL/BIGBBS.QWK";
    if (!kivo::testing::Exists(packet)) return {};
    kivo::testing::Unzip(packet, dir / "unpacked");
    const auto messages =
        kivo::testing::SplitQwkMessages(ReadFile(dir / "unpacked/MESSAGES.DAT"), 128);
    fs::remove_all(dir / "unpacked");
    fs::remove(packet);
    return messages;
  }
  static std::vector<std::string> Subjects(const std::vector<QwkMessage>& messages) {
    std::vector<std::string> subjects;
    for (const QwkMessage& m : messages) subjects.push_back(m.Field(71, 25));
    return subjects;
  }

  std::string msgbase, jam;
};

// 2,400 messages on three boards, board 2's every seventh deleted, and a stretch of three runs
// of index records without any of board 2's. The caller has read board 2 up to message 1,500:
// what is new lies in the last nine runs of 100 index records, a personal one among them.
TEST_F(RealSizesTest, HudsonMessagesManyRunsOfIndexRecordsDeep) {
  BoardBuilder board = Board();
  board.Caller().Add("select", "2 a");
  Write(board);
  constexpr int kMessages = 2400;
  constexpr std::int16_t kRead = 1500;
  constexpr std::int16_t kPersonal = 2300;
  std::vector<HudsonMessageSpec> messages;
  std::vector<std::string> expected;
  for (int p = 0; p < kMessages; ++p) {
    HudsonMessageSpec m;
    m.number = static_cast<std::int16_t>(p + 1);
    m.board = p >= 1600 && p < 1900 ? (p % 2 ? 1 : 3) : p % 3 + 1;
    m.subject = "Message " + std::to_string(m.number);
    m.text = "Text of message " + std::to_string(m.number) + ".\r";
    if (m.board == 2 && m.number % 7 == 0) m.attribute = kivo::kHudsonDeleted;
    if (m.number == kPersonal) {
      ASSERT_EQ(m.board, 2);
      m.to = "Anna Berg";
      m.attribute = kivo::kHudsonPrivate;
    }
    if (m.board == 2 && m.number > kRead && !(m.attribute & kivo::kHudsonDeleted))
      expected.push_back(m.subject);
    messages.push_back(m);
  }
  kivo::testing::WriteHudsonBase(msgbase, messages);
  // 400 board users, each with pointers of its own; the caller's board 2 at 1,500.
  std::vector<kivo::HudsonLastRead> pointers(400);
  for (std::size_t r = 0; r < pointers.size(); ++r) {
    pointers[r].fill(static_cast<std::uint16_t>(r));
    pointers[r][0] = 0;  // no board 0
  }
  pointers[300][2] = kRead;
  kivo::testing::WriteHudsonLastReads(msgbase, pointers);

  EXPECT_EQ(Subjects(Download()), expected);

  std::vector<kivo::HudsonLastRead> after = kivo::testing::ReadHudsonLastReads(msgbase);
  ASSERT_EQ(after.size(), pointers.size());
  ASSERT_FALSE(expected.empty());
  pointers[300][2] = static_cast<std::uint16_t>(std::stoi(expected.back().substr(8)));
  for (std::size_t r = 0; r < pointers.size(); ++r) EXPECT_EQ(after[r], pointers[r]) << r;
  const kivo::testing::HudsonFiles hudson = kivo::testing::ReadHudson(msgbase);
  EXPECT_EQ(hudson.receivers.at(kPersonal - 1), "* Received *");
  EXPECT_EQ(hudson.headers.at(kPersonal - 1).attribute & kivo::kHudsonReceived,
            kivo::kHudsonReceived);
  EXPECT_EQ(hudson.receivers.at(kPersonal - 2), "All");
}

// A JAM base whose numbers start at 501, and a .JLR of 300 callers with the caller's record, if
// any, after 250 others: a new caller, a pointer below the first number, one in the middle and
// one past the last. The caller's record moves to the last message packed, in its place; the
// others stay as they were.
TEST_F(RealSizesTest, JamBaseNumberedFromAboveOne) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> pointer;  // the caller's highest read; none: a new caller
    std::uint32_t firstNew;                // 0: nothing new
  };
  const Case cases[] = {
      {"a new caller", std::nullopt, kJamFirst},
      {"a pointer below the first number", 20, kJamFirst},
      {"a pointer in the middle", kJamFirst + 4, kJamFirst + 5},
      {"a pointer past the last number", 900, 0},
  };
  const std::uint32_t last = kJamFirst + kJamMessages - 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "board");
    BoardBuilder board = Board();
    board.Caller().Add("select", std::to_string(kJamArea) + " a");
    Write(board);
    kivo::testing::RenumberJamBase(jam, kJamFirst);
    std::vector<kivo::JamLastRead> records;
    for (std::uint32_t i = 0; i < 299; ++i) {
      const std::uint32_t crc = kivo::JamNameCrc("Caller " + std::to_string(i));
      records.push_back({crc, crc, kJamFirst + i % 10, kJamFirst + i % 10});
      if (i == 249 && c.pointer) {
        const std::uint32_t anna = kivo::JamNameCrc("Anna Berg");
        records.push_back({anna, anna, *c.pointer, *c.pointer});
      }
    }
    WriteFile(kivo::testing::JamFile(jam, "jlr"), kivo::testing::JamLastReadFile(records));

    std::vector<std::string> expected;
    for (std::uint32_t n = c.firstNew; c.firstNew != 0 && n <= last; ++n)
      expected.push_back("Jam " + std::to_string(n - kJamFirst + 1));
    EXPECT_EQ(Subjects(Download(c.firstNew != 0)), expected);

    if (c.firstNew != 0) {
      const std::uint32_t anna = kivo::JamNameCrc("Anna Berg");
      if (c.pointer) {
        records[250] = {anna, anna, last, last};
      } else {
        records.push_back({anna, anna, last, last});
      }
    }
    const std::vector<kivo::JamLastRead> after =
        kivo::testing::JamLastReads(ReadFile(kivo::testing::JamFile(jam, "jlr")));
    ASSERT_EQ(after.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(after[i].nameCrc, records[i].nameCrc) << i;
      EXPECT_EQ(after[i].userId, records[i].userId) << i;
      EXPECT_EQ(after[i].lastRead, records[i].lastRead) << i;
      EXPECT_EQ(after[i].highestRead, records[i].highestRead) << i;
    }
  }
}

// A USERS.DAT of 70,001 records (all but the last empty: a file with a hole): the caller's
// record, the last, is found and written back in its place, and nothing is added.
TEST_F(RealSizesTest, CallerBeyondRecord65536OfUsersDat) {
  BoardBuilder board = Board();
  board.Caller().Add("select", std::to_string(kJamArea) + " a");
  Write(board);
  const std::string path = door + "/USERS.DAT";
  const std::string caller = ReadFile(path);
  ASSERT_EQ(caller.size(), kivo::userfile::kRecordSize);
  constexpr std::uint64_t kPosition = 70000;
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const off_t at = static_cast<off_t>(kPosition * kivo::userfile::kRecordSize);
    ASSERT_EQ(::pwrite(fd, caller.data(), caller.size(), at), static_cast<ssize_t>(caller.size()));
    ::close(fd);
  }
  ASSERT_EQ(kivo::testing::SavedCaller(door).downloadCount, 0);  // record 0 is the caller's too
  // The caller is the only one of the name: record 0 is emptied.
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    const std::string empty(kivo::userfile::kRecordSize, '\0');
    ASSERT_EQ(::pwrite(fd, empty.data(), empty.size(), 0), static_cast<ssize_t>(empty.size()));
    ::close(fd);
  }

  EXPECT_EQ(Download().size(), static_cast<std::size_t>(kJamMessages));

  EXPECT_EQ(fs::file_size(path), (kPosition + 1) * kivo::userfile::kRecordSize);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto recordAt = [fd](std::uint64_t position) {
    kivo::DoorUserBytes bytes{};
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(),
                                static_cast<off_t>(position * kivo::userfile::kRecordSize));
    EXPECT_EQ(got, static_cast<ssize_t>(bytes.size()));
    return bytes;
  };
  const kivo::DoorUser saved = kivo::DecodeDoorUser(recordAt(kPosition));
  EXPECT_EQ(saved.name, "Anna Berg");
  EXPECT_EQ(saved.downloadCount, 1);
  // Where a 16-bit position would have put it, and record 0, stay empty.
  EXPECT_EQ(recordAt(kPosition % 65536), kivo::DoorUserBytes{});
  EXPECT_EQ(recordAt(0), kivo::DoorUserBytes{});
  ::close(fd);
}

}  // namespace
