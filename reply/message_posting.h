// Storing an accepted reply as a new message of its area. The reader's own tear line (and, when
// configured, its other closing lines) is cut off, the door's trailer added (an empty line, a
// tagline when taglines are on, the tear line, and the origin line in areas with echo
// information), and the message appended to the area's Hudson or JAM base with the control
// information that netmail and network areas need. A posted JAM netmail or echomail message is
// listed in NETMAIL.JAM or ECHOMAIL.JAM of the message base directory ("<base> <number>"), from
// where the board's mail processor exports it.
//
// The reply's text lies in the reply buffer from position 0, lines ended by 0xE3; posting works
// on it in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/area_record.h"
#include "msgbase/jam_base.h"
#include "msgbase/text_buffer.h"

namespace kivo {

struct DoorContext;
struct Toolkit;

inline constexpr std::string_view kTearLineVersion = "1.60";
inline constexpr std::string_view kNetmailEchoLog = "NETMAIL.JAM";
inline constexpr std::string_view kEchomailEchoLog = "ECHOMAIL.JAM";

// The attribute values of a reply:
//   always                          Hudson 0x40 (local)        JAM 0x00000001 (local)
//   netmail area                    + 0x04 + 0x02, net 0x01    + 0x02000000, + 0x20
//                                   when netmail is killed     when killed when sent
//                                   when sent
//   echomail area                   + 0x20                     + 0x01000000
//   other areas                                                + 0x00800000
//   private (see IsPrivateReply)    + 0x08                     + 0x00000004
struct ReplyAttributes {
  std::uint8_t hudson = 0;
  std::uint8_t hudsonNet = 0;
  std::uint32_t jam = 0;
};

// Private when the area takes private messages only, or takes both and the status is * or +.
bool IsPrivateReply(const AreaRecord& area, char status);
ReplyAttributes ComputeReplyAttributes(const AreaRecord& area, bool netmailKillSent, char status);

// One reply to post. blockCount text blocks of the reply buffer hold its text.
struct ReplyMessage {
  int area = 0;
  std::string receiver;
  std::string sender;
  std::string subject;  // for netmail the destination "@zone:net/node[.point]" first
  // The netmail destination when the reader named it in the To field; empty: the subject's.
  std::string netmailAddress;
  std::string time;  // HH:MM as the reader wrote it (kept in network areas)
  std::string date;  // MM-DD-YY as the reader wrote it (kept in network areas)
  std::uint16_t replyTo = 0;
  std::size_t blockCount = 0;
  ReplyAttributes attributes;
  // The names and subject came from outside the 128-byte header (ReplyHeader::extendedFields):
  // a JAM area keeps them up to 35 and 72 characters, as the Hudson header does.
  bool extendedFields = false;
};

// The JAM bases one reply loop posts into, each opened (or created) at its first reply and kept
// open until the loop ends, so that a packet of many replies does not open four files per
// reply; at most kMostOpen at a time, the longest unused closed first. A base that lost its
// .jlr gets an empty one, as the download makes it. Every post still takes the base's lock and
// reads its header under it, and a base that was replaced on disk since it was opened (a
// maintenance program renames a rewritten base into place) is opened afresh.
class PostingBases {
 public:
  static constexpr std::size_t kMostOpen = 32;

  PostingBases();
  ~PostingBases();
  PostingBases(const PostingBases&) = delete;
  PostingBases& operator=(const PostingBases&) = delete;

  // The base, open and locked with its header read (within the writers' lock retries); nullptr
  // when it can be neither opened nor created, or not locked. Unlock it after the post.
  JamBase* Lock(Toolkit& tk, const std::string& baseName);

 private:
  struct Entry;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::uint64_t uses_ = 0;
};

// Stores the message in the area's JAM base (area attribute 0x80; a missing base is created)
// or Hudson board. True when it is stored whole; false, with nothing of it stored, when the
// base cannot be had, locked or written, or when the area has no place for it (a JAM area
// without a base name, a Hudson board above 200, no Hudson base).
// bases: the reply loop's open JAM bases; none, the base is opened for this message alone.
bool PostMessage(DoorContext& door, TextBuffer& text, const AreaRecord& area,
                 const ReplyMessage& reply, PostingBases* bases = nullptr);

// Prepares the text of length bytes for storing: carriage returns become 0xE3, the reader's
// tear line (the last "---" line) and, with reader lines stripped too, the last line of the
// first kind found among "___ ", "... ", "-=- " and "-!- " are cut with everything after them
// (a line is found only when it ends before the text's last byte; what stands before it, an
// empty line or blanks, is kept), trailing blanks and zero bytes go, and the trailer follows
// after exactly one empty line (a text of nothing but blanks becomes the trailer alone).
// Returns the new length.
std::size_t FinishReplyText(DoorContext& door, TextBuffer& text, std::size_t length,
                            const AreaRecord& area);

// The trailer's bytes, lines ended by 0xE3: an empty line, the tagline (taglines on), the tear
// line "--- Kivo 1.60" and " * Origin: text (address)" in areas with echo information, else
// "___ Kivo 1.60".
std::string MessageTrailer(DoorContext& door, const AreaRecord& area);

// A line of the tag file: the one after the line at a random position, at most 61 characters;
// when that position lies in the last line, the first line. Empty when there is none.
std::string PickTagline(DoorContext& door);

// The seconds since 1970-01-01 00:00 of a local date and time (exact for 1970 to 2099).
std::uint32_t SecondsSince1970(int year, int month, int day, int hour, int minute, int second);

}  // namespace kivo
