/*
 * Recognises a "Subj" first line in a message text and extracts its subject, looking only at fixed
 * windows of 8 and 30 bytes, so no text length is needed.
 */
#include "msgbase/subject_line.h"

namespace kivo {

int SubjLineSubject(const TextBuffer& buffer, std::string& subject) {
  static constexpr char kSubj[] = "SUBJ";
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint8_t c = buffer[i];
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c != static_cast<std::uint8_t>(kSubj[i])) return -1;
  }
  std::size_t colon = 0;
  while (colon < 8 && buffer[colon] != ':') ++colon;
  if (colon == 8) return -1;
  std::size_t end = 0;
  while (end < 30 && buffer[end] != 0xE3) ++end;
  // A colon behind the line end belongs to later text.
  if (end == 30 || end < colon) return -1;
  std::size_t from = colon + 1;
  while (from < end && buffer[from] == ' ') ++from;
  subject.assign(reinterpret_cast<const char*>(buffer.data() + from), end - from);
  return static_cast<int>(end + 1);
}

}  // namespace kivo
