// The scan of one JAM area: from the caller's highest-read message (found in the .JLR file by
// the checksum of the caller's name) the headers are read one after another in file order, the
// texts of the selected messages only, and each packed message is converted and written.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/last_read.h"
#include "packet/packing_scan.h"

namespace kivo {

struct Toolkit;

// Stages the area's pointer in pending[area] over every message examined while under the
// limits. A base that cannot be opened yields nothing; a header that cannot be read whole ends
// the scan.
void ScanJamArea(Toolkit& tk, PackingScan& scan, PendingJamPointers& pending, int area,
                 std::string_view baseName, std::string_view userName, std::uint8_t selection);

// The caller's serial in a "QWKID: " control text (characters 8 to 12), 0 when there is none.
std::uint16_t QwkIdSerial(std::string_view control);

}  // namespace kivo
