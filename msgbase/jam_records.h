// The records of a JAM message base: four files named by the base name with the extensions
// .JHR (base header, then message headers with their subfields), .JDT (texts), .JDX (index)
// and .JLR (last-read records). All numbers are unsigned 32-bit little-endian unless noted.
//
// JamBaseHeader, the first 1024 bytes of .JHR:
//   Offset Size Field
//        0    4 signature "JAM" 0x00
//        4    4 creation date
//        8    4 modification counter
//       12    4 number of active messages
//       16    4 password checksum (0xFFFFFFFF = none)
//       20    4 base message number: the number of the first .JDX record (0 read as 1)
//       24 1000 reserved
//
// JamMessageHeader, 76 bytes, followed directly by its subfields:
//   Offset Size Field                       Offset Size Field
//        0    4 signature "JAM" 0x00            40    4 date received
//        4    2 revision (16 bits), 1           44    4 date processed
//        6    2 reserved                        48    4 message number
//        8    4 length of the subfields         52    4 attribute
//       12    4 times read                      56    4 second attribute
//       16    4 MSGID checksum                  60    4 text offset in .JDT
//       20    4 REPLY checksum                  64    4 text length
//       24    4 reply-to number                 68    4 password checksum
//       28    4 first reply                     72    4 cost
//       32    4 next reply
//       36    4 date written, seconds since 1970-01-01 00:00
//
// JamSubfield: 16-bit low identifier, 16-bit high identifier (0), 32-bit data length, data.
// JamIndexRecord (.JDX record i is message base + i), 8 bytes: receiver name checksum, header
// offset in .JHR (0xFFFFFFFF: no message under this number).
// JamLastRead (.JLR), 16 bytes: name checksum, user identifier, last read, highest read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivo {

inline constexpr std::size_t kJamBaseHeaderSize = 1024;
inline constexpr std::size_t kJamMessageHeaderSize = 76;
inline constexpr std::size_t kJamSubfieldHeadSize = 8;
inline constexpr std::size_t kJamIndexSize = 8;
inline constexpr std::size_t kJamLastReadSize = 16;
inline constexpr std::uint16_t kJamRevision = 1;
inline constexpr std::uint32_t kJamNoHeader = 0xFFFFFFFFu;
inline constexpr std::uint32_t kJamNoChecksum = 0xFFFFFFFFu;
inline constexpr std::array<std::uint8_t, 4> kJamSignature = {'J', 'A', 'M', 0};

namespace jam_base_layout {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kDateCreated = 4;
inline constexpr std::size_t kModCounter = 8;
inline constexpr std::size_t kActiveMessages = 12;
inline constexpr std::size_t kPasswordCrc = 16;
inline constexpr std::size_t kBaseNumber = 20;
inline constexpr std::size_t kReserved = 24;
static_assert(kReserved + 1000 == kJamBaseHeaderSize);
}  // namespace jam_base_layout

namespace jam_header_layout {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kRevision = 4;
inline constexpr std::size_t kReserved = 6;
inline constexpr std::size_t kSubfieldLength = 8;
inline constexpr std::size_t kTimesRead = 12;
inline constexpr std::size_t kMsgIdCrc = 16;
inline constexpr std::size_t kReplyCrc = 20;
inline constexpr std::size_t kReplyTo = 24;
inline constexpr std::size_t kFirstReply = 28;
inline constexpr std::size_t kNextReply = 32;
inline constexpr std::size_t kDateWritten = 36;
inline constexpr std::size_t kDateReceived = 40;
inline constexpr std::size_t kDateProcessed = 44;
inline constexpr std::size_t kMessageNumber = 48;
inline constexpr std::size_t kAttribute = 52;
inline constexpr std::size_t kAttribute2 = 56;
inline constexpr std::size_t kTextOffset = 60;
inline constexpr std::size_t kTextLength = 64;
inline constexpr std::size_t kPasswordCrc = 68;
inline constexpr std::size_t kCost = 72;
static_assert(kCost + 4 == kJamMessageHeaderSize);
}  // namespace jam_header_layout

