#include "toolkit/init_toolkit.h"

#include "toolkit/console.h"
#include "toolkit/text_utils.h"
#include "toolkit/toolkit.h"

namespace kivo {

void InitToolkit(Toolkit& tk) {
  tk.call = CallRecord{};
  tk.settings = DoorSettings{};
  tk.settings.lastMinute = static_cast<std::uint16_t>(CurrentMinute(tk.clock));
  // Record and block files are always opened deny-none by the file layer; the local screen
  // always exists in memory.
  DetectMultitasker(tk);
}

}  // namespace kivo
