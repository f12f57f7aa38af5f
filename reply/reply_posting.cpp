/*
 * Decides where a reply goes and whether it may be posted, shows its row of the upload table,
 * writes the log line and hands the message to PostMessage. RedirectNetmailReply has to come
 * before ReplyPosting, because it changes the conference that ReplyPosting checks and shows.
 * ReplyPosting goes through its refusals in a fixed order and stops at the first; a reply that
 * passes them all is copied into a ReplyMessage and posted.
 */
#include "reply/reply_posting.h"

#include <string>

#include "door/door_context.h"
#include "door/screen_helpers.h"
#include "msgbase/net_address.h"
#include "msgbase/subject_line.h"
#include "reply/message_posting.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

// Leaves the row open: the caller goes on with the subject or ends the row through Refused.
void AreaAndReceiver(DoorContext& door, const AreaRecord& area, const std::string& to) {
  Colour(door, 10);
  PutText(door.tk, PadRight(area.areaName, 23) + "  ");
  Colour(door, 28);
  PutText(door.tk, PadRight(to, 20) + "  ");
}

void Refused(DoorContext& door, std::string_view row) {
  Colour(door, 4);
  PutLine(door.tk, row);
}

// The sender by the area's rules: in a network area as the reader sent it; in a force-handle
// area the caller's alias (the caller's name when there is none); in an area without aliases
// the caller's name; otherwise as sent.
std::string SenderName(DoorContext& door, const AreaRecord& area, int conference,
                       const std::string& from) {
  const CallRecord& call = door.tk.call;
  std::string sender = from;
  // The index is not checked here; ReplyPosting calls this only after its range check.
  if ((door.caller.user.areaSelection[static_cast<std::size_t>(conference)] & areaselect::kKept) ==
      0) {
    if (area.areaAttribute & kAreaForceHandle) {
      sender = call.alias.empty() ? call.userName : call.alias;
    } else if ((area.areaAttribute & kAreaAliases) == 0) {
      sender = call.userName;
    }
  }
  // Applies to whichever name was chosen, so "john q caller" sent to a network area is stored as
  // "John Q Caller".
  ProperCaseName(sender);
  return sender;
}

}  // namespace

void RedirectNetmailReply(DoorContext& door, ReplyHeader& header) {
  const std::string& subject = header.subject;
  const std::size_t colon = subject.find(':');
  const bool byTo = !header.netmailAddress.empty();
  // The colon is counted from 0, so 2 to 6 leaves one to five characters after the "@". "@1:2/3"
  // has it at 2 and qualifies; "@123456:2/3" has it at 7 and does not.
  if (!byTo && (subject.empty() || subject[0] != '@' || colon == std::string::npos || colon < 2 ||
                colon > 6)) {
    return;
  }
  const long c = header.conference;
  // A reader that sends mail in conference 0 sends it to the board's netmail.
  if (byTo && c == 0) {
    header.conference = door.areas.firstNetmailArea;
    return;
  }
  AreaRecord area;
  // The conference stays as it was, so ReplyPosting reports the number the reader sent.
  if (c < 1 || c > door.areas.areaCount || !ReadAreaRecord(door.areas, static_cast<int>(c), area)) {
    return;
  }
  const int w = area.netmailArea;
  // A number outside the board's areas counts as none named. The reply's own area gets no
  // exception for being netmail: if it names no other area, the reply still moves to the first
  // netmail area.
  header.conference = (w >= 1 && w <= door.areas.areaCount) ? w : door.areas.firstNetmailArea;
}

bool ReplyPosting(DoorContext& door, const ReplyHeader& header, bool duplicate, TextBuffer& text,
                  std::size_t blockCount, PostingBases* bases) {
  Toolkit& tk = door.tk;
  const long c = header.conference;
  const int areas = door.areas.areaCount;
  // Compared as long, before the number is narrowed to int for the area file.
  const bool inRange = c >= 1 && c <= areas;
  Colour(door, 9);
  PutText(tk, ConferenceText(c) + "  ");
  if (!inRange) {
    Refused(door, "Invalid area");
    LogLine(tk, 'E',
            "Post denied! Out of range area #" + std::to_string(c) + "/" + std::to_string(areas));
    return false;
  }
  const int conference = static_cast<int>(c);
  AreaRecord area;
  ReadAreaRecord(door.areas, conference, area);
  // Comes after the range check, so a duplicate for area 0 is shown as an invalid area. A
  // duplicate gets a row but no log line.
  if (duplicate) {
    AreaAndReceiver(door, area, header.to);
    Refused(door, "Duplicate");
    return false;
  }
  const bool netmail = area.areaType == kAreaNetmail;
  NetAddress destination;
  // Without an address from the To field, the whole subject has to be the address.
  const std::string& address =
      header.netmailAddress.empty() ? header.subject : header.netmailAddress;
  if (netmail && !ParseNetmailAddress(address, destination)) {
    AreaAndReceiver(door, area, header.to);
    Refused(door, "Bad netmail address");
    LogLine(tk, 'E', "Post denied! Bad netmail address " + address);
    return false;
  }
  if (!CanWriteArea(door, area)) {
    // An area without a name is an unused slot, so the row calls it invalid instead of speaking of
    // access rights.
    if (area.areaName.empty()) {
      Refused(door, "Invalid area");
      LogLine(tk, 'E', "Post denied! Invalid area #" + std::to_string(conference));
    } else {
      Refused(door, "Write access denied");
      LogLine(tk, 'E', "Post denied! Restricted area #" + std::to_string(conference));
    }
    return false;
  }

  ReplyMessage reply;
  reply.area = conference;
  reply.receiver = header.to;
  reply.sender = SenderName(door, area, conference, header.from);
  reply.subject = header.subject;
  reply.netmailAddress = header.netmailAddress;
  reply.time = header.time;
  reply.date = header.date;
  reply.replyTo = static_cast<std::uint16_t>(header.reference);
  reply.blockCount = blockCount;
  reply.attributes = ComputeReplyAttributes(area, door.config.netmailKillSent, header.status);
  reply.extendedFields = header.extendedFields;

  // Used for the row only; reply.subject keeps the header's value. For netmail that value may be
  // the address, so the subject is looked up in the text.
  std::string shown = header.subject;
  if (netmail) {
    SubjLineSubject(text, shown);
    shown.insert(0, tk.call.graphics == GraphicsMode::Ascii ? "n)" : "\xFC ");
  }
  AreaAndReceiver(door, area, header.to);
  PutText(tk, PadRight(shown, 23) + " ");
  if (IsPrivateReply(area, header.status)) {
    Colour(door, 30);
    PutLine(tk, tk.call.graphics == GraphicsMode::Ascii ? "p" : "\x9E");
  } else {
    PutBlankLines(tk, 1);
  }

  // The row is already complete at this point, so a failure message appears on the line below it.
  if (!PostMessage(door, text, area, reply, bases)) {
    Refused(door, " <!> Message base error, please inform the Sysop.");
    LogLine(tk, 'C', "<!> Could not post message");
    return false;
  }
  LogLine(tk, 'R', "Posted in " + ConferenceText(conference) + " - " + area.areaName);
  // Set after a successful post only, so refused replies do not mark the call as having entered
  // mail.
  if (area.areaType == kAreaEchomail) tk.call.echomailEntered = true;
  if (netmail) tk.call.netmailEntered = true;
  return true;
}

}  // namespace kivo
