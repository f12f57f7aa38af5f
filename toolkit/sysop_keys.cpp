/*
 * Peeks first, so an ordinary key stays queued and gives true, while an extended key is taken,
 * resets the idle count and is carried out.
 */
#include "toolkit/sysop_keys.h"

#include <optional>

#include "toolkit/console.h"
#include "toolkit/platform/keyboard.h"

namespace kivo {

bool CheckLocalKeys(Toolkit& tk) {
  if (!tk.keyboard) return false;
  std::optional<KeyEvent> key = tk.keyboard->Peek();
  if (!key) return false;
  if (key->ch != 0) return true;  // an ordinary key stays for GetKey
  tk.settings.idleMinutes = 0;
  tk.keyboard->Take();
  CarryOutSysopKey(tk, key->scan);
  return false;
}

}  // namespace kivo
