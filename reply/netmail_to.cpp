#include "reply/netmail_to.h"

#include <string_view>

namespace kivo {

bool TakeNetmailAddress(ReplyHeader& header) {
  const std::string& to = header.to;
  const std::size_t at = to.rfind('@');
  if (at == std::string::npos) return false;
  std::string_view address = std::string_view(to).substr(at + 1);
  while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
  if (address.empty() || address.front() < '0' || address.front() > '9' ||
      address.find(':') == std::string_view::npos) {
    return false;
  }
  std::string_view name = std::string_view(to).substr(0, at);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  if (name.empty()) return false;
  header.netmailAddress = "@" + std::string(address);
  header.to = std::string(name);
  return true;
}

}  // namespace kivo
