// kivoconvert: converts a KIVO.CFG of the older 01.10 layout (2724 bytes,
// utils/common/older_config_record.h) in the door's directory to the current one (3417 bytes).
//
//   kivoconvert
//
// The new record is written to KIVO.NEW and swapped in whole (utils/common/file_replace.h). A
// KIVO.CFG of the current size is left alone ("Configuration is already updated"); one of any
// other size than 2724 or 3417 bytes is refused and left unchanged. Exit code 0 when converted
// or already current, 1 after a failure's message.
#pragma once

#include <ostream>
#include <string>

namespace kivo {

struct Toolkit;

// homeDir ends in a separator; the report goes to out.
int RunConversion(Toolkit& tk, const std::string& homeDir, std::ostream& out);

}  // namespace kivo
