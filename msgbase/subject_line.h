// A netmail reply may carry its real subject in a first line of its text, "Subj:" followed by
// the subject (its subject field holds the destination address instead).
#pragma once

#include <cstddef>
#include <string>

#include "msgbase/text_buffer.h"

namespace kivo {

// When the buffer begins with "Subj" in any case, has a ":" among its first 8 bytes and a 0xE3
// line end among its first 30 bytes (after the ":"): subject becomes the text between them
// without leading blanks, and the result is the length of that first line (the offset of its
// 0xE3 plus one). Otherwise subject is unchanged and the result is -1.
int SubjLineSubject(const TextBuffer& buffer, std::string& subject);

}  // namespace kivo
