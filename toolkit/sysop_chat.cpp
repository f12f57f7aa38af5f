#include "toolkit/sysop_keys.h"

namespace kivo {

void CarryOutSysopKey(Toolkit&, std::uint8_t) {}

}  // namespace kivo
