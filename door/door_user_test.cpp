#include "door/door_user.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

#include "door/door_context.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/files.h"
#include "toolkit/platform/keyboard.h"

namespace kivo {
namespace {

// Puts a length-prefixed text at a literal offset, independently of the codec.
void Text(DoorUserBytes& b, std::size_t off, const char* s) {
  b[off] = static_cast<std::uint8_t>(std::strlen(s));
  std::memcpy(b.data() + off + 1, s, std::strlen(s));
}

TEST(DoorUserRecord, DecodesTheFieldsAtTheirOffsets) {
  DoorUserBytes b{};
  Text(b, 0, "Anna Berg");
  Text(b, 36, "MYBBS");
  Text(b, 45, "03-05-26");
  Text(b, 54, "21:07");
  b[60] = 0x78;
  b[61] = 0x56;
  b[62] = 0x34;
  b[63] = 0x12;
  b[66] = 0x34;
  b[67] = 0x12;
  b[68] = 'A';
  b[69] = 'Y';
  b[70] = 0xFF;
  b[71] = 0x80;
  b[72] = 0x07;
  b[73] = 0x00;
  b[85] = 0x2C;
  b[86] = 0x01;  // 300
  b[87] = 0x32;  // 50
  b[89] = 0;     // createIndexes off
  b[92] = 0xFF;  // keepKludges: any non-zero value is on
  b[99] = 1;     // markedDeleted
  b[101] = 1;
  b[102] = 9;
  b[104] = 0x19;
  b[105] = 0x74;
  b[106] = 0xE6;
  b[107] = 0x00;
  b[108] = 0x80;
  b[109] = 1;  // qwkePackets
  b[110] = 0x5A;
  Text(b, 354 + 21, "SPAM");        // filter 2
  Text(b, 669, "KIVO");             // keyword 1
  Text(b, 984 + 14 * 26, "TROLL");  // twit 15
  b[1374] = 0x05;                   // area 1
  b[1373 + 2000] = 0xC0;            // area 2000

  DoorUser u = DecodeDoorUser(b);
  EXPECT_EQ(u.name, "Anna Berg");
  EXPECT_EQ(u.localName, "MYBBS");
  EXPECT_EQ(u.lastDownloadDate, "03-05-26");
  EXPECT_EQ(u.lastDownloadTime, "21:07");
  EXPECT_EQ(u.newFilesSince, 0x12345678u);
  EXPECT_EQ(u.downloadCount, 0x1234);
  EXPECT_EQ(u.archiver, 'A');
  EXPECT_EQ(u.protocol, 'Y');
  EXPECT_EQ(u.userSerial, 0x80FF);
  EXPECT_EQ(u.recordNumber, 7);
  EXPECT_EQ(u.packetLimitChoice, 300);
  EXPECT_EQ(u.conferenceLimitChoice, 50);
  EXPECT_FALSE(u.createIndexes);
  EXPECT_TRUE(u.keepKludges);
  EXPECT_TRUE(u.markedDeleted);
  EXPECT_TRUE(u.numericExtension);
  EXPECT_EQ(u.packetSequence, 9);
  EXPECT_EQ(u.layoutMarker, 15103001u);
  EXPECT_EQ(u.layoutByte, 0x80);
  EXPECT_TRUE(u.qwkePackets);
  EXPECT_EQ(u.reserved110[0], 0x5A);
  EXPECT_EQ(u.filters[1], "SPAM");
  EXPECT_EQ(u.keywords[0], "KIVO");
  EXPECT_EQ(u.twits[14], "TROLL");
  EXPECT_EQ(u.areaSelection[1], 0x05);
  EXPECT_EQ(u.areaSelection[2000], 0xC0);
}

TEST(DoorUserRecord, RoundTripKeepsEveryByteOfAWellFormedRecord) {
  // Every byte that is not the unused tail of a text: extreme values in numbers, flags 0/1,
  // reserved bytes as other programs may have left them.
  DoorUserBytes b{};
  const std::uint8_t pattern[] = {0x00, 0x7F, 0x80, 0xFF};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = pattern[i % 4];
  for (std::size_t i = 89; i <= 101; ++i) b[i] = i % 2;  // flags as the door writes them
  b[109] = 1;                                            // qwkePackets
  auto text = [&](std::size_t off, std::size_t cap, const char* s) {
    std::memset(b.data() + off, 0, cap + 1);
    Text(b, off, s);
  };
  text(0, 35, "Some Caller");
  text(36, 8, "");
  text(45, 8, "None");
  text(54, 5, "None");
  for (int i = 0; i < 15; ++i) {
    text(354 + i * 21, 20, i % 2 ? "FILTER" : "");
    text(669 + i * 21, 20, "KEY");
    text(984 + i * 26, 25, "TWIT NAME");
  }
  EXPECT_EQ(EncodeDoorUser(DecodeDoorUser(b)), b);
}

TEST(DoorUserRecord, TextsAreCutToTheirFields) {
  DoorUser u;
  u.name = std::string(50, 'x');
  u.twits[0] = std::string(30, 't');
  DoorUserBytes b = EncodeDoorUser(u);
  EXPECT_EQ(b[0], 35);
  EXPECT_EQ(b[36], 0);  // localName right behind, untouched by the long name
  EXPECT_EQ(b[984], 25);
  EXPECT_EQ(b[984 + 26], 0);
}

TEST(DoorUserRecord, NewRecordHasTheTableValuesAndNothingElse) {
  DoorUser u = NewDoorUser("Anna Berg", 4, 3, 2026, 3, 5);
  DoorUserBytes b = EncodeDoorUser(u);
  DoorUserBytes want{};
  Text(want, 0, "Anna Berg");
  Text(want, 45, "None");
  Text(want, 54, "None");
  // 2026-03-05 00:00:00 packed: ((46 << 9) | (3 << 5) | 5) << 16, minus 200000.
  std::uint32_t since = ((46u << 9 | 3u << 5 | 5u) << 16) - 200000u;
  want[60] = since & 0xFF;
  want[61] = since >> 8 & 0xFF;
  want[62] = since >> 16 & 0xFF;
  want[63] = since >> 24;
  want[68] = 'Z';
  want[69] = 'Z';
  want[70] = 4;
  want[72] = 3;
  want[89] = want[90] = want[91] = want[93] = 1;
  want[104] = 0x19;
  want[105] = 0x74;
  want[106] = 0xE6;
  EXPECT_EQ(b, want);
}

TEST(DoorUserRecord, MissingLayoutMarkerIsRepaired) {
  DoorUser u;
  u.layoutMarker = 0;
  u.layoutByte = 0x5A;
  EXPECT_TRUE(RepairLayoutMarker(u));
  EXPECT_EQ(u.layoutMarker, 15103001u);
  EXPECT_EQ(u.layoutByte, 0);
  DoorUserBytes b = EncodeDoorUser(u);
  EXPECT_EQ(b[104], 0x19);
  EXPECT_EQ(b[108], 0);

  u.layoutByte = 0x5A;  // with the marker present byte 108 is the record's own
  EXPECT_FALSE(RepairLayoutMarker(u));
  EXPECT_EQ(u.layoutByte, 0x5A);
}

TEST(DoorUserRecord, NameMatchIgnoresLetterCase) {
  EXPECT_TRUE(SameCallerName("ANNA berg", "Anna Berg"));
  EXPECT_FALSE(SameCallerName("Anna Berg ", "Anna Berg"));
  EXPECT_FALSE(SameCallerName("Anna", "Anna Berg"));
  // A drop-file name longer than the field matches the name as it was stored, cut to 35.
  EXPECT_TRUE(SameCallerName(std::string(35, 'A'), std::string(40, 'a')));
}

TEST(CallValues, LimitsFallBackToTheCap) {
  struct Case {
    std::uint16_t choice, cap, want;
  } cases[] = {
      {0, 500, 500},      // none chosen
      {800, 500, 500},    // above the cap for the caller's speed
      {60000, 200, 200},  // "no limit" typed on the limit screen
      {300, 500, 300},    // within the cap
      {500, 500, 500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PacketLimit(c.choice, c.cap), c.want) << c.choice << " cap " << c.cap;
    EXPECT_EQ(ConferenceLimit(c.choice, c.cap), c.want) << c.choice << " cap " << c.cap;
  }
}

TEST(CallValues, AgeIsCountedInCalendarYears) {
  struct Case {
    const char* birth;
    int y, m, d;
    int want;
  } cases[] = {
      {"06-15-08", 2026, 6, 14, 17},  // the day before the 18th birthday
      {"06-15-08", 2026, 6, 15, 18},  // the birthday itself
      {"06-15-08", 2026, 5, 30, 17},   {"12-31-75", 2026, 12, 30, 50}, {"01-01-80", 2026, 1, 1, 46},
      {"06-15-2008", 2026, 6, 15, 18},  // four-digit year
      {"06/15/08", 2026, 6, 15, 18},    // DOOR.SYS writes slashes
      {"02-29-08", 2026, 2, 28, 17},   {"02-29-08", 2026, 3, 1, 18},   {"", 2026, 1, 1, 0},
      {"xx-01-80", 2026, 1, 1, 0},     {"13-01-80", 2026, 1, 1, 0},    {"01-01", 2026, 1, 1, 0},
      {"01-01-2030", 2026, 1, 1, 0},  // not born yet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AgeInYears(c.birth, c.y, c.m, c.d), c.want) << c.birth;
  }
}

TEST(AreaList, MarksTheNumbersTyped) {
  AreaMarks marks{};
  EXPECT_TRUE(MarkAreaList(marks, "1,5/7 12", 20));
  for (int n = 0; n <= 2000; ++n) {
    EXPECT_EQ(marks[n], (n == 1 || n == 5 || n == 7 || n == 12) ? 1 : 0) << n;
  }

  EXPECT_TRUE(MarkAreaList(marks, "ALL", 23));
  for (int n = 1; n <= 2000; ++n) EXPECT_EQ(marks[n], n <= 23 ? 1 : 0) << n;

  EXPECT_FALSE(MarkAreaList(marks, "3001", 20));
  for (int n = 1; n <= 2000; ++n) EXPECT_EQ(marks[n], 0) << n;
}

TEST(AreaList, OddInput) {
  AreaMarks marks{};
  marks[3] = 1;
  EXPECT_FALSE(MarkAreaList(marks, "", 20));
  EXPECT_EQ(marks[3], 1);  // untouched

  EXPECT_FALSE(MarkAreaList(marks, "ABC 0 -4", 20));  // only entry 0
  EXPECT_EQ(marks[0], 1);

  EXPECT_TRUE(MarkAreaList(marks, "  2000\\\\1999..", 20));  // beyond the area count still marks
  EXPECT_EQ(marks[2000], 1);
  EXPECT_EQ(marks[1999], 1);

  EXPECT_FALSE(MarkAreaList(marks, "99999999999999999999 2001", 20));
  EXPECT_TRUE(MarkAreaList(marks, "007", 20));
  EXPECT_EQ(marks[7], 1);
}

}  // namespace
}  // namespace kivo

