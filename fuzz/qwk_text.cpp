// The QWK text conversion: a stored message text (CR line ends, 0x01 control lines) converted to
// QWK text in place, with and without its control lines, and written as a packet message; the
// text helpers that read message texts (the netmail point, the QWKID serial, a "Subj:" line, a
// netmail address) on the same bytes.
#include "packet/qwk_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/scan_caller.h"
#include "msgbase/net_address.h"
#include "msgbase/subject_line.h"
#include "packet/hudson_scan.h"
#include "packet/jam_scan.h"
#include "packet/qwk_message_file.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
  const std::size_t n = std::min(size, kMaxTextLength);
  for (bool keepKludges : {false, true}) {
    // Exactly the room the conversion may use, so that a write beyond it is seen.
    std::vector<std::uint8_t> text(n + kQwkConversionSlack);
    if (n > 0) std::memcpy(text.data(), data, n);
    const std::size_t length = ConvertToQwkText(text.data(), n, keepKludges);
    if (length > n + 1) __builtin_trap();  // the conversion never adds more than the end mark

    fuzz::NullPacket packet;
    PacketWriter writer(packet);
    QwkMessageHeader header;
    header.receiver = "ALL";
    header.sender = "JOHN CALLER";
    header.subject = "Subject";
    header.conference = 3;
    WriteQwkMessage(writer, header, keepKludges, text.data(), length);

    std::memcpy(buffer->data(), text.data(), std::min(length, kTextBufferSize));
    std::string subject;
    SubjLineSubject(*buffer, subject);
  }
  if (n > 0) std::memcpy(buffer->data(), data, n);
  FmptPoint(*buffer, n);
  const std::string_view view(reinterpret_cast<const char*>(data), size);
  QwkIdSerial(view);
  NetAddress address;
  ParseNetmailAddress(view, address);
  long value = 0;
  ParseWholeNumber(view, value);
  return 0;
}
