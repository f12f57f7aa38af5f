/*
 * Builds two QWKE texts as strings and writes no file itself: the long header fields that go
 * before a message's text, and the body of TOREADER.EXT, for which ToReaderExtText gets the
 * letters of each area from ToReaderFlags.
 */
#include "packet/qwke_files.h"

#include "door/door_user.h"
#include "packet/qwk_message_file.h"
#include "packet/qwk_text.h"

namespace kivo {

std::string QwkeKludgeLines(std::string_view receiver, std::string_view sender,
                            std::string_view subject) {
  std::string lines;
  auto add = [&lines](std::string_view name, std::string_view value, std::size_t room) {
    // A value that exactly fills the header field gets no line, as the header holds it whole: a
    // sender of 25 characters is skipped, one of 26 is written.
    if (value.size() <= room) return;
    lines += name;
    lines += value;
    lines += static_cast<char>(kQwkLineEnd);
  };
  add("From: ", sender, qwkhdr::kSenderSize);
  add("To: ", receiver, qwkhdr::kReceiverSize);
  add("Subject: ", subject, qwkhdr::kSubjectSize);
  if (!lines.empty()) lines += static_cast<char>(kQwkLineEnd);
  return lines;
}

std::string ToReaderFlags(const ToReaderArea& area) {
  std::string flags;
  // One letter at most comes from the three kinds, the widest first: a selection of 0x07 gives 'a'
  // alone.
  if (area.selection & areaselect::kAll) {
    flags += 'a';
  } else if (area.selection & areaselect::kPersonal) {
    flags += 'p';
  } else if (area.selection & areaselect::kGeneral) {
    flags += 'g';
  }
  if (area.aliases) flags += 'H';
  if (area.privateOnly) flags += 'P';
  if (area.publicOnly) flags += 'O';
  if (area.readOnly) flags += 'R';
  if (area.echomail) flags += 'E';
  return flags;
}

std::string ToReaderExtText(const std::vector<ToReaderArea>& areas, std::string_view alias) {
  std::string out;
  for (const ToReaderArea& area : areas) {
    out += "AREA " + std::to_string(area.number);
    const std::string flags = ToReaderFlags(area);
    // The space is added with the flags, so an area without flags ends right after its number, as
    // in "AREA 300".
    if (!flags.empty()) out += " " + flags;
    out += "\r\n";
  }
  if (!alias.empty()) {
    out += "ALIAS ";
    out += alias;
    out += "\r\n";
  }
  return out;
}

}  // namespace kivo
