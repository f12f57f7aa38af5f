// LoadAreaConfiguration: the start-of-call form with its messages (kept apart so that programs
// without a console can link the rest of the area code).
#include <string>

#include "msgbase/area_config.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"

namespace kivo {

void LoadAreaConfiguration(Toolkit& tk, std::string_view boardDir, AreaConfig& areas) {
  if (!OpenAreaConfiguration(tk, boardDir, areas)) {
    PutLine(tk, " <!> Could not open the message configuration, please inform the Sysop.");
    LogLine(tk, 'C', "<!> Could not open " + std::string(boardDir) + "MESSAGES.RA");
    PauseSeconds(tk, 3);
    EndCall(tk);
  }
  LogLine(tk, 'E', std::to_string(areas.areaCount) + " areas initialized");
}

}  // namespace kivo