namespace jam_subfield_layout {
inline constexpr std::size_t kLowId = 0;
inline constexpr std::size_t kHighId = 2;
inline constexpr std::size_t kDataLength = 4;
inline constexpr std::size_t kData = 8;
static_assert(kData == kJamSubfieldHeadSize);
}  // namespace jam_subfield_layout

// Attribute bits.
inline constexpr std::uint32_t kJamLocal = 0x00000001;
inline constexpr std::uint32_t kJamPrivate = 0x00000004;
inline constexpr std::uint32_t kJamRead = 0x00000008;
inline constexpr std::uint32_t kJamKillSent = 0x00000020;
inline constexpr std::uint32_t kJamTypeLocal = 0x00800000;
inline constexpr std::uint32_t kJamTypeEcho = 0x01000000;
inline constexpr std::uint32_t kJamTypeNet = 0x02000000;
inline constexpr std::uint32_t kJamDeleted = 0x80000000;

// Subfield low identifiers.
namespace jamsub {
inline constexpr std::uint16_t kOAddress = 0;
inline constexpr std::uint16_t kDAddress = 1;
inline constexpr std::uint16_t kSenderName = 2;
inline constexpr std::uint16_t kReceiverName = 3;
inline constexpr std::uint16_t kMsgId = 4;
inline constexpr std::uint16_t kReplyId = 5;
inline constexpr std::uint16_t kSubject = 6;
inline constexpr std::uint16_t kPid = 7;
inline constexpr std::uint16_t kFtsKludge = 2000;
inline constexpr std::uint16_t kSeenBy = 2001;
inline constexpr std::uint16_t kPath = 2002;
inline constexpr std::uint16_t kFlags = 2003;
inline constexpr std::uint16_t kTzUtc = 2004;
}  // namespace jamsub

struct JamBaseHeader {
  std::array<std::uint8_t, 4> signature{};
  std::uint32_t dateCreated = 0;
  std::uint32_t modCounter = 0;
  std::uint32_t activeMessages = 0;
  std::uint32_t passwordCrc = 0;
  std::uint32_t baseNumber = 0;
  std::array<std::uint8_t, 1000> reserved{};
};

struct JamMessageHeader {
  std::array<std::uint8_t, 4> signature{};
  std::uint16_t revision = 0;
  std::uint16_t reservedWord = 0;
  std::uint32_t subfieldLength = 0;
  std::uint32_t timesRead = 0;
  std::uint32_t msgIdCrc = 0;
  std::uint32_t replyCrc = 0;
  std::uint32_t replyTo = 0;
  std::uint32_t firstReply = 0;
  std::uint32_t nextReply = 0;
  std::uint32_t dateWritten = 0;
  std::uint32_t dateReceived = 0;
  std::uint32_t dateProcessed = 0;
  std::uint32_t messageNumber = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t textOffset = 0;
  std::uint32_t textLength = 0;
  std::uint32_t passwordCrc = 0;
  std::uint32_t cost = 0;
};

struct JamIndexRecord {
  std::uint32_t receiverCrc = 0;
  std::uint32_t headerOffset = kJamNoHeader;
};

struct JamLastRead {
  std::uint32_t nameCrc = 0;
  std::uint32_t userId = 0;
  std::uint32_t lastRead = 0;
  std::uint32_t highestRead = 0;
};

void DecodeJamBaseHeader(const std::uint8_t* bytes, JamBaseHeader& header);  // 1024 bytes
void EncodeJamBaseHeader(const JamBaseHeader& header, std::uint8_t* bytes);
void DecodeJamMessageHeader(const std::uint8_t* bytes, JamMessageHeader& header);  // 76 bytes
void EncodeJamMessageHeader(const JamMessageHeader& header, std::uint8_t* bytes);
JamIndexRecord DecodeJamIndex(const std::uint8_t* bytes);  // 8 bytes
void EncodeJamIndex(const JamIndexRecord& index, std::uint8_t* bytes);
JamLastRead DecodeJamLastRead(const std::uint8_t* bytes);  // 16 bytes
void EncodeJamLastRead(const JamLastRead& record, std::uint8_t* bytes);

}  // namespace kivo
