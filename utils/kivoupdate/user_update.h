// kivoupdate: moves the door's files in its directory to this release, once.
//
//   kivoupdate
//
// USERS.DAT of the previous release (2388-byte records, utils/common/previous_user_record.h)
// is converted to the current layout, then formatLevel in KIVO.CFG is raised to 150 so that the
// program refuses a second run ("Configuration already updated."). The files are opened
// exclusively, with the shared-file retries: while a door holds USERS.DAT the program says that
// it must not be in use and changes nothing. USERS.DAT is swapped in whole
// (utils/common/file_replace.h). Exit code 0 when updated or already updated, 1 after a
// failure's message.
#pragma once

#include <ostream>
#include <string>

namespace kivo {

struct Toolkit;

// homeDir ends in a separator; the report goes to out.
int RunUpdate(Toolkit& tk, const std::string& homeDir, std::ostream& out);

}  // namespace kivo
