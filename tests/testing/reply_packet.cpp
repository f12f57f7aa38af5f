/*
 * Builds reply messages as strings of whole 128-byte blocks, each header written field by field
 * over blanks.
 */
#include "tests/testing/reply_packet.h"

#include <algorithm>

namespace kivo::testing {
namespace {

constexpr std::size_t kBlock = 128;

void PutField(std::string& block, std::size_t offset, std::size_t size, const std::string& text) {
  // Blanks are added before the cut so that exactly size bytes are replaced and later offsets stay
  // put: "All" in 25 becomes 3 letters and 22 blanks.
  block.replace(offset, size, (text + std::string(size, ' ')).substr(0, size));
}

}  // namespace

std::string ReplyBlocks(const TestReply& r) {
  std::string text = r.text;
  std::replace(text.begin(), text.end(), '\n', '\xE3');
  // Rounds up: 128 bytes need 1 block, 129 need 2, and an empty text none, which leaves a count of
  // 1 for the header alone.
  const std::size_t textBlocks = (text.size() + kBlock - 1) / kBlock;
  text.resize(textBlocks * kBlock, ' ');
  std::string header(kBlock, ' ');
  header[0] = r.status;
  PutField(header, 1, 7,
           r.conferenceField.empty() ? std::to_string(r.conference) : r.conferenceField);
  PutField(header, 8, 8, r.date);
  PutField(header, 16, 5, r.time);
  PutField(header, 21, 25, r.to);
  PutField(header, 46, 25, r.from);
  PutField(header, 71, 25, r.subject);
  PutField(header, 108, 8, std::to_string(r.reference));
  PutField(header, 116, 6,
           r.blockCountField.empty() ? std::to_string(textBlocks + 1) : r.blockCountField);
  return header + text;
}

std::string ReplyMessageFile(const std::string& tag, const std::vector<TestReply>& replies) {
  std::string file = (tag + std::string(kBlock, ' ')).substr(0, kBlock);
  for (const TestReply& r : replies) file += ReplyBlocks(r);
  return file;
}

}  // namespace kivo::testing