// --- The caller's record in the call ------------------------------------------------------------

#include <fcntl.h>
#include <unistd.h>

#include "door/door_context.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/files.h"
#include "toolkit/platform/host_path.h"
#include "toolkit/platform/keyboard.h"

namespace kivo {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A fake clock that lets a test act at the first wait (another node at work meanwhile).
class HookClock : public FakeClock {
 public:
  explicit HookClock(LocalTime t) : FakeClock(t) {}
  std::function<void()> onFirstSleep;
  void SleepMs(int ms) override {
    if (onFirstSleep) {
      auto hook = std::move(onFirstSleep);
      onFirstSleep = nullptr;
      hook();
    }
    FakeClock::SleepMs(ms);
  }
};

DoorUserBytes RecordOf(const std::string& file, std::size_t n) {
  std::string bytes = ReadFile(file);
  DoorUserBytes record{};
  std::copy_n(bytes.begin() + n * 3374, 3374, record.begin());
  return record;
}

std::string Bytes(const DoorUserBytes& b) {
  return std::string(b.begin(), b.end());
}

// A stored record of another caller, built by hand: name, serial, record number.
DoorUserBytes Stored(const char* name, std::uint16_t serial, std::uint16_t number) {
  DoorUserBytes b{};
  Text(b, 0, name);
  b[70] = serial & 0xFF;
  b[71] = serial >> 8;
  b[72] = number & 0xFF;
  b[104] = 0x19;
  b[105] = 0x74;
  b[106] = 0xE6;
  return b;
}

class CallerFile : public ::testing::Test {
 protected:
  CallerFile() : clock({2026, 3, 5, 21, 7, 0}), tk(clock), keys(clock), door(tk) {
    tk.keyboard = &keys;
    tk.call.baud = 0;
    tk.call.userName = "Anna Berg";
    tk.call.alias = "annie";
    tk.call.birthDate = "06-15-08";
    door.homeDir = dir.path() + "/";
    door.config.packetCapBySpeed = {500, 50, 100, 150, 200, 250, 300, 400};
    door.config.conferenceCap = 80;
    door.speedClass = 0;
  }
  std::string Users() const { return dir / "USERS.DAT"; }
  void Store(std::initializer_list<DoorUserBytes> records) {
    std::string all;
    for (const auto& r : records) all += Bytes(r);
    WriteFile(Users(), all);
  }

