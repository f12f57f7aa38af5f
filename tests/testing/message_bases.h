// The message bases read back in tests, file by file and independently of the door's own
// readers: what a Hudson base and a JAM base hold after a post, whether their files agree with
// each other, and the callers' last-read pointers beside them (LASTREAD.BBS, .JLR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/hudson_records.h"
#include "msgbase/jam_records.h"

namespace kivo::testing {

// --- Hudson --------------------------------------------------------------------------------------

struct HudsonFiles {
  MsgInfoRecord info;
  std::vector<MsgIdxRecord> index;
  std::vector<MsgHdrRecord> headers;  // in MSGHDR.BBS order (the index positions)
  std::vector<std::string> receivers;
  std::string txt;
  std::size_t hdrBytes = 0, idxBytes = 0, toIdxBytes = 0;

  // The text of a header's blocks (each a length byte and up to 255 characters).
  std::string Text(const MsgHdrRecord& h) const;
  // The headers of a board with the subject, in base order.
  std::vector<MsgHdrRecord> Find(int board, const std::string& subject) const;
  // What does not agree: MSGINFO.BBS against the index, and every index record against the
  // header and receiver entry at its position. justKilled: right after a door was killed in a
  // post, the message it was writing may be absent in part (a header or receiver entry behind
  // the last index record, a count one off); an index record without its header, or one that
  // names another message than the header at its position, is never right.
  std::vector<std::string> Problems(bool justKilled = false) const;
};

// The six files of the Hudson base in the directory (missing ones read as empty).
HudsonFiles ReadHudson(const std::string& msgbase);

// A message of a Hudson base that WriteHudsonBase writes: numbers run in the order given.
struct HudsonMessageSpec {
  int board = 1;
  std::int16_t number = 0;
  std::string from = "Sam Sysop", to = "All", subject;
  std::string text;            // lines ended by CR
  std::uint8_t attribute = 0;  // kHudsonDeleted: the index entry is negative too
};
// Writes the five message files of a Hudson base in the directory (LASTREAD.BBS is left alone)
// in one go, each message at the index position of its place in the list, with the MSGINFO.BBS
// that goes with them: for the bases of thousands of messages that boards have.
void WriteHudsonBase(const std::string& msgbase, const std::vector<HudsonMessageSpec>& messages);

// LASTREAD.BBS of the board users: record r holds records[r] (board b at entry b).
void WriteHudsonLastReads(const std::string& msgbase,
                          const std::vector<kivo::HudsonLastRead>& records);
std::vector<kivo::HudsonLastRead> ReadHudsonLastReads(const std::string& msgbase);

// The last-read value of board b in LASTREAD.BBS for the board user at `record`; -1 when the
// file has no record there.
int HudsonLastRead(const std::string& msgbase, int board, std::size_t record = 0);

// --- JAM -----------------------------------------------------------------------------------------

struct JamMessage {
  std::uint32_t number = 0;
  JamMessageHeader header;
  std::multimap<std::uint16_t, std::string> subfields;
  std::string text;

  std::string Subfield(std::uint16_t id) const;
};

struct JamFiles {
  JamBaseHeader base;
  std::vector<JamMessage> messages;  // those the index names, in number order
  std::vector<std::uint32_t> indexCrcs;
  std::vector<std::string> problems;
  int deadHeaders = 0;  // whole headers that no index record names

  std::vector<JamMessage> Find(const std::string& subject) const;
  // The message of the number; nullptr when the index does not name it.
  const JamMessage* Number(std::uint32_t n) const;
};

// Reads a JAM base (the directory and base name, extensions in either case) file by file: the
// base header, every index record and the header, subfields and text it names, then the headers
// one after another through the .JHR file. Problems: a header, subfield or text that is not there
// whole, a number that is not the record's, an active count that is not the number of indexed
// messages, a header in .JHR that is not whole. activeLag: how many indexed messages the active
// count may miss.
JamFiles ReadJam(const std::string& baseName, std::uint32_t activeLag = 0);

// Renumbers a JAM base so that its first message is `first`, as a purge leaves a base: the base
// header's base number and every header's message number move by the same amount.
void RenumberJamBase(const std::string& baseName, std::uint32_t first);

// The records of a .JLR file, and a file of records.
std::vector<JamLastRead> JamLastReads(const std::string& bytes);
std::string JamLastReadFile(const std::vector<JamLastRead>& records);
// The record of the caller (by the name's checksum) in the base's .JLR.
std::optional<JamLastRead> JamLastReadOf(const std::string& baseName, const std::string& name);

// The problems one a line, for a failure message ("" when there are none).
std::string Lines(const std::vector<std::string>& lines);

}  // namespace kivo::testing
