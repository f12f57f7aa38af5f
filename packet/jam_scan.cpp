/*
 * Packs the new messages of one JAM area into a QWK packet. The last-read records give a start
 * number, the index turns it into a first header, and the header scan runs on from there. Each
 * message passes the index and deletion checks, then the limits, the selection, the text read, the
 * filter and the conversion before it is packed. These steps share one message buffer with a
 * running length, and the counters carry over between messages, so their order matters.
 */
#include "packet/jam_scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "msgbase/jam_base.h"
#include "packet/jam_date.h"
#include "packet/qwk_text.h"
#include "packet/read_ahead.h"
#include "packet/scan_text.h"
#include "toolkit/shared_files.h"

namespace kivo {

namespace {

constexpr std::size_t kLastReadRun = 100;
constexpr std::size_t kNameLimit = 80;
constexpr std::size_t kTextWindow = 256 * 1024;
constexpr std::size_t kIndexWindow = 16 * 1024;

// The prefix of a control line made from a subfield; empty for the subfields that are not
// control lines.
std::string_view ControlPrefix(std::uint16_t id, char (&scratch)[24]) {
  switch (id) {
    case jamsub::kOAddress:
    case jamsub::kDAddress:
    case jamsub::kSenderName:
    case jamsub::kReceiverName:
    case jamsub::kSubject:
      return {};
    case jamsub::kMsgId:
      return "\x01MSGID: ";
    case jamsub::kReplyId:
      return "\x01REPLY: ";
    case jamsub::kPid:
      return "\x01PID: ";
    case jamsub::kFtsKludge:
      return "\x01";
    case jamsub::kSeenBy:
      return "\x01SEENBY: ";
    case jamsub::kPath:
      return "\x01PATH: ";
    case jamsub::kFlags:
      // The literal is split because F is a hex digit: written in one piece, the escape would
      // swallow it.
      return "\x01"
             "FLAGS: ";
    case jamsub::kTzUtc:
      return "\x01TZINFO: ";
    default: {
      // The result lives in scratch and holds only until the next call. A 16-bit id has at most
      // five digits, so the prefix is always 11 characters: 3001 gives JID03001 between the
      // control byte and the colon.
      const int n = std::snprintf(scratch, sizeof scratch, "\x01JID%05u: ", unsigned{id});
      return {scratch, static_cast<std::size_t>(n)};
    }
  }
}

// The caller's start point: the highest-read number of the caller's .JLR record.
std::uint32_t FindStart(JamBase& base, std::uint32_t nameCrc) {
  std::array<JamLastRead, kLastReadRun> run;
  std::uint32_t start = 0;
  // A match with highest read 0 does not end the search, so a later run can still supply the
  // number. Within one run the last match wins. A run of fewer than 100 records is the end of the
  // file.
  for (std::uint32_t first = 0;; first += kLastReadRun) {
    const std::int32_t got = base.ReadJamLastReads(first, run.data(), run.size());
    if (got <= 0) break;
    for (std::int32_t i = 0; i < got; ++i) {
      if (run[static_cast<std::size_t>(i)].nameCrc == nameCrc) {
        start = run[static_cast<std::size_t>(i)].highestRead;
      }
    }
    if (start > 0 || got < static_cast<std::int32_t>(kLastReadRun)) break;
  }
  return start;
}

// The index record of message number points to the header at headerOffset.
bool Indexed(ReadAhead& index, std::uint32_t baseNumber, std::uint32_t number,
             std::uint64_t headerOffset) {
  // Without this test the unsigned subtraction below would wrap to a huge record position.
  if (number < baseNumber) return false;
  std::uint8_t bytes[kJamIndexSize];
  if (index.Read(std::uint64_t(number - baseNumber) * kJamIndexSize, bytes, sizeof bytes) !=
      static_cast<std::int64_t>(sizeof bytes)) {
    return false;
  }
  return DecodeJamIndex(bytes).headerOffset == headerOffset;
}

}  // namespace

// Cuts the text at a NUL, then takes at most five characters after the prefix. Any non-digit among
// them or a value above 65535 gives 0, so 12345678 yields 12345 but 70000 yields 0.
std::uint16_t QwkIdSerial(std::string_view control) {
  const std::size_t nul = control.find('\0');
  if (nul != std::string_view::npos) control = control.substr(0, nul);
  if (control.substr(0, 7) != "QWKID: ") return 0;
  const std::string_view digits = control.substr(7, 5);
  if (digits.empty()) return 0;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

void ScanJamArea(Toolkit& tk, PackingScan& scan, PendingJamPointers& pending, int area,
                 std::string_view baseName, std::string_view userName, std::uint8_t selection) {
  const DoorUser& user = scan.user();
  std::vector<std::uint8_t> subfields(kPackSubfieldBuffer);
  JamBase base(baseName, subfields.data(), subfields.size());
  if (!OpenJamBaseMakingLastRead(tk, base)) return;

  std::uint32_t start = FindStart(base, JamNameCrc(userName));
  // A base number of 0 counts as 1, which keeps baseNumber - 1 from wrapping. A start below the
  // base's first number is raised so that the search begins exactly at that first number.
  const std::uint32_t baseNumber = base.baseHeader.baseNumber == 0 ? 1 : base.baseHeader.baseNumber;
  if (start < baseNumber) start = baseNumber - 1;
  // Looks for the first index entry behind the start that has a header, passing over empty ones.
  // The check for the highest number stops n from wrapping to 0 and looping on.
  for (std::uint32_t n = start + 1;; ++n) {
    if (!base.ReadJamIndex(n)) {
      base.CloseJamBase();
      return;
    }
    if (base.index.headerOffset != kJamNoHeader) break;
    if (n == 0xFFFFFFFFu) {
      base.CloseJamBase();
      return;
    }
  }
  if (!base.StartHeaderScan(base.index.headerOffset)) {
    base.CloseJamBase();
    return;
  }

  TextBuffer& tb = *scan.messageBuffer;
  std::uint8_t* buffer = tb.data();
  ReadAhead texts(base.handle(JamBase::kJdt), kTextWindow);
  ReadAhead index(base.handle(JamBase::kJdx), kIndexWindow);
  std::string sender, receiver, subject, origin;
  QwkMessageHeader qwk;
  char scratch[24];
  while (base.NextHeader()) {
    // Subfields that did not arrive whole: the message is passed over.
    if (base.status() == JamStatus::kShortRead) continue;
    const JamMessageHeader& h = base.header;
    // Only a header that its index record points to is a message: a writer stopped before its
    // index record (or a header since rewritten elsewhere) leaves one that is not.
    if (!Indexed(index, baseNumber, h.messageNumber, base.scanHeaderOffset)) continue;
    // Tested before the pointer and the counters, so a deleted message touches neither.
    if (h.attribute & kJamDeleted) continue;
    if (scan.spin) scan.spin();
    // The names are upper-cased for the selection, the filter and the packet header; the
    // HEADERS.DAT section below reads them again as stored.
    UpperCaseInto(base.SubfieldText(jamsub::kSenderName), kNameLimit, sender);
    UpperCaseInto(base.SubfieldText(jamsub::kReceiverName), kNameLimit, receiver);
    subject.assign(base.SubfieldText(jamsub::kSubject).substr(0, kNameLimit));

    std::size_t length = 0;
    if (user.keepKludges) {
      std::size_t position = 1;
      JamSubfieldView view;
      while (position < base.subfieldBytes && base.SubfieldAt(position, base.subfieldBytes, view)) {
        const std::string_view prefix = ControlPrefix(view.id, scratch);
        // The extra 1 is for the line end. A control line that does not fit is dropped whole, and
        // a shorter one after it may still go in.
        if (!prefix.empty() && length + prefix.size() + view.length + 1 <= kMessageTextLimit) {
          std::memcpy(buffer + length, prefix.data(), prefix.size());
          length += prefix.size();
          std::memcpy(buffer + length, view.data, view.length);
          length += view.length;
          buffer[length++] = kQwkLineEnd;
        }
        position += kJamSubfieldHeadSize + view.length;
      }
    }
    const bool netmail = (h.attribute & kJamTypeNet) != 0;
    if (netmail) origin.assign(base.SubfieldText(jamsub::kOAddress));
    // Checked before this message is selected or packed, so the message that fills the limit still
    // moves the pointer. With a limit of 2, messages 1 and 2 move it and message 3 does not.
    if (UnderLimits(scan.caller, scan.counters)) {
      pending[static_cast<std::size_t>(area)] = static_cast<std::int32_t>(h.messageNumber);
    }
    const Selection sel = SelectMessage(scan.caller, scan.counters, receiver, sender, selection,
                                        (h.attribute & kJamPrivate) != 0);
    // A message that only needs the keyword check goes on, because FilterMessage needs its text to
    // decide.
    if (!sel.selected && !sel.keywordCheck) continue;

    const std::uint32_t want = std::min<std::uint32_t>(
        h.textLength, static_cast<std::uint32_t>(kMessageTextLimit - length));
    // A failed read does not drop the message: it is packed with whatever the buffer holds by
    // then.
    const std::int64_t got = want > 0 ? texts.Read(h.textOffset, buffer + length, want) : 0;
    if (got > 0) length += static_cast<std::size_t>(got);
    // The header's subject field carries the sender's address for netmail, so the real subject
    // moves to the first line of the text. It must be inserted before subject is overwritten.
    if (netmail) {
      std::string line = "Subject: " + subject;
      line += static_cast<char>(kQwkLineEnd);
      length = InsertText(tb, 1, length, line);
      subject = "@" + origin;
      if (subject.size() > kNameLimit) subject.resize(kNameLimit);
    }
    if (selection & scanbits::kNetworkFeed) {
      // A serial equal to the caller's own marks a message that came from that caller. It is not
      // sent back, and its count as new is undone; the pointer staged above stays.
      const std::uint16_t id = QwkIdSerial(base.SubfieldText(jamsub::kFtsKludge));
      if (id != 0 && id == user.userSerial) {
        scan.counters.TakeBackNew();
        continue;
      }
    }
    if (!FilterMessage(scan.caller, scan.counters, sender, receiver, subject, sel, selection, tb,
                       length)) {
      continue;
    }
    if (scan.packed) scan.packed();
    // Converts in place and only after the filter, which therefore sees the text as stored.
    length = ConvertToQwkText(buffer, length, user.keepKludges);
    if (IsCaller(scan.caller, receiver)) {
      scan.received.Add(static_cast<std::uint16_t>(area), h.messageNumber);
    }
    const QwkDateTime when = JamDateText(h.dateWritten);
    qwk.status = QwkStatus((h.attribute & kJamPrivate) != 0, (h.attribute & kJamRead) != 0);
    qwk.number = h.messageNumber;
    qwk.date = when.date;
    qwk.time = when.time;
    qwk.reference = h.replyTo;
    // The section is named by the offset of the message's header block, so it is added before the
    // message is packed.
    if (scan.headers) {
      HeadersDatMessage extra;
      extra.sender = base.SubfieldText(jamsub::kSenderName);
      extra.receiver = base.SubfieldText(jamsub::kReceiverName);
      extra.subject = netmail ? std::string_view(subject) : base.SubfieldText(jamsub::kSubject);
      if (netmail) extra.senderNetAddr = origin;
      extra.hasDate = true;
      extra.written = JamDateTime(h.dateWritten);
      extra.ids = JamNetworkIds(base);
      AddHeadersSection(scan, area, extra);
    }
    PackScannedMessage(scan, area, qwk, receiver, sender, subject, sel.personal, buffer, length);
  }
  base.CloseJamBase();
}

}  // namespace kivo
