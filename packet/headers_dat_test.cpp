/*
 * Checks the text of single sections, the parsing of zone texts and control lines, and the moment
 * at which sections reach the disk. Most tests only compare strings returned by free functions.
 * The host zone test changes the TZ variable of the whole process and has to put it back, and the
 * file test moves into a temporary directory because HeadersDat opens its file by bare name.
 */
#include "packet/headers_dat.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

TEST(HeadersDatTest, SectionOfANetworkMessage) {
  HeadersDatMessage m;
  m.headerOffset = 0x1a80;
  m.sender = "Sam Sysop";
  m.receiver = "Anna Berg";
  m.subject = "A subject much longer than the twenty-five of the header";
  m.hasDate = true;
  m.written = At(2026, 12, 20, 10, 30, 5);
  m.conference = 12;
  m.ids.msgId = "2:280/1 5f3a2b1c";
  m.ids.replyId = "2:280/2 0000abcd";
  m.ids.pid = "KIVO 1.6";
  m.ids.tid = "Tosser 2.1";
  m.ids.chrs = "CP437 2";
  // Sixty minutes print as +0100. The sender address and the flags are empty, so their lines are
  // left out.
  EXPECT_EQ(HeadersDatSection(m, 60),
            "[1a80]\r\n"
            "Utf8 = false\r\n"
            "Message-ID: 2:280/1 5f3a2b1c\r\n"
            "In-Reply-To: 2:280/2 0000abcd\r\n"
            "WhenWritten: 20261220103005+0100\r\n"
            "Sender: Sam Sysop\r\n"
            "Subject: A subject much longer than the twenty-five of the header\r\n"
            "To: Anna Berg\r\n"
            "X-FTN-MSGID: 2:280/1 5f3a2b1c\r\n"
            "X-FTN-REPLY: 2:280/2 0000abcd\r\n"
            "X-FTN-PID: KIVO 1.6\r\n"
            "X-FTN-TID: Tosser 2.1\r\n"
            "X-FTN-CHRS: CP437 2\r\n"
            "Conference: 12\r\n"
            "\r\n");
}

TEST(HeadersDatTest, LocalMessageAndOddValues) {
  HeadersDatMessage m;
  m.headerOffset = 128;
  m.sender = "Bob";
  m.receiver = "All";
  // A line end in a value would end the line: it becomes a blank.
  m.subject = "Two\rlines\n";
  m.conference = 3;
  m.ids.tzUtc = "-0500";  // no date: no WhenWritten
  // The LF at the end of the subject also turns into a blank and is then trimmed; offset 128
  // prints as hex 80.
  EXPECT_EQ(HeadersDatSection(m, 0),
            "[80]\r\nUtf8 = false\r\nSender: Bob\r\nSubject: Two lines\r\nTo: All\r\n"
            "Conference: 3\r\n\r\n");

  // The message's own zone beats the host's; a long value is cut to 255 characters.
  const std::string longName(300, 'n');
  m.sender = longName;
  m.hasDate = true;
  m.written = At(1999, 1, 2, 3, 4, 5);
  const std::string section = HeadersDatSection(m, 60);
  EXPECT_NE(section.find("WhenWritten: 19990102030405-0500\r\n"), std::string::npos) << section;
  EXPECT_NE(section.find("Sender: " + longName.substr(0, 255) + "\r\n"), std::string::npos);
}

