// jlrfix: gives every JAM last-read record of the current directory whose user identifier is
// not set (0xFFFFFFFF, as other programs leave it) the record's name checksum as identifier, as
// the door writes its own records.
//
//   jlrfix
//
// Every .JLR file (any letter case) is fixed whole records at a time; a partial record at the
// end is left as it is and reported. While it rewrites a .JLR whose base has a .JHR, it holds
// the base's JAM lock (1 byte at offset 0 of the .JHR), so no door or mail processor changes
// the last-read records meanwhile. Exit code 0, or 1 when a file could not be fixed (it could
// not be opened, was read-only, or its base stayed locked).
#pragma once

#include <ostream>
#include <string>

namespace kivo {

struct Toolkit;

// dir: the directory of the bases, ending in a separator; empty for the current directory.
int RunJlrFix(Toolkit& tk, const std::string& dir, std::ostream& out);

}  // namespace kivo
