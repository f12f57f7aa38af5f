// OpenHudsonBase: the start-of-call form with its messages (kept apart so that programs
// without a console can link the rest of the Hudson code).
#include "msgbase/hudson_base.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"

namespace kivo {

void OpenHudsonBase(Toolkit& tk, std::string_view messageBasePath, HudsonBase& base) {
  if (OpenHudsonFiles(tk, messageBasePath, base)) return;
  PutLine(tk, " <!> Could not open the message base, please inform the Sysop.");
  LogLine(tk, 'C', "<!> Could not open the hudson message base");
  PauseSeconds(tk, 3);
  EndCall(tk);
}

}  // namespace kivo
