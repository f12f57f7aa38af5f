// The download: the caller's whole request for a mail packet. The work directory is emptied,
// every area the caller reads is scanned (shown as a table row by row), the packet files are
// written, new files are listed, the caller confirms, the packet is compressed with the
// caller's archiver and sent with the caller's protocol (or copied for a local caller), and on
// success the new last-read pointers are committed and the personal mail marked received.
// Whenever the caller does not get the packet, the staged pointers are dropped unless the
// caller asks for the messages to be marked read.
#pragma once

#include <string>

#include "packet/received_list.h"
#include "packet/scan_counters.h"

namespace kivo {

struct DoorContext;

void DownloadFlow(DoorContext& door);

// Marks every packed personal message as received: a Hudson one in MSGTOIDX.BBS and its
// header, a JAM one with the read attribute (under the base lock; a base that cannot be opened
// or locked is passed over).
void MarkPersonalReceived(DoorContext& door, const ReceivedList& received);

// The countdown after a download with the logoff flag: S stops it (the caller stays in the
// door), L or its end logs the caller off.
void AutomaticLogoff(DoorContext& door);

// The caller's own logoff: the goodbye screen, the line hung up, the call ended (exit code 0).
[[noreturn]] void Logoff(DoorContext& door);

// The status line text of a download: total new right-aligned in 5, 0xF9, total packed; at
// most 12 characters.
std::string DownloadStatusText(const ScanCounters& counters);

}  // namespace kivo
