// The reply message file of a reply packet, BBSID.MSG: 128-byte blocks in the block layout of
// MESSAGES.DAT. Block 1 is the packet tag (the board's packet identifier, then blanks); then each
// reply is one header block followed by (block count - 1) text blocks, lines ended by 0xE3.
//
// The header fields the door reads (ASCII, blank-padded):
//   Offset Size Field
//        0    1 status         "*" and "+" mark a private reply
//        1    7 conference     target area number
//        8    8 date           MM-DD-YY
//       16    5 time           HH:MM
//       21   25 to
//       46   25 from
//       71   25 subject
//      108    8 reference      number of the message replied to
//      116    6 block count    blocks of the reply, header included
// The other bytes (password, active flag, binary conference and logical number, network tag)
// are not read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

inline constexpr std::size_t kReplyBlockSize = 128;
// Text blocks of a reply that fit the reply buffer, and the longest reply posted whole.
inline constexpr std::size_t kMaxReplyTextBlocks = 327;
inline constexpr long kLongestWholeReply = 328;

namespace reply_layout {
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kConference = 1;
inline constexpr std::size_t kConferenceSize = 7;
inline constexpr std::size_t kDate = 8;
inline constexpr std::size_t kDateSize = 8;
inline constexpr std::size_t kTime = 16;
inline constexpr std::size_t kTimeSize = 5;
inline constexpr std::size_t kTo = 21;
inline constexpr std::size_t kFrom = 46;
inline constexpr std::size_t kSubject = 71;
inline constexpr std::size_t kNameSize = 25;
inline constexpr std::size_t kReference = 108;
inline constexpr std::size_t kReferenceSize = 8;
inline constexpr std::size_t kBlockCount = 116;
inline constexpr std::size_t kBlockCountSize = 6;
static_assert(kBlockCount + kBlockCountSize <= kReplyBlockSize);
}  // namespace reply_layout

using ReplyBlock = std::array<std::uint8_t, kReplyBlockSize>;

struct ReplyHeader {
  char status = ' ';
  long conference = 0;
  std::string date;        // trailing blanks removed
  std::string time;        // trailing blanks removed
  std::string to;          // trailing blanks removed
  std::string from;        // trailing blanks removed
  std::string subject;     // trailing blanks removed
  std::string rawSubject;  // the 25 characters as they stand
  long reference = 0;
  long blockCount = 0;
  // Set by whatever takes a receiver, sender or subject from outside this block (the QWKE lines
  // at the top of the text, a HEADERS.DAT section): such values may be longer than the block's
  // 25 characters and are stored up to the board's widths, 35 for names and 72 for the
  // subject, in JAM areas too (whose subfields otherwise keep 39 characters).
  bool extendedFields = false;
  // "@zone:net/node[.point]" when the To field named a netmail address (then to is the name
  // alone); empty: the address of a netmail reply is the first word of its subject.
  std::string netmailAddress;
};

// A number field of a reply header: the field converted as a whole (leading blanks, an optional
// sign, decimal digits or "$" and hexadecimal digits); when that fails at some position, the
// characters before it; no leading digits give 0. "  12   " and "12ABC" give 12.
long ReplyNumber(std::string_view field);

ReplyHeader DecodeReplyHeader(const ReplyBlock& block);

// A conference number right-aligned in 4, as the upload table and the log show it.
std::string ConferenceText(long conference);

// The packet tag of block 1: the text before its first blank; empty when it has none.
std::string PacketTag(const ReplyBlock& block);

// The archive kind of a reply packet by its signature within the first 20 bytes, tried at start
// positions 1 to 12: "A" (ARJ, 0x60 0xEA), "Z" (ZIP, "PK" 3 4) or "L" (LZH, "-l" with "-" four
// bytes on). No match, or no bytes, gives "Z".
char ArchiveKindOf(const std::uint8_t* bytes, std::size_t count);

}  // namespace kivo
