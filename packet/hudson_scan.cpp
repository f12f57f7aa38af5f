#include "packet/hudson_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "msgbase/file_io.h"
#include "msgbase/net_address.h"
#include "packet/qwk_text.h"
#include "packet/read_ahead.h"
#include "packet/scan_text.h"
#include "toolkit/bytes.h"
#include "toolkit/text_utils.h"

namespace kivo {

namespace {

constexpr std::size_t kIndexRun = 100;
constexpr std::uint16_t kForeignNetworkId = 65000;
constexpr std::size_t kTextWindow = 256 * 1024;

// A run of index records with at most this many new messages of the board, whose texts take
// less than an eighth of the read-ahead window, has its texts read message by message: a board
// whose messages lie far apart in MSGTXT.BBS would otherwise have a whole window read for
// each of them, mostly other boards' texts.
constexpr std::size_t kSparseMessages = 8;
constexpr std::size_t kSparseBytes = kTextWindow / 8;

// The characters of blockCount text blocks from block firstBlock, one after another: through
// the read-ahead window, or with a read of their own when direct.
std::size_t ReadText(ReadAhead& texts, Handle file, bool direct, std::vector<std::uint8_t>& blocks,
                     std::uint32_t firstBlock, std::uint32_t blockCount, std::uint8_t* dest,
                     std::size_t capacity) {
  const std::size_t bytes = std::size_t(blockCount) * kMsgTxtBlockSize;
  if (blocks.size() < bytes) blocks.resize(bytes);
  const std::uint64_t offset = std::uint64_t(firstBlock) * kMsgTxtBlockSize;
  const std::int64_t got = direct ? ReadAt(file, offset, blocks.data(), bytes)
                                  : texts.Read(offset, blocks.data(), bytes);
  if (got <= 0) return 0;
  std::size_t length = 0;
  for (std::size_t b = 0; b < static_cast<std::size_t>(got) / kMsgTxtBlockSize && length < capacity;
       ++b) {
    const std::uint8_t* block = blocks.data() + b * kMsgTxtBlockSize;
    const std::size_t n = std::min<std::size_t>({block[0], kMsgTxtBlockChars, capacity - length});
    std::memcpy(dest + length, block + 1, n);
    length += n;
  }
  return length;
}

// The date and time of a Hudson header (MM-DD-YY, HH:MM); false when they do not read as one.
bool HudsonDateTime(std::string_view date, std::string_view time, int thisYear, LocalTime& when) {
  auto two = [](std::string_view text, std::size_t at, int& value) {
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
        text[at + 1] > '9') {
      return false;
    }
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
  };
  int yy = 0;
  if (!two(date, 0, when.month) || !two(date, 3, when.day) || !two(date, 6, yy) ||
      !two(time, 0, when.hour) || !two(time, 3, when.minute)) {
    return false;
  }
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || when.hour > 23 ||
      when.minute > 59) {
    return false;
  }
  when.year = FullYearOf(yy, thisYear);
  when.second = 0;
  return true;
}

}  // namespace

std::uint16_t FmptPoint(const TextBuffer& text, std::size_t length) {
  static constexpr std::string_view kFmpt =
      "\x01"
      "FMPT";
  const int k = FindInText(text, kFmpt, length);
  if (k < 0) return 0;
  std::uint32_t value = 0;
  bool any = false;
  for (std::size_t i = static_cast<std::size_t>(k) + 6;
       i <= static_cast<std::size_t>(k) + 14 && i < length; ++i) {
    const std::uint8_t c = text[i];
    // The stored line ends the control line (0xE3 in converted text).
    if (c == kQwkLineEnd || c == 0x0D || c == 0x0A) break;
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    }
  }
  return any && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

