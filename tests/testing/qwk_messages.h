// QWK message blocks read back in tests: each message's 128-byte header block and its text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kivo::testing {

struct QwkMessage {
  std::string header;
  std::string text;  // the text blocks, the blanks that fill the last one taken off
  // A header field, its trailing blanks taken off.
  std::string Field(std::size_t off, std::size_t size) const;
  int Conference() const;
};

// The messages of the blocks from `at` on, as long as a block is the header of an active
// message; end (when given): the offset after the last of them.
std::vector<QwkMessage> SplitQwkMessages(const std::string& blocks, std::size_t at = 0,
                                         std::size_t* end = nullptr);

}  // namespace kivo::testing
