// kivomaint: the system operator's maintenance of the door's files in its directory, run while
// no node has them open.
//
//   kivomaint IDLE_DAYS
//
// 1. User packing: USERS.DAT loses every record that is marked as deleted or whose last download
//    is IDLE_DAYS or more days old (a caller who never downloaded stays); the others are
//    renumbered from 0.
// 2. Duplicate database packing: MESSAGES.DUP keeps its newest dupLimit signatures (KIVO.CFG).
//
// Every file is opened exclusively, with the shared-file retries, and both files are had and
// checked before either changes: while a door holds USERS.DAT or MESSAGES.DUP, or when USERS.DAT
// holds a record that cannot be the door's, the program says so and changes nothing. Rewritten
// files are swapped in whole (utils/common/file_replace.h), USERS.DAT first.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/text_utils.h"

namespace kivo {

struct Toolkit;

// Exit codes.
// Both jobs done; also when there is nothing to do (no USERS.DAT and no MESSAGES.DUP yet) and
// when a missing file skips its job.
inline constexpr int kMaintenanceDone = 0;
// A failure's message; no file was changed.
inline constexpr int kMaintenanceFailed = 1;
// USERS.DAT was packed, but the packed MESSAGES.DUP could not be put in its place: the old
// MESSAGES.DUP is there unchanged.
inline constexpr int kMaintenanceUsersOnly = 2;

// homeDir ends in a separator; the report goes to out. Returns one of the exit codes above.
int RunMaintenance(Toolkit& tk, const std::string& homeDir, const std::vector<std::string>& args,
                   std::ostream& out);

// The idle-days argument: a plain decimal number from 1 to 5000 (leading blanks allowed);
// nothing for anything else (0, 5001, -5, 65537, a word, a sign, a hexadecimal $1E).
std::optional<std::uint16_t> ParseIdleDays(std::string_view text);

// The DayNumber of a last-download date MM-DD-YY: each two-digit part converted on its own (a
// part that is not a number counts as 0); the year is the latest one ending in YY that is not
// after currentYear.
DayNumber LastDownloadDay(std::string_view date, int currentYear);

// Days between a last download and today, counting months as 31 days; 0 for a date after today
// (a clock set back must not make a caller look idle for thousands of days).
int IdleDaysSince(DayNumber lastDownload, DayNumber today);

}  // namespace kivo
