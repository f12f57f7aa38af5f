#include "packet/hudson_scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "msgbase/net_address.h"
#include "packet/qwk_text.h"
#include "packet/scan_text.h"

namespace kivo {

namespace {

constexpr std::size_t kIndexRun = 100;
constexpr std::uint16_t kForeignNetworkId = 65000;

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
  MsgHdrRecord header;
  QwkMessageHeader qwk;
  std::string receiver, sender;

  for (std::uint32_t r = 0;; ++r) {
    const std::int32_t got = ReadHudsonIndex(base, r * kIndexRun, run.data(), kIndexRun);
    if (got <= 0) return;
    for (std::int32_t i = 0; i < got; ++i) {
      const std::uint32_t p = r * kIndexRun + static_cast<std::uint32_t>(i);
      const MsgIdxRecord& idx = run[static_cast<std::size_t>(i)];
      if (idx.board != board) continue;
      if (idx.number < 0 || idx.number <= static_cast<int>(lastRead[board])) continue;
      if (p > total) return;
      if (!ReadHudsonHeader(base, p, header)) continue;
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

      std::size_t length = ReadHudsonText(
          base, header.firstBlock, std::min<std::uint32_t>(header.blockCount, kHudsonBlockLimit),
          buffer.data(), kMessageTextLimit);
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
      length = ConvertToQwkText(buffer.data(), length, user.keepKludges);
      if (!FilterMessage(scan.caller, scan.counters, sender, receiver, subject, sel, selection,
                         buffer, length)) {
        continue;
      }
      if (scan.packed) scan.packed();
      if (IsCaller(scan.caller, receiver)) {
        scan.received.AddHudson(p, static_cast<std::uint16_t>(idx.number));
      }
      scan.packedAreas.Set(static_cast<std::size_t>(board));

      qwk.status = QwkStatus((header.attribute & kHudsonPrivate) != 0,
                             (header.attribute & kHudsonReceived) != 0);
      qwk.number = static_cast<std::uint32_t>(idx.number);
      qwk.date = header.date;
      qwk.time = header.time;
      qwk.receiver = receiver;
      qwk.sender = sender;
      qwk.subject = subject;
      qwk.reference = header.replyTo;
      qwk.conference = static_cast<std::uint16_t>(board);
      qwk.logical = scan.counters.total.packed;
      WriteQwkMessage(scan.writer, qwk, sel.personal, buffer.data(), length);
    }
    if (got < static_cast<std::int32_t>(kIndexRun)) return;
  }
}

}  // namespace kivo
