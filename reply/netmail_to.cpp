/*
 * Splits a receiver written as Name@address at its last "@", either to move the address into its
 * own field or to shorten the name without harming the address.
 */
#include "reply/netmail_to.h"

#include <string_view>

#include "toolkit/text_utils.h"

namespace kivo {

namespace {

// The position of the "@" of a Name@address, npos when the text is none.
std::size_t AddressAt(std::string_view to) {
  const std::size_t at = to.rfind('@');
  if (at == std::string_view::npos) return at;
  const std::string_view address = TrimBlanks(to.substr(at + 1));
  if (address.empty() || address.front() < '0' || address.front() > '9' ||
      address.find(':') == std::string_view::npos || TrimBlanks(to.substr(0, at)).empty()) {
    return std::string_view::npos;
  }
  return at;
}

}  // namespace

bool TakeNetmailAddress(ReplyHeader& header) {
  const std::string_view to = header.to;
  const std::size_t at = AddressAt(to);
  if (at == std::string_view::npos) return false;
  // The view points into header.to, so the address is copied out before the name overwrites it.
  header.netmailAddress = "@" + std::string(TrimBlanks(to.substr(at + 1)));
  header.to = std::string(TrimBlanks(to.substr(0, at)));
  return true;
}

std::string CutReceiver(std::string_view to, std::size_t room) {
  const std::size_t at = AddressAt(to);
  if (at == std::string_view::npos) return std::string(to.substr(0, room));
  // "John Caller@2:280/1" with room 4 gives "John@2:280/1": the result may be longer than room.
  return std::string(TrimBlanks(to.substr(0, at)).substr(0, room)) + std::string(to.substr(at));
}

}  // namespace kivo
