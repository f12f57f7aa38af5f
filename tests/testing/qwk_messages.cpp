/*
 * Walks a run of 128-byte blocks from header to header, each header's block count giving the
 * length of its text and the place of the next message.
 */
#include "tests/testing/qwk_messages.h"

#include <cstdint>

namespace kivo::testing {

std::string QwkMessage::Field(std::size_t off, std::size_t size) const {
  std::string f = header.substr(off, size);
  while (!f.empty() && f.back() == ' ') f.pop_back();
  return f;
}

int QwkMessage::Conference() const {
  return static_cast<std::uint8_t>(header[123]) | header[124] << 8;
}

std::vector<QwkMessage> SplitQwkMessages(const std::string& blocks, std::size_t at,
                                         std::size_t* end) {
  std::vector<QwkMessage> out;
  while (at + 128 <= blocks.size() && static_cast<std::uint8_t>(blocks[at + 122]) == 0xE1) {
    QwkMessage m;
    m.header = blocks.substr(at, 128);
    // The count includes the header block: 3 means 256 bytes of text and a step of 384.
    const std::size_t count = std::stoul(m.Field(116, 6));
    m.text = blocks.substr(at + 128, (count - 1) * 128);
    while (!m.text.empty() && m.text.back() == ' ') m.text.pop_back();
    out.push_back(m);
    at += count * 128;
  }
  if (end) *end = at;
  return out;
}

}  // namespace kivo::testing