void ScanHudsonArea(PackingScan& scan, HudsonBase& base, HudsonLastRead& lastRead, int board,
                    std::uint8_t selection) {
  const DoorUser& user = scan.user();
  TextBuffer& buffer = *scan.messageBuffer;
  const std::uint32_t total = HudsonIndexCount(base);
  std::array<MsgIdxRecord, kIndexRun> run;
  // The headers of a run of index records from its first to its last new message of the
  // board, read in one piece; the other boards' headers outside that stretch are not read.
  std::vector<std::uint8_t> headers(kIndexRun * kMsgHdrSize);
  std::size_t headersFrom = 0;  // run record of headers[0]
  std::size_t headersRead = 0;  // whole headers in the buffer
  ReadAhead texts(base.handles[kMsgTxtFile], kTextWindow);
  std::vector<std::uint8_t> blocks;
  MsgHdrBytes headerBytes;
  MsgHdrRecord header;
  QwkMessageHeader qwk;
  std::string receiver, sender;
  NetworkIds ids;

  for (std::uint32_t r = 0;; ++r) {
    const std::int32_t got = ReadHudsonIndex(base, r * kIndexRun, run.data(), kIndexRun);
    if (got <= 0) return;
    // The run's new messages of the board, as far as the last-read value at its start tells;
    // the loop below still tests each against the value as it moves.
    std::size_t first = kIndexRun, last = 0, candidates = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      const MsgIdxRecord& idx = run[i];
      if (idx.board != board || idx.number < 0 || idx.number <= static_cast<int>(lastRead[board])) {
        continue;
      }
      first = std::min(first, i);
      last = i;
      ++candidates;
    }
    bool headersLoaded = false;
    bool directTexts = false;
    for (std::int32_t i = 0; i < got; ++i) {
      const std::uint32_t p = r * kIndexRun + static_cast<std::uint32_t>(i);
      const MsgIdxRecord& idx = run[static_cast<std::size_t>(i)];
      if (idx.board != board) continue;
      if (idx.number < 0 || idx.number <= static_cast<int>(lastRead[board])) continue;
      if (p > total) return;
      if (!headersLoaded) {
        headersFrom = first;
        const std::int64_t bytes =
            ReadAt(base.handles[kMsgHdrFile], (std::uint64_t(r) * kIndexRun + first) * kMsgHdrSize,
                   headers.data(), (last - first + 1) * kMsgHdrSize);
        headersRead = bytes > 0 ? static_cast<std::size_t>(bytes) / kMsgHdrSize : 0;
        headersLoaded = true;
        if (candidates <= kSparseMessages) {
          std::size_t wanted = 0;
          for (std::size_t h = 0; h < headersRead; ++h) {
            const MsgIdxRecord& at = run[first + h];
            if (at.board != board) continue;
            const std::uint8_t* bytesAt = headers.data() + h * kMsgHdrSize;
            wanted += std::size_t(std::min<std::uint32_t>(
                          GetU16(bytesAt, msghdr_layout::kBlockCount), kHudsonBlockLimit)) *
                      kMsgTxtBlockSize;
          }
          directTexts = wanted < kSparseBytes;
        }
      }
      // Not there whole (or outside the stretch read).
      if (static_cast<std::size_t>(i) < headersFrom ||
          static_cast<std::size_t>(i) - headersFrom >= headersRead) {
        continue;
      }
      std::memcpy(headerBytes.data(),
                  headers.data() + (static_cast<std::size_t>(i) - headersFrom) * kMsgHdrSize,
                  kMsgHdrSize);
      DecodeMsgHdr(headerBytes, header);
      UpperCaseInto(header.receiver, 35, receiver);
      UpperCaseInto(header.sender, 35, sender);
      if (header.attribute & kHudsonDeleted) continue;
      if (scan.spin) scan.spin();
      if (UnderLimits(scan.caller, scan.counters)) {
        lastRead[board] = static_cast<std::uint16_t>(idx.number);
      }

      std::uint16_t id = 0;
      if (selection & scanbits::kNetworkFeed) {
        id = header.hasNetworkMarker ? header.networkSerial : kForeignNetworkId;
      }
      Selection sel;
      if (id == 0) {
        sel = SelectMessage(scan.caller, scan.counters, receiver, sender, selection,
                            (header.attribute & kHudsonPrivate) != 0);
      } else if (id == user.userSerial) {
        // The caller's own message come back through the network: not even new.
        continue;
      } else {
        // Somebody else's network message: taken whatever the type, but only while the
        // limits allow, so that nothing is packed beyond the point the pointer stops at.
        scan.counters.AddNew();
        sel.selected = UnderLimits(scan.caller, scan.counters);
        sel.personal = IsCaller(scan.caller, receiver);
      }
      if (!sel.selected && !sel.keywordCheck) continue;

      std::size_t length =
          ReadText(texts, base.handles[kMsgTxtFile], directTexts, blocks, header.firstBlock,
                   std::min<std::uint32_t>(header.blockCount, kHudsonBlockLimit), buffer.data(),
                   kMessageTextLimit);
      std::string_view subject = header.subject;
      std::string netmailSubject;
      if (header.attribute & kHudsonNetmail) {
        const std::uint16_t point = FmptPoint(buffer, length);
        std::string line = "Subject: " + header.subject + static_cast<char>(kQwkLineEnd);
        length = InsertText(buffer, 1, length, line);
        netmailSubject =
            "@" + FormatAddress(header.origZone, header.origNet, header.origNode, point);
        netmailSubject.resize(std::min<std::size_t>(netmailSubject.size(), 72));
        subject = netmailSubject;
      }
      // The control lines go with the conversion (unless the caller keeps them).
      if (scan.headers) ids = TextNetworkIds(buffer.data(), length);
      length = ConvertToQwkText(buffer.data(), length, user.keepKludges);
      if (!FilterMessage(scan.caller, scan.counters, sender, receiver, subject, sel, selection,
                         buffer, length)) {
        continue;
      }
      if (scan.packed) scan.packed();
      if (IsCaller(scan.caller, receiver)) {
        scan.received.AddHudson(p, static_cast<std::uint16_t>(idx.number));
      }
      qwk.status = QwkStatus((header.attribute & kHudsonPrivate) != 0,
                             (header.attribute & kHudsonReceived) != 0);
      qwk.number = static_cast<std::uint32_t>(idx.number);
      qwk.date = header.date;
      qwk.time = header.time;
      qwk.reference = header.replyTo;
      if (scan.headers) {
        HeadersDatMessage extra;
        extra.sender = header.sender;
        extra.receiver = header.receiver;
        extra.subject = subject;
        if (header.attribute & kHudsonNetmail) extra.senderNetAddr = netmailSubject.substr(1);
        extra.hasDate =
            HudsonDateTime(header.date, header.time, scan.headers->thisYear(), extra.written);
        extra.ids = std::move(ids);
        AddHeadersSection(scan, board, extra);
      }
      PackScannedMessage(scan, board, qwk, receiver, sender, subject, sel.personal, buffer.data(),
                         length);
    }
    if (got < static_cast<std::int32_t>(kIndexRun)) return;
  }
}

}  // namespace kivo
