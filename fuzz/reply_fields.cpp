// The fields of a reply packet without the board: the input's first 128 bytes as the tag block
// and as a reply header (its numbers, subject and netmail address), the rest as the reply's
// text with QWKE kludge lines at its top, each line of the input as a TODOOR.EXT line, and the
// first bytes as a packet's archive signature. Fast, for many executions of the reply parsers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/net_address.h"
#include "msgbase/subject_line.h"
#include "msgbase/text_buffer.h"
#include "reply/control_messages.h"
#include "reply/duplicates.h"
#include "reply/qwke_reply.h"
#include "reply/reply_header.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
  ReplyBlock block;
  block.fill(' ');
  std::memcpy(block.data(), data, std::min(size, block.size()));
  PacketTag(block);
  ReplyHeader header = DecodeReplyHeader(block);
  IsControlMessage(header.to);
  ConferenceText(header.conference);
  NetAddress address;
  ParseNetmailAddress(header.subject, address);

  // The text blocks as the reply loop holds them: whole blocks, the rest of the buffer zero.
  const std::size_t textBytes = size > block.size() ? size - block.size() : 0;
  const std::size_t blocks = std::min((textBytes + kReplyBlockSize - 1) / kReplyBlockSize,
                                      kMaxTextLength / kReplyBlockSize);
  const std::size_t used = blocks * kReplyBlockSize;
  std::vector<std::uint8_t> text(used);
  std::memset(buffer->data(), 0, kTextBufferSize);
  if (used > 0) {
    std::memcpy(text.data(), data + block.size(), std::min(textBytes, used));
    TakeQwkeKludges(text.data(), text.size(), header);
    std::memcpy(buffer->data(), text.data(), text.size());
  }
  std::string subject;
  SubjLineSubject(*buffer, subject);
  ReplySignature(block, true, *buffer, blocks + 1);

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    ParseToDoorLine(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  ArchiveKindOf(data, std::min<std::size_t>(size, 20));
  return 0;
}
