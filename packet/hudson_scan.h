// The scan of one Hudson board: the board's messages newer than the caller's last-read value,
// read in index order (MSGIDX.BBS in runs of 100 records, the headers of the board's messages,
// the texts of the selected ones only), each one selected, converted and written to the packet.
#pragma once

#include <cstdint>

#include "msgbase/hudson_base.h"
#include "packet/packing_scan.h"

namespace kivo {

// Moves lastRead[board] over every message examined while under the limits. A failed index
// read ends the scan; a header that cannot be read is passed over.
void ScanHudsonArea(PackingScan& scan, HudsonBase& base, HudsonLastRead& lastRead, int board,
                    std::uint8_t selection);

// The point number of a netmail's FMPT control line in a stored text: the digits of the bytes 6
// to 14 after the 0x01, up to the end of that line; 0 when there is none or it is not a number.
std::uint16_t FmptPoint(const TextBuffer& text, std::size_t length);

}  // namespace kivo
