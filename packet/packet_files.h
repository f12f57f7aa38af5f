// The packet's files around the message scan, in the call's work directory (current during a
// download): MESSAGES.DAT created with its producer block before the scan; after it the
// network-area map that closes MESSAGES.DAT, DOOR.ID, CONTROL.DAT and the extra files (NEWS,
// WELCOME, GOODBYE, BLT1-n).
#pragma once

#include <cstdint>

#include "packet/packed_area_map.h"
#include "packet/qwk_message_file.h"

namespace kivo {

struct DoorContext;

// " <!> Fatal write error, please inform the Sysop." to the caller, "<!> Fatal write error;
// disk full?" to the log, a 3-second pause, and the call ends through the end procedure (the
// caller's record is saved, the work directory removed; no pointer has been committed).
[[noreturn]] void FatalWriteError(DoorContext& door);

// Creates MESSAGES.DAT with its first block and clears the map of packed areas. A file that
// cannot be created ends the call (FatalWriteError). A write that fails later, also in
// WritePacketControlFiles, ends it the same way.
void CreateMessageFile(DoorContext& door, PacketFiles& files, PackedAreaMap& packedAreas);

// Appends the network-area map and closes MESSAGES.DAT, writes DOOR.ID (left out when it
// cannot be created), CONTROL.DAT (the call ends when it cannot be created) and the extra files
// whose sources exist.
void WritePacketControlFiles(DoorContext& door, PacketFiles& files,
                             const PackedAreaMap& packedAreas, std::uint32_t packedTotal);

}  // namespace kivo
