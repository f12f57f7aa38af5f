#include "door/call.h"

namespace kivo {

void RunCall(DoorContext&) {}

}  // namespace kivo
