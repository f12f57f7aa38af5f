// MESSAGES.DAT of a QWK mail packet: 128-byte blocks, numbered from 1.
//
//   Block 1                 producer block (title and notice, blank-padded)
//   Blocks 2 ...            per message: one header block, then its text blocks
//   After the last message  the network-area map
//
// Header block (text fields left-justified, blank-padded, cut when longer; numbers decimal):
//
//   OFFSET SIZE  CONTENT
//      0     1   status: ' ' none, '*' private, '-' read/received, '+' both
//      1     7   message number in the base
//      8     8   date MM-DD-YY
//     16     5   time HH:MM
//     21    25   receiver (upper case)
//     46    25   sender (upper case)
//     71    25   subject
//     96    12   password: blanks
//    108     8   reference number (the message replied to, 0 for none)
//    116     6   blocks of this message, header included
//    122     1   0xE1 (active)
//    123     2   conference number, 16-bit little-endian
//    125     2   logical message number, 16-bit little-endian
//    127     1   blank
//
// Text blocks carry the QWK text (lines ended by 0xE3), blank-filled to a whole block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/shared_files.h"

namespace kivo {

struct Toolkit;

inline constexpr std::size_t kQwkBlockSize = 128;
inline constexpr std::uint8_t kQwkActive = 0xE1;

namespace qwkhdr {
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kNumber = 1, kNumberSize = 7;
inline constexpr std::size_t kDate = 8, kDateSize = 8;
inline constexpr std::size_t kTime = 16, kTimeSize = 5;
inline constexpr std::size_t kReceiver = 21, kReceiverSize = 25;
inline constexpr std::size_t kSender = 46, kSenderSize = 25;
inline constexpr std::size_t kSubject = 71, kSubjectSize = 25;
inline constexpr std::size_t kPassword = 96, kPasswordSize = 12;
inline constexpr std::size_t kReference = 108, kReferenceSize = 8;
inline constexpr std::size_t kBlocks = 116, kBlocksSize = 6;
inline constexpr std::size_t kActive = 122;
inline constexpr std::size_t kConference = 123;
inline constexpr std::size_t kLogical = 125;
inline constexpr std::size_t kLast = 127;
}  // namespace qwkhdr

struct QwkMessageHeader {
  char status = ' ';
  std::uint32_t number = 0;
  std::string date;  // MM-DD-YY
  std::string time;  // HH:MM
  std::string receiver;
  std::string sender;
  std::string subject;
  std::uint32_t reference = 0;
  std::uint16_t conference = 0;
  std::uint16_t logical = 0;
};

// The status byte from the private and the read (JAM) or received (Hudson) attribute.
char QwkStatus(bool isPrivate, bool readOrReceived);
// 1 + ceil(textLength / 128).
std::uint32_t QwkBlockCount(std::size_t textLength);
void EncodeQwkHeaderBlock(const QwkMessageHeader& header, std::uint32_t blocks,
                          std::uint8_t out[kQwkBlockSize]);
// Block 1: the title "KIVO 1.6" and the producer notice, blank-padded.
void EncodeProducerBlock(std::uint8_t out[kQwkBlockSize]);

// Where the packet's message blocks and index records go. A write that cannot be completed
// (the disk is full) is reported by the implementation; the writer goes on as if it had worked.
class PacketOutput {
 public:
  virtual ~PacketOutput() = default;
  virtual void WriteMessageBytes(const std::uint8_t* data, std::size_t size) = 0;
  virtual void WriteIndexRecord(std::string_view fileName, const std::uint8_t record[5]) = 0;
};

// The state of the message part of one packet.
struct PacketWriter {
  explicit PacketWriter(PacketOutput& out, bool indexes = true, std::uint32_t position = 2)
      : output(out), createIndexes(indexes), packetPosition(position) {}

  PacketOutput& output;
  bool createIndexes = true;
  // Block at which the next message's header block goes.
  std::uint32_t packetPosition = 2;
  // The index file name of the conference written last.
  std::uint16_t indexConference = 0;
  std::string indexName;
};

// Appends one message (header block and the converted text of length n) and its index records
// (PERSONAL.NDX first when personal, then the conference's), and advances the packet position.
void WriteQwkMessage(PacketWriter& writer, const QwkMessageHeader& header, bool personal,
                     const std::uint8_t* text, std::size_t n);

// The packet's files in the current directory: MESSAGES.DAT written through a large buffer,
// each index file kept open while records for it keep coming (a conference is scanned in one
// go; PERSONAL.NDX stays open for the whole packet). The files hold what the open-write-close of
// every record would leave. The first write that fails calls writeFailed (the door ends the call
// there); later writes are dropped.
class PacketFiles : public PacketOutput {
 public:
  explicit PacketFiles(Toolkit& tk);
  ~PacketFiles() override;

  // Creates MESSAGES.DAT and writes the producer block. False when it cannot be created.
  bool Create(std::string_view path = "MESSAGES.DAT");
  void WriteMessageBytes(const std::uint8_t* data, std::size_t size) override;
  void WriteIndexRecord(std::string_view fileName, const std::uint8_t record[5]) override;
  // Writes what is buffered and closes the index files; MESSAGES.DAT stays open.
  void FlushIndexes();
  // Flushes everything and closes all files; false when any write failed.
  bool Close();
  bool failed() const { return failed_; }
  bool isOpen() const { return messages_.IsOpen(); }

  std::function<void()> writeFailed;

 private:
  struct OpenIndex {
    std::string name;
    SharedFile file;
    std::string pending;
  };
  void Fail();
  void FlushMessages();
  void FlushIndex(OpenIndex& index);
  void CloseIndex(OpenIndex& index);

  Toolkit& tk_;
  SharedFile messages_;
  std::string buffer_;
  OpenIndex personal_;
  OpenIndex conference_;
  bool failed_ = false;
};

}  // namespace kivo
