// Netmail addressed in the To field, as other QWK systems take it: "Name@zone:net/node[.point]"
// sends the reply to Name at that address, as if the address were the first word of its subject
// (the subject rule stays as well).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "reply/reply_header.h"

namespace kivo {

// When what follows the last "@" of the To field begins with a digit and holds a ":" (a
// network address, well formed or not: the posting checks it), and a name comes before it: the
// To field becomes the name, and netmailAddress "@" and the address. True when it did.
bool TakeNetmailAddress(ReplyHeader& header);

// A full receiver cut to room characters; of a Name@address only the name is cut, so that the
// address stays whole.
std::string CutReceiver(std::string_view to, std::size_t room);

}  // namespace kivo
