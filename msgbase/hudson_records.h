// The records of the Hudson message base: six files in the message base directory, shared by
// up to 200 boards. Little-endian; Text[n] is a length byte and n characters. Record n (from 0)
// of MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS describe the same message: its index position.
//
// MSGINFO.BBS, one record of 406 bytes (the whole file is the posting lock):
//   Offset Size Field
//        0    2 lowest message number
//        2    2 highest message number (signed)
//        4    2 total number of messages
//        6  400 active messages per board, board b (1-200) at offset 4 + 2 * b
//
// MSGIDX.BBS, 3 bytes per message:
//        0    2 message number (signed; negative = deleted)
//        2    1 board number 1-200
//
// MSGTOIDX.BBS, 36 bytes per message: Text[35] receiver, "* Received *" once collected.
//
// MSGHDR.BBS, 187 bytes per message:
//   Offset Size Field                 Offset Size Field
//        0    2 message number            22    2 cost
//        2    2 reply-to number           24    1 message attribute
//        4    2 next reply                25    1 net attribute (0x01 kill when sent)
//        6    2 times read                26    1 board number
//        8    2 first text block          27    6 time, Text[5] HH:MM
//       10    2 number of text blocks     33    9 date, Text[8] MM-DD-YY
//       12    2 destination net           42   36 receiver, Text[35]
//       14    2 destination node          78   36 sender, Text[35]
//       16    2 origin net               114   73 subject, Text[72]
//       18    2 origin node
//       20    1 destination zone
//       21    1 origin zone
//
// A message posted into a network area carries right behind its subject's last character three
// more bytes inside the subject field: 0xEF, then the high and low byte of the poster's serial.
// The length byte does not count them; bytes that would fall beyond the field are not stored.
//
// MSGTXT.BBS, 256-byte blocks: a length byte and up to 255 characters; a message's text is its
// blocks' characters in order, every block but the last full, lines ended by 0x0D.
//
// LASTREAD.BBS, 400 bytes per board user at (user record) * 400: 200 16-bit last-read message
// numbers, board b at offset 2 * (b - 1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

inline constexpr std::size_t kMsgInfoSize = 406;
inline constexpr std::size_t kMsgIdxSize = 3;
inline constexpr std::size_t kMsgToIdxSize = 36;
inline constexpr std::size_t kMsgHdrSize = 187;
inline constexpr std::size_t kMsgTxtBlockSize = 256;
inline constexpr std::size_t kMsgTxtBlockChars = 255;
inline constexpr std::size_t kLastReadRecordSize = 400;
inline constexpr int kHudsonBoards = 200;
// The highest message number a Hudson base can take.
inline constexpr int kHudsonMaxNumber = 32000;

namespace msginfo_layout {
inline constexpr std::size_t kLowest = 0;
inline constexpr std::size_t kHighest = 2;
inline constexpr std::size_t kTotal = 4;
inline constexpr std::size_t ActiveOffset(int board) {
  return 4 + 2 * std::size_t(board);
}
static_assert(ActiveOffset(kHudsonBoards) + 2 == kMsgInfoSize);
}  // namespace msginfo_layout

namespace msgidx_layout {
inline constexpr std::size_t kNumber = 0;
inline constexpr std::size_t kBoard = 2;
static_assert(kBoard + 1 == kMsgIdxSize);
}  // namespace msgidx_layout

namespace msghdr_layout {
inline constexpr std::size_t kNumber = 0;
inline constexpr std::size_t kReplyTo = 2;
inline constexpr std::size_t kNextReply = 4;
inline constexpr std::size_t kTimesRead = 6;
inline constexpr std::size_t kFirstBlock = 8;
inline constexpr std::size_t kBlockCount = 10;
inline constexpr std::size_t kDestNet = 12;
inline constexpr std::size_t kDestNode = 14;
inline constexpr std::size_t kOrigNet = 16;
inline constexpr std::size_t kOrigNode = 18;
inline constexpr std::size_t kDestZone = 20;
inline constexpr std::size_t kOrigZone = 21;
inline constexpr std::size_t kCost = 22;
inline constexpr std::size_t kAttribute = 24;
inline constexpr std::size_t kNetAttribute = 25;
inline constexpr std::size_t kBoard = 26;
inline constexpr std::size_t kTime = 27;      // Text[5]
inline constexpr std::size_t kDate = 33;      // Text[8]
inline constexpr std::size_t kReceiver = 42;  // Text[35]
inline constexpr std::size_t kSender = 78;    // Text[35]
inline constexpr std::size_t kSubject = 114;  // Text[72]
inline constexpr std::size_t kSubjectField = 73;
static_assert(kSubject + kSubjectField == kMsgHdrSize);
}  // namespace msghdr_layout

