// HEADERS.DAT of a reply packet: the input as the file, indexed for a .MSG file of 64 blocks,
// every section a reply there could have looked up, and its fields taken into code page 437;
// then the input as a reply's text and as a field through the UTF-8 conversion.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reply/headers_dat_reply.h"
#include "reply/utf8_reply.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  MemoryHeadersSource source(input);
  ReplyHeadersDat headers;
  constexpr std::uint64_t kMsgSize = 64 * kReplyBlockSize;
  if (headers.Index(source, kMsgSize).empty()) {
    for (std::uint64_t offset = kReplyBlockSize; offset < kMsgSize; offset += kReplyBlockSize) {
      HeadersFields fields;
      if (!headers.Find(offset, fields)) continue;
      FieldToCp437(fields.subject, fields.utf8);
      FieldToCp437(fields.to, fields.utf8);
      FieldToCp437(fields.sender, fields.utf8);
    }
  }
  std::vector<std::uint8_t> text(data, data + size);
  if (TakesAsUtf8(text.data(), text.size(), true, std::nullopt)) {
    const std::size_t converted = Utf8ToCp437(text.data(), text.size(), true);
    if (converted > size) __builtin_trap();
  }
  FieldToCp437(input.substr(0, 1000), true);
  return 0;
}
