/*
 * Turns the fixed-width text of a reply's header block into a ReplyHeader, and reads the packet
 * tag and the archive signature. DecodeReplyHeader cuts the block into views with Field, then
 * copies them into strings or converts them with ReplyNumber. Bad input raises no error but falls
 * back to 0, an empty tag or 'Z'.
 */
#include "reply/reply_header.h"

#include <algorithm>

#include "msgbase/net_address.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

std::string_view Field(const ReplyBlock& block, std::size_t offset, std::size_t size) {
  return {reinterpret_cast<const char*>(block.data()) + offset, size};
}

}  // namespace

long ReplyNumber(std::string_view field) {
  // Tries the whole field first, then ever shorter beginnings: "$1G    " fails at lengths 7 to 3
  // and converts as "$1", giving 1.
  for (std::size_t n = field.size(); n > 0; --n) {
    long value = 0;
    if (ParseWholeNumber(field.substr(0, n), value)) return value;
  }
  return 0;
}

ReplyHeader DecodeReplyHeader(const ReplyBlock& block) {
  using namespace reply_layout;
  ReplyHeader h;
  h.status = static_cast<char>(block[kStatus]);
  h.conference = ReplyNumber(Field(block, kConference, kConferenceSize));
  h.date = std::string(TrimTrailingBlanks(Field(block, kDate, kDateSize)));
  h.time = std::string(TrimTrailingBlanks(Field(block, kTime, kTimeSize)));
  h.to = std::string(TrimTrailingBlanks(Field(block, kTo, kNameSize)));
  h.from = std::string(TrimTrailingBlanks(Field(block, kFrom, kNameSize)));
  h.rawSubject = std::string(Field(block, kSubject, kNameSize));
  h.subject = std::string(TrimTrailingBlanks(h.rawSubject));
  h.reference = ReplyNumber(Field(block, kReference, kReferenceSize));
  h.blockCount = ReplyNumber(Field(block, kBlockCount, kBlockCountSize));
  return h;
}

std::string ConferenceText(long conference) {
  std::string text = std::to_string(conference);
  // The test keeps the unsigned subtraction from wrapping when the number has five or more
  // characters; such a number is returned whole.
  if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
  return text;
}

std::string PacketTag(const ReplyBlock& block) {
  const std::string_view all = Field(block, 0, kReplyBlockSize);
  const std::size_t blank = all.find(' ');
  return blank == std::string_view::npos ? std::string() : std::string(all.substr(0, blank));
}

char ArchiveKindOf(const std::uint8_t* bytes, std::size_t count) {
  count = std::min<std::size_t>(count, 20);
  // Past the end this gives -1, which equals no byte value, so a cut signature cannot match.
  auto at = [&](std::size_t i) { return i < count ? bytes[i] : -1; };
  for (std::size_t p = 0; p < 12; ++p) {
    if (at(p) == 0x60 && at(p + 1) == 0xEA) return 'A';
    if (at(p) == 'P' && at(p + 1) == 'K' && at(p + 2) == 0x03 && at(p + 3) == 0x04) return 'Z';
    if (at(p) == '-' && at(p + 1) == 'l' && at(p + 4) == '-') return 'L';
  }
  return 'Z';
}

}  // namespace kivo
