// MultiMail, the offline reader (program `mm`), run unattended under tmux as a caller would run
// it at home: it opens a QWK packet, answers one message, writes a new message in another area
// and saves the reply packet. Its home is a directory of its own, with a .mmailrc and an editor
// that writes a prepared text into the letter it is handed.
//
// What the reader (version 0.52) writes, all of which the upload must take:
// - the archive is a ZIP named <bbsid>.rep in lower case, holding <BBSID>.MSG in upper case
//   and nothing else;
// - the first block is the BBS id, padded with blanks;
// - in a header: the status byte ' ' (public); the conference (offset 1) left-justified after
//   one blank (" 2     "); the reader's local date and time; a reply's receiver as the packet
//   gives the sender (upper case), a new message's as typed; the sender as CONTROL.DAT gives
//   the caller (upper case); the subject cut to 25 characters, a reply's "Re: " + subject; the
//   password blank; the reference (offset 108) of a reply the answered message's number in the
//   packet, left-justified after one blank (" 2      "), of a new message all blanks; the
//   block count (offset 116) left-justified without a blank ("2     "); 0xE1; the conference
//   as a 16-bit number; blanks in bytes 125 to 127;
// - the text's lines end in 0xE3 (empty lines and lines of blanks kept); behind the caller's
//   text the reader puts a blank, 0xE3, its tear line "--- MultiMail/Linux v0.52" and 0xE3
//   (so a last line without a line end gets a trailing blank, and one with a line end is
//   followed by a line of one blank), then blanks to the end of the block.
#pragma once

#include <string>
#include <vector>

namespace kivo::testing {

// The answer to the message in `area` (its name as the packet's list shows it) whose subject is
// `subject`: the reader's search takes the first message of the area whose headers show that
// text (letter case aside), and a message with another subject fails the run. The reader proposes
// the receiver (the message's sender) and the subject ("Re: " + subject); both are kept.
struct Reply {
  std::string area;
  std::string subject;
  std::string text;  // lines ended by "\n"
  // The subject the letter's window shows, when it is longer than the list's (a QWKE packet's
  // full subject); empty: the same.
  std::string fullSubject = {};
};

// A new message in `area` to `to`.
struct NewMessage {
  std::string area;
  std::string to;
  std::string subject;
  std::string text;  // lines ended by "\n"
};

// Areas (their names as the packet's list shows them) the caller unsubscribes from and
// subscribes to in the reader's area list, after the letters are written. A QWKE packet takes
// these changes back to the door in the reply packet's TODOOR.EXT.
struct AreaChanges {
  std::vector<std::string> drop;
  std::vector<std::string> join;
};

// Runs MultiMail on a copy of qwkPacket, with its home and editor in workDir (created when
// missing; its path may hold letters, digits and "/._-" only) and a tmux server of its own. Returns
// the path of the reply packet the reader saved. A step that does not come within 30 seconds,
// or a reader that ends early, is reported as a test failure with the step and the last screen,
// and the result is empty.
std::string MakeMultiMailReplies(const std::string& qwkPacket, const std::string& workDir,
                                 const Reply& reply, const NewMessage& message,
                                 const AreaChanges& changes = {});

}  // namespace kivo::testing
