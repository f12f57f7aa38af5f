// The packing of a whole board, as the download does it before the archiver: the scan of every
// area for a caller who takes every message (no limits), MESSAGES.DAT, the indexes and the
// control files, without the screen.
#pragma once

#include <string>

namespace kivo::bench {

// Packs every message of the board whose MESSAGES.RA is in areaDir and whose Hudson base is in
// hudsonDir (both ending in a separator) into workDir, which is made afresh as the door's own
// directory and made current. The caller is the bench caller. 0 when
// done, 1 when the board does not open.
int PackAllMessages(const std::string& areaDir, const std::string& hudsonDir,
                    const std::string& workDir);

}  // namespace kivo::bench
