// The checks and bookkeeping around posting one reply of an uploaded packet: redirecting
// netmail-addressed replies to a netmail area, the target area and the caller's write access,
// the netmail address, the sender's name by the area's alias rules, the attributes, the posting
// itself, the reply's row of the upload table and its log line.
#pragma once

#include "door/door_user.h"
#include "msgbase/area_record.h"
#include "msgbase/text_buffer.h"
#include "reply/reply_header.h"

namespace kivo {

struct DoorContext;
class PostingBases;

// A reply in area c whose subject begins with "@" and has its first ":" at position 3 to 7
// goes to area c's netmail area, or to the board's first netmail area when c names none (0
// when there is none, which makes the reply out of range). So does a reply whose To field named
// a netmail address; in conference 0 it goes to the board's first netmail area.
void RedirectNetmailReply(DoorContext& door, ReplyHeader& header);

// Decides, shows and posts one reply (the receiver already in proper case) whose text is
// blockCount text blocks of the buffer. True when it was posted (inserted), false when refused.
// bases: the JAM bases the reply loop keeps open (none: the base is opened for this reply).
bool ReplyPosting(DoorContext& door, const ReplyHeader& header, bool duplicate, TextBuffer& text,
                  std::size_t blockCount, PostingBases* bases = nullptr);

}  // namespace kivo