TEST(HeadersDatTest, TzUtcTexts) {
  const struct {
    const char* text;
    bool ok;
    int minutes;
  } cases[] = {
      {"0100", true, 60}, {"+0130", true, 90},  {"-0500", true, -300}, {"0000", true, 0},
      {"100", false, 0},  {"01:00", false, 0},  {"1500", false, 0},    {"0160", false, 0},
      {"", false, 0},     {"+-0100", false, 0},
  };
  // Of the rejected texts, "100" and "01:00" have the wrong length, "1500" has more than 14 hours,
  // "0160" more than 59 minutes, and "+-0100" still has five characters after its one sign is
  // taken off.
  for (const auto& c : cases) {
    int minutes = 999;
    EXPECT_EQ(ParseTzUtc(c.text, minutes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(minutes, c.minutes) << c.text;
    }
  }
  EXPECT_EQ(WhenWrittenText(At(2000, 2, 29, 12, 34, 56), -330), "20000229123456-0530");
}

TEST(HeadersDatTest, ControlLinesOfAStoredText) {
  // The literal is split before CHRS because the C would otherwise be read as another hex digit of
  // the \x01 escape. The TID stands in the middle of a line, so its 0x01 does not start a control
  // line.
  const std::string text =
      "\x01MSGID: 2:280/1 12345678\r\x01REPLY: 2:280/5 abc\r\x01PID: Reader 1\r"
      "\x01TZUTC: 0200\r\x01"
      "CHRS: LATIN-1 2\rBody \x01TID: not a control line\r\x01MSGID: second\r";
  const NetworkIds ids =
      TextNetworkIds(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(ids.msgId, "2:280/1 12345678");  // the first one counts
  EXPECT_EQ(ids.replyId, "2:280/5 abc");
  EXPECT_EQ(ids.pid, "Reader 1");
  EXPECT_EQ(ids.tzUtc, "0200");
  EXPECT_EQ(ids.chrs, "LATIN-1 2");
  EXPECT_EQ(ids.tid, "");
}

TEST(HeadersDatTest, HostZoneFollowsTheTimeOfYear) {
  const char* old = getenv("TZ");
  // Copied because setenv may overwrite or free the string that getenv returned.
  const std::string saved = old ? old : "";
  // A POSIX zone rule: one hour east of UTC, with summer time from the last Sunday of March to the
  // last Sunday of October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(HostUtcOffsetMinutes(At(2026, 1, 15, 12, 0, 0)), 60);
  EXPECT_EQ(HostUtcOffsetMinutes(At(2026, 7, 15, 12, 0, 0)), 120);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(HeadersDatTest, FileIsMadeAtTheFirstSection) {
  testing::TempDir dir;
  testing::ScopedCwd here(dir.path());
  FakeClock clock;
  Toolkit tk(clock);
  bool failed = false;
  {
    HeadersDat none;
    none.Create(tk, [&] { failed = true; });
    EXPECT_TRUE(none.Close());
  }
  EXPECT_FALSE(testing::Exists(dir / "HEADERS.DAT"));

  HeadersDat headers;
  // Add asks for the offset even when a message has no date; a fixed answer keeps the host's zone
  // out of the test.
  headers.utcOffset = [](const LocalTime&) { return 0; };
  headers.Create(tk, [&] { failed = true; });
  HeadersDatMessage m;
  m.sender = "Bob";
  // Each section takes 50 to 53 bytes, so 2000 of them pass the 64 KB mark once: Add writes the
  // first part and Close the rest.
  for (int i = 0; i < 2000; ++i) {
    m.headerOffset = 128u * (1 + 2 * static_cast<unsigned>(i));
    headers.Add(m);
  }
  EXPECT_TRUE(headers.Close());
  EXPECT_FALSE(failed);
  const std::string file = testing::ReadFile(dir / "HEADERS.DAT");
  EXPECT_EQ(file.rfind("[80]\r\nUtf8 = false\r\nSender: Bob\r\nConference: 0\r\n\r\n[180]\r\n", 0),
            0u);
  EXPECT_NE(file.find("\r\n[1f380]\r\n"), std::string::npos);  // the last, 3999 * 128
  std::size_t sections = 0;
  // No value written here contains '[', so each one found starts a section.
  for (std::size_t at = file.find('['); at != std::string::npos; at = file.find('[', at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, 2000u);

  // Sections of a packet given up are not written when it goes (a write that failed there would
  // throw while the door unwinds from another write error).
  std::remove((dir / "HEADERS.DAT").c_str());
  {
    HeadersDat dropped;
    dropped.Create(tk, [&] { failed = true; });
    // One section stays far below 64 KB, so it is still only in the buffer when dropped is
    // destroyed without Close.
    dropped.Add(m);
  }
  EXPECT_FALSE(testing::Exists(dir / "HEADERS.DAT"));
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace kivo
