/*
 * Loads message base files whole into memory, decodes them record by record for tests, and builds
 * or alters bases that tests start from. ReadHudson only decodes, and HudsonFiles::Problems later
 * compares the files with each other, whereas ReadJam checks while it reads and returns its
 * findings with the messages. A result is a snapshot, so a test has to read again after the base
 * has changed. The writers put each file together in a string with the matching Encode functions
 * and hand it to WriteFile once it is complete.
 */
#include "tests/testing/message_bases.h"

#include <algorithm>
#include <set>

#include "msgbase/jam_base.h"
#include "tests/testing/fido_peers.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"

namespace kivo::testing {

// Joins the used part of each block in the header's range. A text of 600 characters comes back
// from three blocks with the length bytes 255, 255 and 90. A block that MSGTXT.BBS does not hold
// whole ends the loop, so a cut-off text comes back short; Problems reports that case.
std::string HudsonFiles::Text(const MsgHdrRecord& h) const {
  std::string text;
  for (std::size_t b = h.firstBlock; b < std::size_t(h.firstBlock) + h.blockCount; ++b) {
    if ((b + 1) * 256 > txt.size()) break;
    // Through unsigned char, because a plain char may be signed and a length of 200 would turn
    // negative and then into a huge size.
    const std::size_t length = static_cast<unsigned char>(txt[b * 256]);
    text += txt.substr(b * 256 + 1, std::min<std::size_t>(length, 255));
  }
  return text;
}

// The attribute is not looked at, so a deleted message whose header still has the board and
// subject is found too.
std::vector<MsgHdrRecord> HudsonFiles::Find(int board, const std::string& subject) const {
  std::vector<MsgHdrRecord> found;
  for (const auto& h : headers) {
    if (h.board == board && h.subject == subject) found.push_back(h);
  }
  return found;
}

std::vector<std::string> HudsonFiles::Problems(bool justKilled) const {
  std::vector<std::string> problems;
  const std::size_t slack = justKilled ? 1 : 0;
  // The distance between two unsigned counts; a plain a - b would wrap to a huge number whenever b
  // is the larger.
  auto off = [](std::size_t a, std::size_t b) { return a > b ? a - b : b - a; };
  // Works on the byte counts that ReadHudson kept, since the decoded vectors leave out an
  // incomplete last record and could not show it.
  if (hdrBytes % kivo::kMsgHdrSize || idxBytes % kivo::kMsgIdxSize ||
      toIdxBytes % kivo::kMsgToIdxSize) {
    problems.push_back("a torn record at the end of MSGHDR, MSGIDX or MSGTOIDX");
  }
  // The slack goes one way only. After a kill, 10 index records with 11 headers pass, but 11 index
  // records with 10 headers are a problem in either mode.
  if (index.size() > headers.size() || index.size() > receivers.size() ||
      headers.size() > index.size() + slack || receivers.size() > index.size() + slack) {
    problems.push_back("MSGIDX holds " + std::to_string(index.size()) + " records, MSGHDR " +
                       std::to_string(headers.size()) + ", MSGTOIDX " +
                       std::to_string(receivers.size()));
  }
  if (off(info.total, index.size()) > slack) {
    problems.push_back("MSGINFO total " + std::to_string(info.total) + " for " +
                       std::to_string(index.size()) + " index records");
  }
  std::map<int, int> perBoard;
  int highest = 0;
  for (std::size_t p = 0; p < index.size(); ++p) {
    // Counts every index record under its board, for the comparison with the MSGINFO counts after
    // the loop.
    ++perBoard[index[p].board];
    highest = std::max<int>(highest, index[p].number);
    // An index longer than the headers has been reported above; skipping here keeps headers[p]
    // within the vector.
    if (p >= headers.size()) continue;
    const auto& h = headers[p];
    if (h.number != index[p].number || h.board != index[p].board) {
      problems.push_back("index record " + std::to_string(p) + " names message " +
                         std::to_string(index[p].number) + " of board " +
                         std::to_string(index[p].board) + ", the header there is message " +
                         std::to_string(h.number) + " of board " + std::to_string(h.board));
    }
    // Only the first 35 characters of the header's name are compared, so a longer name there is no
    // mismatch.
    if (p < receivers.size() && receivers[p] != h.receiver.substr(0, 35)) {
      problems.push_back("receiver entry " + std::to_string(p) + " \"" + receivers[p] +
                         "\" for a message to \"" + h.receiver + "\"");
    }
    // The end of the block range in bytes: first block 10 with 2 blocks needs a file of at least
    // 12 * 256 = 3072 bytes.
    if ((std::size_t(h.firstBlock) + h.blockCount) * 256 > txt.size()) {
      problems.push_back("message " + std::to_string(h.number) + " runs past MSGTXT.BBS");
    }
  }
  // Numbers may have gaps, but one in the index above the highest would be given again.
  if (info.highest < highest) {
    problems.push_back("MSGINFO highest " + std::to_string(info.highest) + ", index highest " +
                       std::to_string(highest));
  }
  std::size_t countsOff = 0;
  std::string boards;
  for (int b = 1; b <= kivo::kHudsonBoards; ++b) {
    const std::size_t counted = perBoard.count(b) ? perBoard.at(b) : 0;
    const std::size_t active = info.active[static_cast<std::size_t>(b)];
    if (active == counted) continue;
    // The differences of all boards add up against a single slack. After a kill one board may be
    // off by one, but two boards each off by one make 2 and are reported.
    countsOff += off(active, counted);
    boards += " board " + std::to_string(b) + ": " + std::to_string(active) + " for " +
              std::to_string(counted);
  }
  if (countsOff > slack) problems.push_back("MSGINFO counts against the index:" + boards);
  return problems;
}

// Decodes whole records only and keeps the raw file sizes beside them, which Problems needs to
// notice a torn end. A MSGINFO.BBS that is too short leaves info at its defaults.
HudsonFiles ReadHudson(const std::string& msgbase) {
  HudsonFiles f;
  const std::string info = ReadFile(msgbase + "/MSGINFO.BBS");
  if (info.size() >= kivo::kMsgInfoSize) {
    kivo::MsgInfoBytes bytes{};
    std::copy(info.begin(), info.begin() + kivo::kMsgInfoSize, bytes.begin());
    kivo::DecodeMsgInfo(bytes, f.info);
  }
  const std::string idx = ReadFile(msgbase + "/MSGIDX.BBS");
  f.idxBytes = idx.size();
  for (std::size_t at = 0; at + kivo::kMsgIdxSize <= idx.size(); at += kivo::kMsgIdxSize)
    f.index.push_back(kivo::DecodeMsgIdx(reinterpret_cast<const std::uint8_t*>(idx.data() + at)));
  const std::string hdr = ReadFile(msgbase + "/MSGHDR.BBS");
  f.hdrBytes = hdr.size();
  for (std::size_t at = 0; at + kivo::kMsgHdrSize <= hdr.size(); at += kivo::kMsgHdrSize) {
    kivo::MsgHdrBytes bytes{};
    std::copy(hdr.begin() + at, hdr.begin() + at + kivo::kMsgHdrSize, bytes.begin());
    kivo::MsgHdrRecord h;
    kivo::DecodeMsgHdr(bytes, h);
    f.headers.push_back(h);
  }
  const std::string to = ReadFile(msgbase + "/MSGTOIDX.BBS");
  f.toIdxBytes = to.size();
  for (std::size_t at = 0; at + kivo::kMsgToIdxSize <= to.size(); at += kivo::kMsgToIdxSize) {
    kivo::MsgToIdxBytes bytes{};
    std::copy(to.begin() + at, to.begin() + at + kivo::kMsgToIdxSize, bytes.begin());
    f.receivers.push_back(kivo::DecodeMsgToIdx(bytes));
  }
  f.txt = ReadFile(msgbase + "/MSGTXT.BBS");
  return f;
}

// The position in the list becomes the position in MSGIDX, MSGHDR and MSGTOIDX alike, so each
// message adds exactly one record to all three, deleted or not. The board indexes the active
// counts directly and must therefore lie within 1 to kHudsonBoards.
void WriteHudsonBase(const std::string& msgbase, const std::vector<HudsonMessageSpec>& messages) {
  std::string idx, hdr, to, txt;
  MsgInfoRecord info;
  for (const HudsonMessageSpec& m : messages) {
    const bool deleted = (m.attribute & kivo::kHudsonDeleted) != 0;
    std::uint8_t entry[kivo::kMsgIdxSize];
    // A deleted message 7 goes into the index as -7, while its header keeps 7 and carries the
    // deleted attribute.
    kivo::EncodeMsgIdx({static_cast<std::int16_t>(deleted ? -m.number : m.number),
                        static_cast<std::uint8_t>(m.board)},
                       entry);
    idx.append(reinterpret_cast<const char*>(entry), sizeof entry);
    MsgHdrRecord h;
    h.number = m.number;
    h.board = static_cast<std::uint8_t>(m.board);
    h.attribute = m.attribute;
    h.sender = m.from;
    h.receiver = m.to;
    h.subject = m.subject;
    h.date = "12-01-26";
    h.time = "12:00";
    // Has to be taken before this message's blocks are appended: txt holds whole blocks only, so
    // its size gives the number of the next one. The field has 16 bits, so no message can start
    // beyond block 65535.
    h.firstBlock = static_cast<std::uint16_t>(txt.size() / kivo::kMsgTxtBlockSize);
    // An empty text adds no block and leaves blockCount at its initial value.
    for (std::size_t at = 0; at < m.text.size(); at += kivo::kMsgTxtBlockChars) {
      const std::string part = m.text.substr(at, kivo::kMsgTxtBlockChars);
      // Blocks have a fixed size; the zeros after a short last part keep the next message on a
      // block boundary.
      std::string block(kivo::kMsgTxtBlockSize, '\0');
      block[0] = static_cast<char>(part.size());
      block.replace(1, part.size(), part);
      txt += block;
      ++h.blockCount;
    }
    kivo::MsgHdrBytes header{};
    kivo::EncodeMsgHdr(h, header);
    hdr.append(header.begin(), header.end());
    kivo::MsgToIdxBytes receiver{};
    kivo::EncodeMsgToIdx(m.to, receiver);
    to.append(receiver.begin(), receiver.end());
    // The first message sets the lowest number, which is right only when the list runs in
    // ascending order. Deleted messages count for lowest and highest but not for the totals:
    // numbers 1 to 3 with 2 deleted give lowest 1, highest 3 and total 2.
    if (info.lowest == 0) info.lowest = static_cast<std::uint16_t>(m.number);
    info.highest = std::max(info.highest, m.number);
    if (!deleted) {
      ++info.total;
      ++info.active[static_cast<std::size_t>(m.board)];
    }
  }
  kivo::MsgInfoBytes infoBytes{};
  kivo::EncodeMsgInfo(info, infoBytes);
  WriteFile(msgbase + "/MSGINFO.BBS", std::string(infoBytes.begin(), infoBytes.end()));
  WriteFile(msgbase + "/MSGIDX.BBS", idx);
  WriteFile(msgbase + "/MSGHDR.BBS", hdr);
  WriteFile(msgbase + "/MSGTOIDX.BBS", to);
  WriteFile(msgbase + "/MSGTXT.BBS", txt);
}

void WriteHudsonLastReads(const std::string& msgbase,
                          const std::vector<kivo::HudsonLastRead>& records) {
  std::string file;
  for (const kivo::HudsonLastRead& r : records) {
    kivo::LastReadBytes bytes{};
    kivo::EncodeLastRead(r, bytes);
    file.append(bytes.begin(), bytes.end());
  }
  WriteFile(msgbase + "/LASTREAD.BBS", file);
}

// A missing or empty file gives no records, and an incomplete last record is dropped.
std::vector<kivo::HudsonLastRead> ReadHudsonLastReads(const std::string& msgbase) {
  const std::string file = ReadFile(msgbase + "/LASTREAD.BBS");
  std::vector<kivo::HudsonLastRead> records;
  for (std::size_t at = 0; at + kivo::kLastReadRecordSize <= file.size();
       at += kivo::kLastReadRecordSize) {
    kivo::LastReadBytes bytes{};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
    kivo::HudsonLastRead r{};
    kivo::DecodeLastRead(bytes, r);
    records.push_back(r);
  }
  return records;
}

int HudsonLastRead(const std::string& msgbase, int board, std::size_t record) {
  const std::string lr = ReadFile(msgbase + "/LASTREAD.BBS");
  if (lr.size() < (record + 1) * kivo::kLastReadRecordSize) return -1;
  // Each board takes two bytes, starting with board 1 at offset 0 of the record: board 5 of record
  // 2 lies 8 bytes after two whole records.
  return kivo::GetU16(reinterpret_cast<const std::uint8_t*>(lr.data()),
                      record * kivo::kLastReadRecordSize + 2 * static_cast<std::size_t>(board - 1));
}

// A missing subfield and an empty one both give "". When an id occurs more than once, find may
// return any of them, so read the multimap itself for repeated ids.
std::string JamMessage::Subfield(std::uint16_t id) const {
  auto it = subfields.find(id);
  return it == subfields.end() ? std::string() : it->second;
}

std::vector<JamMessage> JamFiles::Find(const std::string& subject) const {
  std::vector<JamMessage> found;
  for (const auto& m : messages) {
    if (m.Subfield(kivo::jamsub::kSubject) == subject) found.push_back(m);
  }
  return found;
}

// The pointer leads into messages: it is valid only as long as this JamFiles lives and the vector
// is not changed.
const JamMessage* JamFiles::Number(std::uint32_t n) const {
  for (const JamMessage& m : messages) {
    if (m.number == n) return &m;
  }
  return nullptr;
}

// Makes two passes: first along the index to the header, subfields and text of each message, then
// through .JHR from header to header to find those the index does not name. Most findings are
// noted and reading goes on, so one call can report several; without a whole base header it
// returns at once, as there is no base number to count from.
JamFiles ReadJam(const std::string& baseName, std::uint32_t activeLag) {
  JamFiles f;
  const std::string jhr = ReadFile(JamFile(baseName, "jhr"));
  const std::string jdx = ReadFile(JamFile(baseName, "jdx"));
  const std::string jdt = ReadFile(JamFile(baseName, "jdt"));
  auto bytes = [](const std::string& s, std::size_t at) {
    return reinterpret_cast<const std::uint8_t*>(s.data() + at);
  };
  if (jhr.size() < kivo::kJamBaseHeaderSize) {
    f.problems.push_back("no base header in " + JamFile(baseName, "jhr"));
    return f;
  }
  kivo::DecodeJamBaseHeader(bytes(jhr, 0), f.base);
  if (f.base.signature != kivo::kJamSignature) f.problems.push_back("base header signature");
  if (jdx.size() % kivo::kJamIndexSize) f.problems.push_back("a torn record at the end of .JDX");
  std::set<std::uint32_t> indexed;
  std::uint32_t active = 0;
  for (std::size_t i = 0; (i + 1) * kivo::kJamIndexSize <= jdx.size(); ++i) {
    const kivo::JamIndexRecord r = kivo::DecodeJamIndex(bytes(jdx, i * kivo::kJamIndexSize));
    // A JAM message's number follows from its index position: with base number 101 the third
    // record (i = 2) is message 103.
    const std::uint32_t n = f.base.baseNumber + static_cast<std::uint32_t>(i);
    // Stored before any record is skipped, so that indexCrcs[i] always belongs to index record i,
    // even one without a message.
    f.indexCrcs.push_back(r.receiverCrc);
    if (r.headerOffset == kivo::kJamNoHeader) continue;
    const std::string at = "message " + std::to_string(n) + ": ";
    if (std::size_t(r.headerOffset) + kivo::kJamMessageHeaderSize > jhr.size()) {
      f.problems.push_back(at + "its header lies past the end of .JHR");
      continue;
    }
    // Noted before the header's contents are checked, so that the second pass does not count a
    // damaged but indexed header as dead.
    indexed.insert(r.headerOffset);
    JamMessage m;
    m.number = n;
    kivo::DecodeJamMessageHeader(bytes(jhr, r.headerOffset), m.header);
    if (m.header.signature != kivo::kJamSignature || m.header.revision != kivo::kJamRevision)
      f.problems.push_back(at + "no header signature");
    if (m.header.messageNumber != n)
      f.problems.push_back(at + "the header says " + std::to_string(m.header.messageNumber));
    std::size_t s = r.headerOffset + kivo::kJamMessageHeaderSize;
    const std::size_t end = s + m.header.subfieldLength;
    // Such a message is left out of both messages and the active count, so the count check below
    // may report it a second time.
    if (end > jhr.size()) {
      f.problems.push_back(at + "its subfields run past the end of .JHR");
      continue;
    }
    while (s + kivo::kJamSubfieldHeadSize <= end) {
      const std::uint16_t id = kivo::GetU16(bytes(jhr, s), 0);
      const std::uint32_t length = kivo::GetU32(bytes(jhr, s), 4);
      // Ends only the subfield loop: the subfields read so far stay, and the message is still
      // added with its text.
      if (s + kivo::kJamSubfieldHeadSize + length > end) {
        f.problems.push_back(at + "a subfield runs past the header's subfields");
        break;
      }
      m.subfields.emplace(id, jhr.substr(s + kivo::kJamSubfieldHeadSize, length));
      s += kivo::kJamSubfieldHeadSize + length;
    }
    if (std::size_t(m.header.textOffset) + m.header.textLength > jdt.size()) {
      f.problems.push_back(at + "its text runs past the end of .JDT");
    } else {
      m.text = jdt.substr(m.header.textOffset, m.header.textLength);
    }
    // Deleted messages stay in messages and are only left out of the count.
    if ((m.header.attribute & kivo::kJamDeleted) == 0) ++active;
    f.messages.push_back(std::move(m));
  }
  // The base header may lag behind the index but never lead it. With 10 active messages in the
  // index, a count of 9 passes when activeLag is 1, and a count of 11 is a problem whatever the
  // lag.
  if (active < f.base.activeMessages || active > f.base.activeMessages + activeLag) {
    f.problems.push_back("the base header counts " + std::to_string(f.base.activeMessages) +
                         " active messages, the index names " + std::to_string(active));
  }
  for (std::size_t at = kivo::kJamBaseHeaderSize; at + kivo::kJamMessageHeaderSize <= jhr.size();) {
    kivo::JamMessageHeader h;
    kivo::DecodeJamMessageHeader(bytes(jhr, at), h);
    // Each header's subfield length leads to the next header, so without a valid signature there
    // is no way to go on.
    if (h.signature != kivo::kJamSignature) {
      f.problems.push_back("no header at offset " + std::to_string(at) + " of .JHR");
      break;
    }
    // A header that no index record names (a writer stopped before its index record, or a
    // header since rewritten elsewhere) is dead space, as in every JAM base: readers go by the
    // index, and the door's scan passes over it. It only has to be a whole header.
    if (!indexed.count(static_cast<std::uint32_t>(at))) ++f.deadHeaders;
    at += kivo::kJamMessageHeaderSize + h.subfieldLength;
  }
  return f;
}

// Changes .JHR alone and in place. The index needs no change, because its positions count from the
// base number and no header moves; last-read records in .JLR keep their old numbers. The file must
// hold a whole base header.
void RenumberJamBase(const std::string& baseName, std::uint32_t first) {
  const std::string path = JamFile(baseName, "jhr");
  std::string jhr = ReadFile(path);
  auto* bytes = reinterpret_cast<std::uint8_t*>(jhr.data());
  JamBaseHeader base;
  kivo::DecodeJamBaseHeader(bytes, base);
  // A base number of 0 counts as 1. Unsigned arithmetic makes moving down work as well: from 101
  // to 1 the shift wraps to 2^32 - 100, and adding it to 103 gives 3.
  const std::uint32_t shift = first - (base.baseNumber == 0 ? 1 : base.baseNumber);
  base.baseNumber = first;
  kivo::EncodeJamBaseHeader(base, bytes);
  for (std::size_t at = kivo::kJamBaseHeaderSize; at + kivo::kJamMessageHeaderSize <= jhr.size();) {
    JamMessageHeader h;
    kivo::DecodeJamMessageHeader(bytes + at, h);
    h.messageNumber += shift;
    kivo::EncodeJamMessageHeader(h, bytes + at);
    // Relies on headers standing end to end; the signature is not checked on the way.
    at += kivo::kJamMessageHeaderSize + h.subfieldLength;
  }
  WriteFile(path, jhr);
}

std::vector<JamLastRead> JamLastReads(const std::string& bytes) {
  std::vector<JamLastRead> records;
  for (std::size_t at = 0; at + kivo::kJamLastReadSize <= bytes.size();
       at += kivo::kJamLastReadSize)
    records.push_back(
        kivo::DecodeJamLastRead(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)));
  return records;
}

std::string JamLastReadFile(const std::vector<JamLastRead>& records) {
  std::string bytes;
  for (const auto& r : records) {
    std::uint8_t b[kivo::kJamLastReadSize];
    kivo::EncodeJamLastRead(r, b);
    bytes.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return bytes;
}

// Reads the .JLR anew on each call and returns the first record whose checksum matches; a missing
// file or an unknown caller gives nullopt.
std::optional<JamLastRead> JamLastReadOf(const std::string& baseName, const std::string& name) {
  for (const JamLastRead& r : JamLastReads(ReadFile(JamFile(baseName, "jlr")))) {
    if (r.nameCrc == kivo::JamNameCrc(name)) return r;
  }
  return std::nullopt;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

}  // namespace kivo::testing
