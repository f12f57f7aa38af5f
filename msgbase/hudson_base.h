// The Hudson message base of the board: the six files in the message base directory, opened
// as one set at the start of the call and closed at its end.
//
// The base is shared: the board and other nodes read and post while the door runs. Reading
// takes no lock. Posting holds the lock on the whole of MSGINFO.BBS (offset 0, length
// 0xFFFFFFFF, which the board's other programs respect) from before the new message number is
// taken until the new header is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/hudson_records.h"
#include "toolkit/shared_files.h"

namespace kivo {

class Clock;
struct Toolkit;

enum HudsonFile : std::size_t {
  kMsgIdxFile = 0,
  kMsgHdrFile = 1,
  kMsgTxtFile = 2,
  kMsgInfoFile = 3,
  kMsgToIdxFile = 4,
  kLastReadFile = 5,
};
inline constexpr std::size_t kHudsonFileCount = 6;

// Lock attempts of a post: the first and 100 more, 100 ms apart.
inline constexpr int kHudsonLockRetries = 100;
inline constexpr int kHudsonLockRetryMs = 100;

struct HudsonBase {
  std::array<Handle, kHudsonFileCount> handles{kNoHandle, kNoHandle, kNoHandle,
                                               kNoHandle, kNoHandle, kNoHandle};
  std::vector<std::uint8_t> blocks;  // text blocks of one read, kept for the whole call

  bool IsOpen() const { return handles[kMsgIdxFile] != kNoHandle; }
};

// The six host names under messageBasePath (which ends in a separator), in HudsonFile order.
std::array<std::string, kHudsonFileCount> HudsonFileNames(std::string_view messageBasePath);

// Creates a missing MSGTOIDX.BBS empty, then opens the six files: all or none. False when any
// cannot be opened.
bool OpenHudsonFiles(Toolkit& tk, std::string_view messageBasePath, HudsonBase& base);
// At start of the call: OpenHudsonFiles; on failure the caller is told, the failure logged and
// the call ends (never returns).
void OpenHudsonBase(Toolkit& tk, std::string_view messageBasePath, HudsonBase& base);
// Closes every open handle of the set.
void CloseHudsonBase(HudsonBase& base);

// --- Reading (no lock) ----------------------------------------------------------------------
// Number of MSGIDX.BBS records (whole 3-byte records).
std::uint32_t HudsonIndexCount(HudsonBase& base);
// Reads up to count index records from index position `position`; the number read (0 at the
// end) or -1 when the read failed.
std::int32_t ReadHudsonIndex(HudsonBase& base, std::uint32_t position, MsgIdxRecord* records,
                             std::size_t count);
// The header at an index position; false when it is not there whole.
bool ReadHudsonHeader(HudsonBase& base, std::uint32_t position, MsgHdrRecord& header);
// Lays the characters of blockCount text blocks from block firstBlock one after another into
// dest (at most capacity bytes) and returns their number. Blocks beyond the end of MSGTXT.BBS
// are not there: the text ends with the last whole block.
std::size_t ReadHudsonText(HudsonBase& base, std::uint32_t firstBlock, std::uint32_t blockCount,
                           std::uint8_t* dest, std::size_t capacity);
// The receiver entry of MSGTOIDX.BBS at an index position; false when it is not there.
bool ReadHudsonReceiverEntry(HudsonBase& base, std::uint32_t position, std::string& receiver);
// The MSGINFO.BBS record; false when it is not there whole.
bool ReadHudsonInfo(HudsonBase& base, MsgInfoRecord& info);

// --- Writing ----------------------------------------------------------------------------------
// Adds a message to board (1-200). The caller gives every header field but the number, the
// first text block, the block count and the board; the text's lines end with 0x0D. False when
// the lock cannot be had within its retries, the base is full (highest number 32000), the
// board is out of range, or a write failed; after a failed write the files are cut back and
// MSGINFO.BBS restored, so the base holds no part of the message. number receives the new
// message number on success.
bool AppendHudsonMessage(HudsonBase& base, Clock& clock, int board, const MsgHdrRecord& fields,
                         std::string_view text, std::int16_t* number = nullptr);

// Marks the message at an index position as collected: the receiver entry becomes
// "* Received *" and the header gets the received bit. False (nothing written) when the
// position holds no header, or when a write failed.
bool MarkHudsonReceived(HudsonBase& base, std::uint32_t position);

// The caller's LASTREAD.BBS record at userRecord * 400. Loading leaves the values as they were
// when the record is not there whole; false then, and for a negative user record.
bool LoadHudsonLastRead(HudsonBase& base, std::int32_t userRecord, HudsonLastRead& lastRead);
bool StoreHudsonLastRead(HudsonBase& base, std::int32_t userRecord, const HudsonLastRead& lastRead);

}  // namespace kivo