// Message attribute bits (header offset 24).
inline constexpr std::uint8_t kHudsonDeleted = 0x01;
inline constexpr std::uint8_t kHudsonNetPending = 0x02;  // unmoved outgoing netmail
inline constexpr std::uint8_t kHudsonNetmail = 0x04;
inline constexpr std::uint8_t kHudsonPrivate = 0x08;
inline constexpr std::uint8_t kHudsonReceived = 0x10;
inline constexpr std::uint8_t kHudsonEchoPending = 0x20;  // unmoved outgoing echomail
inline constexpr std::uint8_t kHudsonLocal = 0x40;
// Net attribute bit (offset 25).
inline constexpr std::uint8_t kHudsonKillSent = 0x01;

inline constexpr std::uint8_t kNetworkMarkerByte = 0xEF;
inline constexpr std::string_view kReceivedText = "* Received *";

using MsgInfoBytes = std::array<std::uint8_t, kMsgInfoSize>;
using MsgHdrBytes = std::array<std::uint8_t, kMsgHdrSize>;
using MsgToIdxBytes = std::array<std::uint8_t, kMsgToIdxSize>;

struct MsgInfoRecord {
  std::uint16_t lowest = 0;
  std::int16_t highest = 0;
  std::uint16_t total = 0;
  std::array<std::uint16_t, kHudsonBoards + 1> active{};  // [board], entry 0 unused
};

struct MsgIdxRecord {
  std::int16_t number = 0;
  std::uint8_t board = 0;
};

struct MsgHdrRecord {
  std::int16_t number = 0;
  std::uint16_t replyTo = 0;
  std::uint16_t nextReply = 0;
  std::uint16_t timesRead = 0;
  std::uint16_t firstBlock = 0;
  std::uint16_t blockCount = 0;
  std::uint16_t destNet = 0;
  std::uint16_t destNode = 0;
  std::uint16_t origNet = 0;
  std::uint16_t origNode = 0;
  std::uint8_t destZone = 0;
  std::uint8_t origZone = 0;
  std::uint16_t cost = 0;
  std::uint8_t attribute = 0;
  std::uint8_t netAttribute = 0;
  std::uint8_t board = 0;
  std::string time;      // <= 5
  std::string date;      // <= 8
  std::string receiver;  // <= 35
  std::string sender;    // <= 35
  std::string subject;   // <= 72
  // The network marker behind the subject: present when all three bytes lie in the field.
  bool hasNetworkMarker = false;
  std::uint16_t networkSerial = 0;
};

void DecodeMsgInfo(const MsgInfoBytes& bytes, MsgInfoRecord& info);
void EncodeMsgInfo(const MsgInfoRecord& info, MsgInfoBytes& bytes);

inline MsgIdxRecord DecodeMsgIdx(const std::uint8_t* bytes) {
  return {static_cast<std::int16_t>(bytes[0] | bytes[1] << 8), bytes[2]};
}
inline void EncodeMsgIdx(const MsgIdxRecord& idx, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(idx.number);
  bytes[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(idx.number) >> 8);
  bytes[2] = idx.board;
}

// Decodes into an existing record so that a scan reuses its strings' storage.
void DecodeMsgHdr(const MsgHdrBytes& bytes, MsgHdrRecord& header);
void EncodeMsgHdr(const MsgHdrRecord& header, MsgHdrBytes& bytes);

// Text[35] of the receiver; the bytes after the name are zero.
void EncodeMsgToIdx(std::string_view receiver, MsgToIdxBytes& bytes);
std::string DecodeMsgToIdx(const MsgToIdxBytes& bytes);

// The 200 last-read numbers of one board user, entry b for board b (entry 0 unused).
using HudsonLastRead = std::array<std::uint16_t, kHudsonBoards + 1>;
using LastReadBytes = std::array<std::uint8_t, kLastReadRecordSize>;
void DecodeLastRead(const LastReadBytes& bytes, HudsonLastRead& lastRead);
void EncodeLastRead(const HudsonLastRead& lastRead, LastReadBytes& bytes);

}  // namespace kivo
