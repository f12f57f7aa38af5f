// HEADERS.DAT of a mail packet, written beside MESSAGES.DAT for callers with QWKE packets (the
// one setting for long fields, whatever the reader uses): the readers that ignore TOREADER.EXT
// and the QWKE lines in the text take the full fields from here instead.
//
// A text file, lines ended by CR LF, one section per packed message:
//
//   [80]                                the byte offset of the message's 128-byte header block
//                                       in MESSAGES.DAT, lower-case hex without "0x" (the first
//                                       message, after the producer block, is [80])
//   Utf8 = false                        the texts are code page 437
//   Message-ID: 2:280/1 5f3a2b1c        the MSGID, when the base has one
//   In-Reply-To: 2:280/2 0000abcd       the REPLY, when the base has one
//   WhenWritten: 20261220103000+0100    local date and time written, and its offset from UTC
//   Sender: Sam Sysop                   the full names and subject, as the base holds them
//   SenderNetAddr: 2:280/2              netmail: where it comes from
//   Subject: Welcome to the board
//   To: All
//   X-FTN-MSGID: / X-FTN-REPLY: / X-FTN-PID: / X-FTN-TID: / X-FTN-CHRS: / X-FTN-Flags:
//                                       the network control lines the base holds
//   Conference: 1                       the conference number
//   <empty line>
//
// Values are cut to 255 characters; control characters in them become blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/platform/clock.h"
#include "toolkit/shared_files.h"

namespace kivo {

class JamBase;
struct Toolkit;

inline constexpr std::string_view kHeadersDatName = "HEADERS.DAT";
inline constexpr std::size_t kMostHeadersValue = 255;

// The network control information of a message, as its base holds it; empty when absent.
struct NetworkIds {
  std::string msgId, replyId, pid, tid, chrs, flags;
  std::string tzUtc;  // "+0100", "-0500" or "0100" as written
};

// From a JAM header's subfields (MSGID, REPLY, PID, FLAGS, TZUTC and the "TID: ", "CHRS: ",
// "TZUTC: " kludges).
NetworkIds JamNetworkIds(const JamBase& base);
// From the control lines (0x01 ... ended by CR, LF or 0xE3) of a stored text.
NetworkIds TextNetworkIds(const std::uint8_t* text, std::size_t length);

// The offset from UTC in minutes of a TZUTC text ("0100", "+0100", "-0500"); false when it is
// not one.
bool ParseTzUtc(std::string_view text, int& minutes);

// "YYYYMMDDhhmmss" and the offset as "+hhmm" or "-hhmm".
std::string WhenWrittenText(const LocalTime& when, int utcOffsetMinutes);

// The offset from UTC, in minutes, of the host's local time at that date and time.
int HostUtcOffsetMinutes(const LocalTime& when);

struct HeadersDatMessage {
  std::uint64_t headerOffset = 0;
  std::string_view sender, receiver, subject;
  std::string senderNetAddr;
  bool hasDate = false;
  LocalTime written;
  std::uint16_t conference = 0;
  NetworkIds ids;
};

// One section with its closing empty line. The offset from UTC is the message's TZUTC when it
// has one, else utcOffsetMinutes.
std::string HeadersDatSection(const HeadersDatMessage& message, int utcOffsetMinutes);

// The sections of one packet: kept in memory, or written to HEADERS.DAT in the current
// directory when Create was called (the file is made at the first section, so a packet without
// messages has none).
class HeadersDat {
 public:
  explicit HeadersDat(int thisYear = 2026) : thisYear_(thisYear) {}
  // Writes nothing: a packet given up (or a door that ends on a write error, unwinding past this)
  // needs no more sections, and a failed write here could not be reported.
  ~HeadersDat() = default;
  HeadersDat(const HeadersDat&) = delete;
  HeadersDat& operator=(const HeadersDat&) = delete;

  // From now on the sections go to the file; writeFailed is called at the first write that
  // fails (later ones are dropped).
  void Create(Toolkit& tk, std::function<void()> writeFailed);
  void Add(const HeadersDatMessage& message);
  // Writes what is buffered and closes the file; false when a write failed.
  bool Close();

  // The sections not yet written (all of them when there is no file).
  const std::string& text() const { return buffer_; }
  // A two-digit year of a message date is the latest such year not after this one.
  int thisYear() const { return thisYear_; }
  std::function<int(const LocalTime&)> utcOffset = HostUtcOffsetMinutes;

 private:
  void Flush();
  void Fail();

  int thisYear_;
  Toolkit* tk_ = nullptr;
  std::function<void()> writeFailed_;
  SharedFile file_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace kivo