  TempDir dir;
  HookClock clock;
  Toolkit tk;
  MemoryKeyboard keys;
  DoorContext door;
};

TEST_F(CallerFile, FirstCallerOfAnEmptyFileGetsSerialOneAndRecordZero) {
  keys.Type("\rzA");  // -NEW: Enter; protocol z; archiver A
  LookUpCaller(door);
  ASSERT_TRUE(testing::Exists(Users()));
  ASSERT_EQ(ReadFile(Users()).size(), 3374u);
  DoorUser stored = DecodeDoorUser(RecordOf(Users(), 0));
  EXPECT_EQ(stored.name, "Anna Berg");
  EXPECT_EQ(stored.userSerial, 1);
  EXPECT_EQ(stored.recordNumber, 0);
  const CallerState& c = door.caller;
  EXPECT_EQ(c.user.protocol, 'Z');
  EXPECT_EQ(c.user.archiver, 'A');
  EXPECT_EQ(c.upperName, "ANNA BERG");
  EXPECT_EQ(c.upperAlias, "ANNIE");
  EXPECT_EQ(c.packetLimit, 500);
  EXPECT_EQ(c.conferenceLimit, 80);
  EXPECT_EQ(c.callerAge, 17);

  SaveCaller(door);
  DoorUser saved = DecodeDoorUser(RecordOf(Users(), 0));
  EXPECT_EQ(saved.protocol, 'Z');
  EXPECT_EQ(saved.archiver, 'A');
  EXPECT_EQ(ReadFile(Users()).size(), 3374u);
}

TEST_F(CallerFile, FindsTheRecordWhateverTheLetterCase) {
  DoorUserBytes anna = Stored("ANNA berg", 7, 9);  // a wrong record number is corrected
  anna[68] = 'L';
  anna[85] = 20;  // packetLimitChoice 20
  Store({Stored("Bob", 3, 0), anna, Stored("Carl", 8, 2)});
  keys.Close();  // a found caller is asked nothing
  LookUpCaller(door);
  EXPECT_EQ(door.caller.user.userSerial, 7);
  EXPECT_EQ(door.caller.user.recordNumber, 1);
  EXPECT_EQ(door.caller.user.archiver, 'L');
  EXPECT_EQ(door.caller.packetLimit, 20);
  EXPECT_EQ(ReadFile(Users()).size(), 3 * 3374u);
}

TEST_F(CallerFile, NewRecordTakesNothingFromTheRecordReadBefore) {
  DoorUserBytes deleted = Stored("Old Caller", 41, 0);
  deleted[99] = 1;  // marked as deleted
  for (std::size_t i = 109; i < 354; ++i) deleted[i] = 0xFF;
  Text(deleted, 354, "FILTER");
  Text(deleted, 669, "KEYWORD");
  deleted[1374] = 0x45;
  deleted[64] = 0x77;
  Store({deleted});
  keys.Type(" xz");
  LookUpCaller(door);

  // As written at creation (the choices of protocol and archiver are saved at the end).
  EXPECT_EQ(RecordOf(Users(), 1), EncodeDoorUser(NewDoorUser("Anna Berg", 42, 1, 2026, 3, 5)));
  EXPECT_EQ(RecordOf(Users(), 0), deleted);
}

TEST_F(CallerFile, NewRecordPositionIsChosenUnderTheLock) {
  Store({Stored("Bob", 3, 0)});
  // Another node is creating its caller: it holds the lock, appends its record, lets go.
  int other = open(Users().c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  auto lock = std::make_unique<RecordLock>();
  ASSERT_TRUE(lock->Acquire(other, 0, 0xFFFFFFFFu));
  clock.onFirstSleep = [&] {
    DoorUserBytes r = Stored("Dora", 4, 1);
    ASSERT_EQ(pwrite(other, r.data(), r.size(), 3374), 3374);
    lock.reset();
  };
  keys.Type("\rzz");
  LookUpCaller(door);
  close(other);

  ASSERT_EQ(ReadFile(Users()).size(), 3 * 3374u);
  EXPECT_EQ(DecodeDoorUser(RecordOf(Users(), 1)).name, "Dora");
  DoorUser mine = DecodeDoorUser(RecordOf(Users(), 2));
  EXPECT_EQ(mine.name, "Anna Berg");
  EXPECT_EQ(mine.recordNumber, 2);
  EXPECT_EQ(mine.userSerial, 5);
  EXPECT_EQ(door.caller.user.recordNumber, 2);
}

TEST_F(CallerFile, SaveNeverOverwritesAnotherCallersRecord) {
  Store({Stored("Bob", 3, 0), Stored("Anna Berg", 7, 1)});
  keys.Close();
  LookUpCaller(door);
  door.caller.user.downloadCount = 12;

  // Meanwhile the file was rewritten: Bob's record moved to where Anna's was, Anna's to 0.
  DoorUserBytes bob = Stored("Bob", 3, 1);
  Store({Stored("Anna Berg", 7, 0), bob});
  SaveCaller(door);
  EXPECT_EQ(RecordOf(Users(), 1), bob);
  EXPECT_EQ(DecodeDoorUser(RecordOf(Users(), 0)).downloadCount, 12);
  EXPECT_EQ(DecodeDoorUser(RecordOf(Users(), 0)).recordNumber, 0);

  // Anna's record is gone altogether: it is appended.
  Store({bob});
  SaveCaller(door);
  ASSERT_EQ(ReadFile(Users()).size(), 2 * 3374u);
  EXPECT_EQ(RecordOf(Users(), 0), bob);
  DoorUser appended = DecodeDoorUser(RecordOf(Users(), 1));
  EXPECT_EQ(appended.name, "Anna Berg");
  EXPECT_EQ(appended.recordNumber, 1);
  EXPECT_EQ(appended.downloadCount, 12);
}

TEST_F(CallerFile, SaveAboveRecord65535UsesThePositionFoundAtTheStart) {
  // A file of 65,541 records (the empty ones are holes); the caller's record is the last one.
  constexpr std::uint32_t kAt = 65540;
  Store({Stored("Bob", 3, 0)});
  int fd = open(Users().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  auto put = [&](std::uint32_t n, const DoorUserBytes& r) {
    ASSERT_EQ(pwrite(fd, r.data(), r.size(), off_t{n} * 3374), 3374);
  };
  auto get = [&](std::uint32_t n) {
    DoorUserBytes r{};
    EXPECT_EQ(pread(fd, r.data(), r.size(), off_t{n} * 3374), 3374);
    return r;
  };
  put(kAt, Stored("Anna Berg", 7, static_cast<std::uint16_t>(kAt)));
  keys.Close();
  LookUpCaller(door);
  EXPECT_EQ(door.caller.recordPosition, kAt);
  EXPECT_EQ(door.caller.user.recordNumber, kAt % 65536);  // the field holds 16 bits

  // A search from the start would now stop at a second record of the same name, and the
  // position the 16-bit field names is someone else's: neither is written.
  const DoorUserBytes other = Stored("Carl", 8, 4);
  const DoorUserBytes twin = Stored("Anna Berg", 9, 5);
  put(4, other);
  put(5, twin);
  door.caller.user.downloadCount = 12;
  SaveCaller(door);
  EXPECT_EQ(get(4), other);
  EXPECT_EQ(get(5), twin);
  DoorUser saved = DecodeDoorUser(get(kAt));
  EXPECT_EQ(saved.name, "Anna Berg");
  EXPECT_EQ(saved.downloadCount, 12);
  EXPECT_EQ(saved.recordNumber, kAt % 65536);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), off_t{kAt + 1} * 3374);
  close(fd);
}

TEST_F(CallerFile, NothingIsSavedWhenTheFileCouldNotBeOpenedAtTheStart) {
  door.homeDir = dir / "missing/";
  keys.Close();
  LookUpCaller(door);  // no screens: the call goes on with a fresh record in memory
  EXPECT_FALSE(door.caller.userFileOpened);
  EXPECT_EQ(door.caller.user.name, "Anna Berg");
  EXPECT_EQ(door.caller.packetLimit, 500);

  ASSERT_TRUE(MakeDirectory(dir / "missing"));
  DoorUserBytes bob = Stored("Bob", 3, 0);
  WriteFile(dir / "missing/USERS.DAT", Bytes(bob));
  SaveCaller(door);
  EXPECT_EQ(ReadFile(dir / "missing/USERS.DAT"), Bytes(bob));
}

TEST_F(CallerFile, MissingLayoutMarkerIsRepairedOnTheNextSave) {
  DoorUserBytes anna = Stored("Anna Berg", 7, 0);
  anna[104] = anna[105] = anna[106] = 0;
  anna[108] = 0x5A;
  anna[200] = 0x33;  // other reserved bytes stay
  Store({anna});
  keys.Close();
  LookUpCaller(door);
  SaveCaller(door);
  DoorUserBytes saved = RecordOf(Users(), 0);
  EXPECT_EQ(saved[104], 0x19);
  EXPECT_EQ(saved[105], 0x74);
  EXPECT_EQ(saved[106], 0xE6);
  EXPECT_EQ(saved[108], 0);
  EXPECT_EQ(saved[200], 0x33);
}

TEST_F(CallerFile, NewFilesSwitchedOffByTheSysopLeavesTheCallersOwnChoiceStored) {
  Store({Stored("Anna Berg", 7, 0)});
  keys.Close();
  LookUpCaller(door);
  door.caller.user.scanNewFiles = true;
  // As the start of the call does when the sysop has the new-files scan switched off.
  door.caller.storedScanNewFiles = true;
  door.caller.newFilesSwitchedOff = true;
  door.caller.user.scanNewFiles = false;
  SaveCaller(door);
  EXPECT_TRUE(DecodeDoorUser(RecordOf(Users(), 0)).scanNewFiles);
  EXPECT_FALSE(door.caller.user.scanNewFiles);
}

TEST_F(CallerFile, LocalNameReplacesThePacketIdentifier) {
  DoorUserBytes anna = Stored("Anna Berg", 7, 0);
  Text(anna, 36, "ANNAPKT");
  Store({anna});
  door.config.bbsId = "KIVOBBS";
  keys.Close();
  LookUpCaller(door);
  EXPECT_EQ(door.config.bbsId, "ANNAPKT");
}

TEST_F(CallerFile, AnInvalidLocalNameIsIgnoredAndLogged) {
  tk.log.path = dir / "KIVO.LOG";
  for (std::string bad : {"../../X", "/tmp/AB", ">/tmp/Q", "A B", "A.QWK"}) {
    DoorUserBytes anna = Stored("Anna Berg", 7, 0);
    Text(anna, 36, bad.c_str());
    Store({anna});
    door.config.bbsId = "KIVOBBS";
    keys.Close();
    LookUpCaller(door);
    EXPECT_EQ(door.config.bbsId, "KIVOBBS") << bad;
    EXPECT_EQ(door.caller.user.localName, bad);  // the caller's record keeps it
    EXPECT_NE(ReadFile(dir / "KIVO.LOG").find("<!> Invalid local name \"" + bad + "\" ignored"),
              std::string::npos)
        << bad;
  }
}

}  // namespace
}  // namespace kivo
