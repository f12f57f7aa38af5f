/*
 * Turns messages into 128-byte blocks and sends them, with their index records, to a PacketOutput.
 * WriteQwkMessage encodes the header, passes on the text, and takes the block number for the
 * indexes from packetPosition, which it then moves on. PacketFiles is the output on disk: Create
 * has to come first, because message bytes are dropped while MESSAGES.DAT is not open. Data
 * gathers in memory until a buffer fills or Close runs, and after a failed write nothing more is
 * handed to the files.
 */
#include "packet/qwk_message_file.h"

#include <algorithm>
#include <cstring>

#include "packet/qwk_index.h"
#include "toolkit/bytes.h"

namespace kivo {

namespace {

// Fills the whole field and adds no terminator, so neighbouring fields are untouched: "Hi" in 25
// bytes becomes two letters and 23 blanks.
void PutField(std::uint8_t* out, std::size_t off, std::size_t size, std::string_view text) {
  const std::size_t n = text.size() < size ? text.size() : size;
  std::memcpy(out + off, text.data(), n);
  std::memset(out + off + n, ' ', size - n);
}

// A number left-justified and blank-padded in its field (cut when longer).
void PutNumber(std::uint8_t* out, std::size_t off, std::size_t size, std::uint32_t value) {
  // Ten digits are enough for the largest 32-bit value, 4294967295.
  char digits[10];
  std::size_t k = 0;
  // Digits come out lowest first; testing at the end gives 0 its one digit.
  do {
    digits[k++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Reads the digits backwards: 1234 is held as "4321", so a 7-byte field gets "1234" and three
  // blanks.
  for (std::size_t i = 0; i < size; ++i) {
    out[off + i] = i < k ? static_cast<std::uint8_t>(digits[k - 1 - i]) : ' ';
  }
}

constexpr std::size_t kMessageBufferBytes = 256 * 1024;
constexpr std::size_t kIndexBufferBytes = 4096;

}  // namespace

char QwkStatus(bool isPrivate, bool readOrReceived) {
  if (isPrivate) return readOrReceived ? '+' : '*';
  return readOrReceived ? '-' : ' ';
}

// The 1 is the header block. Length 0 gives 1, 128 gives 2, and 129 gives 1 + 256 / 128 = 3.
std::uint32_t QwkBlockCount(std::size_t textLength) {
  return static_cast<std::uint32_t>(1 + (textLength + kQwkBlockSize - 1) / kQwkBlockSize);
}

// The fields cover all 128 bytes without a gap, so the caller may pass an uninitialised block.
void EncodeQwkHeaderBlock(const QwkMessageHeader& h, std::uint32_t blocks,
                          std::uint8_t out[kQwkBlockSize]) {
  using namespace qwkhdr;
  out[kStatus] = static_cast<std::uint8_t>(h.status);
  PutNumber(out, kNumber, kNumberSize, h.number);
  PutField(out, kDate, kDateSize, h.date);
  PutField(out, kTime, kTimeSize, h.time);
  PutField(out, kReceiver, kReceiverSize, h.receiver);
  PutField(out, kSender, kSenderSize, h.sender);
  PutField(out, kSubject, kSubjectSize, h.subject);
  PutField(out, kPassword, kPasswordSize, "");
  PutNumber(out, kReference, kReferenceSize, h.reference);
  PutNumber(out, kBlocks, kBlocksSize, blocks);
  out[kActive] = kQwkActive;
  PutU16(out, kConference, h.conference);
  PutU16(out, kLogical, h.logical);
  out[kLast] = ' ';
}

void EncodeProducerBlock(std::uint8_t out[kQwkBlockSize]) {
  PutField(out, 0, kQwkBlockSize,
           "KIVO 1.6  Kivomail offline mail packet, produced by the KIVO mail door");
}

void WriteQwkMessage(PacketWriter& writer, const QwkMessageHeader& header, bool personal,
                     const std::uint8_t* text, std::size_t n) {
  const std::uint32_t blocks = QwkBlockCount(n);
  std::uint8_t block[kQwkBlockSize];
  EncodeQwkHeaderBlock(header, blocks, block);
  writer.output.WriteMessageBytes(block, kQwkBlockSize);
  // Full blocks go out straight from the text: of 300 bytes, 256 go here and 44 go into a
  // blank-filled block below. With n = 0 the text pointer is not used.
  const std::size_t whole = n / kQwkBlockSize * kQwkBlockSize;
  if (whole > 0) writer.output.WriteMessageBytes(text, whole);
  // The header's array is used again here, so an output must have copied the bytes before it
  // returns.
  if (whole < n) {
    std::memset(block, ' ', kQwkBlockSize);
    std::memcpy(block, text + whole, n - whole);
    writer.output.WriteMessageBytes(block, kQwkBlockSize);
  }
  if (writer.createIndexes) {
    const auto record = MakeIndexRecord(writer.packetPosition, header.conference);
    if (personal) writer.output.WriteIndexRecord("PERSONAL.NDX", record.data());
    // The empty name marks the first message; indexConference alone cannot, as its starting 0 may
    // be a real conference number.
    if (writer.indexName.empty() || writer.indexConference != header.conference) {
      writer.indexConference = header.conference;
      writer.indexName = IndexFileName(header.conference);
    }
    writer.output.WriteIndexRecord(writer.indexName, record.data());
  }
  // Moved only after the records are made, since they must hold the block of this message's
  // header.
  writer.packetPosition += blocks;
}

// --- PacketFiles --------------------------------------------------------------------------------

PacketFiles::PacketFiles(Toolkit& tk) : tk_(tk) {}

PacketFiles::~PacketFiles() {
  Close();
}

bool PacketFiles::Create(std::string_view path) {
  failed_ = false;
  buffer_.clear();
  buffer_.reserve(kMessageBufferBytes);
  // A file that is not there yet is created without the truncation of mode W: on some file
  // systems a file cut to nothing is written out in full when it is closed (so that it cannot
  // be lost in a crash), which costs the packet a second pass over its data. An existing file
  // is replaced as before.
  const char mode = FileExists(path) ? 'W' : 'X';
  if (!OpenShared(tk_, messages_, path, mode, kQwkBlockSize)) return false;
  std::uint8_t block[kQwkBlockSize];
  EncodeProducerBlock(block);
  WriteMessageBytes(block, kQwkBlockSize);
  return true;
}

// The flag is set before the callback runs, so a failure met later, or from inside the callback,
// is not reported again.
void PacketFiles::Fail() {
  if (failed_) return;
  failed_ = true;
  buffer_.clear();
  if (writeFailed) writeFailed();
}

void PacketFiles::WriteMessageBytes(const std::uint8_t* data, std::size_t size) {
  if (failed_ || !messages_.IsOpen()) return;
  buffer_.append(reinterpret_cast<const char*>(data), size);
  if (buffer_.size() >= kMessageBufferBytes) FlushMessages();
}

void PacketFiles::FlushMessages() {
  if (failed_ || !messages_.IsOpen() || buffer_.empty()) return;
  const std::size_t written = messages_.WriteBytes(buffer_.data(), buffer_.size());
  // A short write counts as a failure, not only one that writes nothing.
  if (written != buffer_.size()) {
    Fail();
    return;
  }
  buffer_.clear();
}

void PacketFiles::FlushIndex(OpenIndex& index) {
  if (index.pending.empty()) return;
  if (!failed_ && index.file.IsOpen()) {
    const std::size_t written = index.file.WriteBytes(index.pending.data(), index.pending.size());
    if (written != index.pending.size()) Fail();
  }
  index.pending.clear();
}

// Clearing the name makes the next record for the same file open it again.
void PacketFiles::CloseIndex(OpenIndex& index) {
  FlushIndex(index);
  if (index.file.IsOpen() && !index.file.Close()) Fail();
  index.name.clear();
}

void PacketFiles::WriteIndexRecord(std::string_view fileName, const std::uint8_t record[5]) {
  if (failed_) return;
  const bool isPersonal = fileName == "PERSONAL.NDX";
  OpenIndex& index = isPersonal ? personal_ : conference_;
  // The name is kept even when opening fails, so the open is not tried again for each record of
  // that conference.
  if (index.name != fileName) {
    CloseIndex(index);
    index.name = std::string(fileName);
    // An index that cannot be opened is passed over; its records are dropped.
    OpenShared(tk_, index.file, fileName, 'X', 5);
  }
  if (!index.file.IsOpen()) return;
  index.pending.append(reinterpret_cast<const char*>(record), 5);
  // Records are 5 bytes, so the 820th reaches the limit (4100 bytes).
  if (index.pending.size() >= kIndexBufferBytes) FlushIndex(index);
}

void PacketFiles::FlushIndexes() {
  CloseIndex(conference_);
  CloseIndex(personal_);
}

// The result also covers failures from earlier writes, not just those met while closing.
bool PacketFiles::Close() {
  FlushIndexes();
  FlushMessages();
  if (messages_.IsOpen() && !messages_.Close()) Fail();
  return !failed_;
}

}  // namespace kivo
