/*
 * Converts the fixed-size records of a Hudson message base between raw bytes and the structs the
 * program works with; it opens no file itself. Each decoder has an encoder that uses the same
 * offsets and text widths, so a layout change must be made on both sides. The caller owns both the
 * byte arrays and the records.
 */
#include "msgbase/hudson_records.h"

#include <algorithm>

#include "toolkit/bytes.h"

namespace kivo {

void DecodeMsgInfo(const MsgInfoBytes& bytes, MsgInfoRecord& info) {
  using namespace msginfo_layout;
  const std::uint8_t* p = bytes.data();
  info.lowest = GetU16(p, kLowest);
  info.highest = GetI16(p, kHighest);
  info.total = GetU16(p, kTotal);
  // Entry 0 has no place in the file; it is cleared because the caller may pass a record that was
  // used before.
  info.active[0] = 0;
  for (int b = 1; b <= kHudsonBoards; ++b) info.active[b] = GetU16(p, ActiveOffset(b));
}

void EncodeMsgInfo(const MsgInfoRecord& info, MsgInfoBytes& bytes) {
  using namespace msginfo_layout;
  std::uint8_t* p = bytes.data();
  PutU16(p, kLowest, info.lowest);
  PutI16(p, kHighest, info.highest);
  PutU16(p, kTotal, info.total);
  for (int b = 1; b <= kHudsonBoards; ++b) PutU16(p, ActiveOffset(b), info.active[b]);
}

void DecodeMsgHdr(const MsgHdrBytes& bytes, MsgHdrRecord& h) {
  using namespace msghdr_layout;
  const std::uint8_t* p = bytes.data();
  h.number = GetI16(p, kNumber);
  h.replyTo = GetU16(p, kReplyTo);
  h.nextReply = GetU16(p, kNextReply);
  h.timesRead = GetU16(p, kTimesRead);
  h.firstBlock = GetU16(p, kFirstBlock);
  h.blockCount = GetU16(p, kBlockCount);
  h.destNet = GetU16(p, kDestNet);
  h.destNode = GetU16(p, kDestNode);
  h.origNet = GetU16(p, kOrigNet);
  h.origNode = GetU16(p, kOrigNode);
  h.destZone = GetU8(p, kDestZone);
  h.origZone = GetU8(p, kOrigZone);
  h.cost = GetU16(p, kCost);
  h.attribute = GetU8(p, kAttribute);
  h.netAttribute = GetU8(p, kNetAttribute);
  h.board = GetU8(p, kBoard);
  std::size_t len;
  // A length byte may claim more than the field holds, so it is cut to the field width: 200 in the
  // time field reads as 5 characters and does not run into the date.
  len = std::min<std::size_t>(p[kTime], 5);
  h.time.assign(reinterpret_cast<const char*>(p + kTime + 1), len);
  len = std::min<std::size_t>(p[kDate], 8);
  h.date.assign(reinterpret_cast<const char*>(p + kDate + 1), len);
  len = std::min<std::size_t>(p[kReceiver], 35);
  h.receiver.assign(reinterpret_cast<const char*>(p + kReceiver + 1), len);
  len = std::min<std::size_t>(p[kSender], 35);
  h.sender.assign(reinterpret_cast<const char*>(p + kSender + 1), len);
  len = std::min<std::size_t>(p[kSubject], 72);
  h.subject.assign(reinterpret_cast<const char*>(p + kSubject + 1), len);
  // Marker bytes at field positions len + 1 to len + 3.
  h.hasNetworkMarker = len + 3 < kSubjectField && p[kSubject + len + 1] == kNetworkMarkerByte;
  // The serial is stored high byte first, unlike the little-endian fields. With a 5-character
  // subject the marker byte is at 120 and the serial at 121 and 122.
  h.networkSerial =
      h.hasNetworkMarker
          ? static_cast<std::uint16_t>(p[kSubject + len + 2] << 8 | p[kSubject + len + 3])
          : 0;
}

void EncodeMsgHdr(const MsgHdrRecord& h, MsgHdrBytes& bytes) {
  using namespace msghdr_layout;
  std::uint8_t* p = bytes.data();
  PutI16(p, kNumber, h.number);
  PutU16(p, kReplyTo, h.replyTo);
  PutU16(p, kNextReply, h.nextReply);
  PutU16(p, kTimesRead, h.timesRead);
  PutU16(p, kFirstBlock, h.firstBlock);
  PutU16(p, kBlockCount, h.blockCount);
  PutU16(p, kDestNet, h.destNet);
  PutU16(p, kDestNode, h.destNode);
  PutU16(p, kOrigNet, h.origNet);
  PutU16(p, kOrigNode, h.origNode);
  PutU8(p, kDestZone, h.destZone);
  PutU8(p, kOrigZone, h.origZone);
  PutU16(p, kCost, h.cost);
  PutU8(p, kAttribute, h.attribute);
  PutU8(p, kNetAttribute, h.netAttribute);
  PutU8(p, kBoard, h.board);
  PutText(p, kTime, 5, h.time);
  PutText(p, kDate, 8, h.date);
  PutText(p, kReceiver, 35, h.receiver);
  PutText(p, kSender, 35, h.sender);
  PutText(p, kSubject, 72, h.subject);
  if (h.hasNetworkMarker) {
    // Must follow the PutText of the subject, whose length byte gives the marker's place. The loop
    // stops at the record's end: behind a 71-character subject only the first marker byte fits, at
    // 186, and DecodeMsgHdr then reports no marker.
    std::size_t at = kSubject + 1 + p[kSubject];
    const std::uint8_t marker[3] = {kNetworkMarkerByte,
                                    static_cast<std::uint8_t>(h.networkSerial >> 8),
                                    static_cast<std::uint8_t>(h.networkSerial)};
    for (std::size_t i = 0; i < 3 && at + i < kMsgHdrSize; ++i) p[at + i] = marker[i];
  }
}

void EncodeMsgToIdx(std::string_view receiver, MsgToIdxBytes& bytes) {
  PutText(bytes.data(), 0, 35, receiver);
}

std::string DecodeMsgToIdx(const MsgToIdxBytes& bytes) {
  return GetText(bytes.data(), 0, 35);
}

void DecodeLastRead(const LastReadBytes& bytes, HudsonLastRead& lastRead) {
  lastRead[0] = 0;
  // The file has no slot for board 0, so board 1 is at offset 0 and board 200 at 398.
  for (int b = 1; b <= kHudsonBoards; ++b) lastRead[b] = GetU16(bytes.data(), 2 * (b - 1));
}

void EncodeLastRead(const HudsonLastRead& lastRead, LastReadBytes& bytes) {
  for (int b = 1; b <= kHudsonBoards; ++b) PutU16(bytes.data(), 2 * (b - 1), lastRead[b]);
}

}  // namespace kivo
