// The state one download's message scan works on: the caller's rules, the counters, the
// personal messages packed, the areas that got messages, the packet being written and the one
// message buffer of the area scan. The JAM and Hudson scans take it by reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "msgbase/text_buffer.h"
#include "packet/headers_dat.h"
#include "packet/packed_area_map.h"
#include "packet/qwk_message_file.h"
#include "packet/qwke_files.h"
#include "packet/received_list.h"
#include "packet/scan_counters.h"
#include "packet/selection.h"

namespace kivo {

// A message text of an area scan is held from position 0 and limited to this; behind it the
// buffer leaves room for the QWK end marker and padding.
inline constexpr std::size_t kMessageTextLimit = kMaxTextLength;
// A Hudson message is read with at most this many text blocks.
inline constexpr std::uint32_t kHudsonBlockLimit = 150;

struct PackingScan {
  PackingScan(PacketOutput& output, const ScanCaller& scanCaller)
      : caller(scanCaller), writer{output, true, 2} {}

  ScanCaller caller;
  ScanCounters counters;
  ReceivedList received;
  PackedAreaMap packedAreas;
  PacketWriter writer;
  // The area scan's MessageBuffer, reserved by the download flow for one area scan.
  TextBuffer* messageBuffer = nullptr;
  // Called once per examined message (the spinner) and after each packed message (the status
  // line).
  std::function<void()> spin;
  std::function<void()> packed;
  // HEADERS.DAT, for a caller with QWKE packets; none otherwise.
  HeadersDat* headers = nullptr;

  const DoorUser& user() const { return *caller.user; }
};

// Writes a message the area scan took to the packet as the next message of conference area and
// marks the area as packed. qwk comes with the fields of the message base's own header (status,
// number, date, time, reference); the names and the subject are those the scan selected on.
// For a caller with QWKE packets the fields too long for the header lead the text in full.
inline void PackScannedMessage(PackingScan& scan, int area, QwkMessageHeader& qwk,
                               std::string_view receiver, std::string_view sender,
                               std::string_view subject, bool personal, const std::uint8_t* text,
                               std::size_t length) {
  scan.packedAreas.Set(static_cast<std::size_t>(area));
  qwk.receiver = receiver;
  qwk.sender = sender;
  qwk.subject = subject;
  qwk.conference = static_cast<std::uint16_t>(area);
  qwk.logical = scan.counters.total.packed;
  if (scan.user().qwkePackets) {
    std::string lines = QwkeKludgeLines(receiver, sender, subject);
    if (!lines.empty()) {
      lines.append(reinterpret_cast<const char*>(text), length);
      WriteQwkMessage(scan.writer, qwk, personal,
                      reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
      return;
    }
  }
  WriteQwkMessage(scan.writer, qwk, personal, text, length);
}

// The HEADERS.DAT section of the message about to be packed as the next message of conference
// area (its header block goes at the packet position), when the packet has HEADERS.DAT.
inline void AddHeadersSection(PackingScan& scan, int area, HeadersDatMessage& message) {
  if (!scan.headers) return;
  message.headerOffset = (std::uint64_t{scan.writer.packetPosition} - 1) * kQwkBlockSize;
  message.conference = static_cast<std::uint16_t>(area);
  scan.headers->Add(message);
}

}  // namespace kivo
