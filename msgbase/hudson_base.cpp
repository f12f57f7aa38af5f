#include "msgbase/hudson_base.h"

#include <algorithm>

#include "msgbase/file_io.h"
#include "toolkit/platform/clock.h"

namespace kivo {
namespace {

// Appended records start at the last whole record, so that a torn record left by a failed
// write elsewhere does not shift every later one.
std::uint64_t AppendPosition(std::int64_t size, std::size_t recordSize) {
  return static_cast<std::uint64_t>(size) / recordSize * recordSize;
}

}  // namespace

std::array<std::string, kHudsonFileCount> HudsonFileNames(std::string_view path) {
  std::string p(path);
  return {p + "MSGIDX.BBS",  p + "MSGHDR.BBS",   p + "MSGTXT.BBS",
          p + "MSGINFO.BBS", p + "MSGTOIDX.BBS", p + "LASTREAD.BBS"};
}

bool OpenHudsonFiles(Toolkit& tk, std::string_view messageBasePath, HudsonBase& base) {
  CloseHudsonBase(base);
  auto names = HudsonFileNames(messageBasePath);
  if (!FileExists(names[kMsgToIdxFile])) CreateEmptyFile(tk, names[kMsgToIdxFile]);
  return OpenHandleSet(names, base.handles);
}

void CloseHudsonBase(HudsonBase& base) {
  CloseHandleSet(base.handles);
}

std::uint32_t HudsonIndexCount(HudsonBase& base) {
  std::int64_t size = HandleSize(base.handles[kMsgIdxFile]);
  if (size <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(size / kMsgIdxSize, 0xFFFFFFFF));
}

std::int32_t ReadHudsonIndex(HudsonBase& base, std::uint32_t position, MsgIdxRecord* records,
                             std::size_t count) {
  constexpr std::size_t kRun = 100;
  std::uint8_t bytes[kRun * kMsgIdxSize];
  std::size_t done = 0;
  while (done < count) {
    std::size_t want = std::min(kRun, count - done);
    std::int64_t got = ReadAt(base.handles[kMsgIdxFile], (position + done) * kMsgIdxSize, bytes,
                              want * kMsgIdxSize);
    if (got < 0) return done > 0 ? static_cast<std::int32_t>(done) : -1;
    std::size_t whole = static_cast<std::size_t>(got) / kMsgIdxSize;
    for (std::size_t i = 0; i < whole; ++i)
      records[done + i] = DecodeMsgIdx(bytes + i * kMsgIdxSize);
    done += whole;
    if (whole < want) break;
  }
  return static_cast<std::int32_t>(done);
}

bool ReadHudsonHeader(HudsonBase& base, std::uint32_t position, MsgHdrRecord& header) {
  MsgHdrBytes bytes;
  if (!ReadAllAt(base.handles[kMsgHdrFile], std::uint64_t(position) * kMsgHdrSize, bytes.data(),
                 kMsgHdrSize)) {
    return false;
  }
  DecodeMsgHdr(bytes, header);
  return true;
}

std::size_t ReadHudsonText(HudsonBase& base, std::uint32_t firstBlock, std::uint32_t blockCount,
                           std::uint8_t* dest, std::size_t capacity) {
  // No more blocks than could fill dest.
  std::size_t most = capacity / kMsgTxtBlockChars + 1;
  std::size_t count = std::min<std::size_t>(blockCount, most);
  if (count == 0) return 0;
  if (base.blocks.size() < count * kMsgTxtBlockSize) base.blocks.resize(count * kMsgTxtBlockSize);
  std::int64_t got = ReadAt(base.handles[kMsgTxtFile], std::uint64_t(firstBlock) * kMsgTxtBlockSize,
                            base.blocks.data(), count * kMsgTxtBlockSize);
  if (got <= 0) return 0;
  std::size_t whole = static_cast<std::size_t>(got) / kMsgTxtBlockSize;
  std::size_t length = 0;
  for (std::size_t b = 0; b < whole && length < capacity; ++b) {
    const std::uint8_t* block = base.blocks.data() + b * kMsgTxtBlockSize;
    std::size_t n = std::min<std::size_t>({block[0], kMsgTxtBlockChars, capacity - length});
    std::copy(block + 1, block + 1 + n, dest + length);
    length += n;
  }
  return length;
}

bool ReadHudsonReceiverEntry(HudsonBase& base, std::uint32_t position, std::string& receiver) {
  MsgToIdxBytes bytes;
  if (!ReadAllAt(base.handles[kMsgToIdxFile], std::uint64_t(position) * kMsgToIdxSize, bytes.data(),
                 kMsgToIdxSize)) {
    return false;
  }
  receiver = DecodeMsgToIdx(bytes);
  return true;
}

bool ReadHudsonInfo(HudsonBase& base, MsgInfoRecord& info) {
  MsgInfoBytes bytes;
  if (!ReadAllAt(base.handles[kMsgInfoFile], 0, bytes.data(), kMsgInfoSize)) return false;
  DecodeMsgInfo(bytes, info);
  return true;
}

bool AppendHudsonMessage(HudsonBase& base, Clock& clock, int board, const MsgHdrRecord& fields,
                         std::string_view text, std::int16_t* number) {
  if (!base.IsOpen() || board < 1 || board > kHudsonBoards) return false;
  // A block count beyond 16 bits cannot be recorded.
  std::size_t blockCount = (text.size() + kMsgTxtBlockChars - 1) / kMsgTxtBlockChars;
  if (blockCount > 0xFFFF) return false;

  Handle info = base.handles[kMsgInfoFile];
  int refusals = 0;
  while (LockHandle(info, true) != 0) {
    if (refusals == kHudsonLockRetries) return false;
    ++refusals;
    clock.SleepMs(kHudsonLockRetryMs);
  }
  auto unlockWith = [&](bool result) {
    LockHandle(info, false);
    return result;
  };

  MsgInfoBytes oldInfo;
  if (!ReadAllAt(info, 0, oldInfo.data(), kMsgInfoSize)) return unlockWith(false);
  MsgInfoRecord record;
  DecodeMsgInfo(oldInfo, record);
  if (record.highest >= kHudsonMaxNumber) return unlockWith(false);

  // Where each part goes, taken before anything is written.
  std::int64_t idxSize = HandleSize(base.handles[kMsgIdxFile]);
  std::int64_t toSize = HandleSize(base.handles[kMsgToIdxFile]);
  std::int64_t txtSize = HandleSize(base.handles[kMsgTxtFile]);
  std::int64_t hdrSize = HandleSize(base.handles[kMsgHdrFile]);
  if (idxSize < 0 || toSize < 0 || txtSize < 0 || hdrSize < 0) return unlockWith(false);
  std::uint64_t idxAt = AppendPosition(idxSize, kMsgIdxSize);
  std::uint64_t toAt = AppendPosition(toSize, kMsgToIdxSize);
  std::uint64_t firstBlock = static_cast<std::uint64_t>(txtSize) / kMsgTxtBlockSize;
  std::uint64_t hdrAt = AppendPosition(hdrSize, kMsgHdrSize);
  // The header holds the first block in 16 bits: a text file beyond that is full.
  if (blockCount > 0 && firstBlock > 0xFFFF) return unlockWith(false);

  record.highest = static_cast<std::int16_t>(record.highest + 1);
  record.total = static_cast<std::uint16_t>(record.total + 1);
  record.active[board] = static_cast<std::uint16_t>(record.active[board] + 1);
  MsgInfoBytes newInfo = oldInfo;
  EncodeMsgInfo(record, newInfo);

  // Undo of a failed write: every file cut back to where this message began, and the old
  // MSGINFO.BBS record put back, while the lock is still held.
  int written = 0;  // parts begun: 1 info, 2 index, 3 receiver, 4 text, 5 header
  auto fail = [&]() {
    if (written >= 5) TruncateHandle(base.handles[kMsgHdrFile], hdrAt);
    if (written >= 4) TruncateHandle(base.handles[kMsgTxtFile], firstBlock * kMsgTxtBlockSize);
    if (written >= 3) TruncateHandle(base.handles[kMsgToIdxFile], toAt);
    if (written >= 2) TruncateHandle(base.handles[kMsgIdxFile], idxAt);
    if (written >= 1) WriteAllAt(info, 0, oldInfo.data(), kMsgInfoSize);
    return unlockWith(false);
  };

  written = 1;
  if (!WriteAllAt(info, 0, newInfo.data(), kMsgInfoSize)) return fail();

  std::uint8_t idx[kMsgIdxSize];
  EncodeMsgIdx({record.highest, static_cast<std::uint8_t>(board)}, idx);
  written = 2;
  if (!WriteAllAt(base.handles[kMsgIdxFile], idxAt, idx, kMsgIdxSize)) return fail();

  MsgToIdxBytes to{};
  EncodeMsgToIdx(fields.receiver, to);
  written = 3;
  if (!WriteAllAt(base.handles[kMsgToIdxFile], toAt, to.data(), kMsgToIdxSize)) return fail();

  written = 4;
  if (blockCount > 0) {
    std::vector<std::uint8_t> blocks(blockCount * kMsgTxtBlockSize, 0);
    for (std::size_t b = 0; b < blockCount; ++b) {
      std::size_t from = b * kMsgTxtBlockChars;
      std::size_t n = std::min(kMsgTxtBlockChars, text.size() - from);
      blocks[b * kMsgTxtBlockSize] = static_cast<std::uint8_t>(n);
      std::copy(text.begin() + from, text.begin() + from + n,
                blocks.begin() + b * kMsgTxtBlockSize + 1);
    }
    if (!WriteAllAt(base.handles[kMsgTxtFile], firstBlock * kMsgTxtBlockSize, blocks.data(),
                    blocks.size())) {
      return fail();
    }
  }

  MsgHdrRecord header = fields;
  header.number = record.highest;
  header.firstBlock = static_cast<std::uint16_t>(firstBlock);
  header.blockCount = static_cast<std::uint16_t>(blockCount);
  header.board = static_cast<std::uint8_t>(board);
  MsgHdrBytes hdr{};
  EncodeMsgHdr(header, hdr);
  written = 5;
  if (!WriteAllAt(base.handles[kMsgHdrFile], hdrAt, hdr.data(), kMsgHdrSize)) return fail();

  if (number) *number = record.highest;
  return unlockWith(true);
}

bool MarkHudsonReceived(HudsonBase& base, std::uint32_t position) {
  MsgHdrRecord header;
  MsgHdrBytes bytes;
  Handle hdr = base.handles[kMsgHdrFile];
  std::uint64_t at = std::uint64_t(position) * kMsgHdrSize;
  if (!ReadAllAt(hdr, at, bytes.data(), kMsgHdrSize)) return false;
  MsgToIdxBytes to{};
  EncodeMsgToIdx(kReceivedText, to);
  if (!WriteAllAt(base.handles[kMsgToIdxFile], std::uint64_t(position) * kMsgToIdxSize, to.data(),
                  kMsgToIdxSize)) {
    return false;
  }
  // Only the attribute byte changes; the rest of the header stays byte for byte.
  bytes[msghdr_layout::kAttribute] |= kHudsonReceived;
  return WriteAllAt(hdr, at + msghdr_layout::kAttribute, &bytes[msghdr_layout::kAttribute], 1);
}

bool LoadHudsonLastRead(HudsonBase& base, std::int32_t userRecord, HudsonLastRead& lastRead) {
  if (userRecord < 0) return false;
  LastReadBytes bytes;
  if (!ReadAllAt(base.handles[kLastReadFile], std::uint64_t(userRecord) * kLastReadRecordSize,
                 bytes.data(), kLastReadRecordSize)) {
    return false;
  }
  DecodeLastRead(bytes, lastRead);
  return true;
}

bool StoreHudsonLastRead(HudsonBase& base, std::int32_t userRecord,
                         const HudsonLastRead& lastRead) {
  if (userRecord < 0) return false;
  LastReadBytes bytes{};
  EncodeLastRead(lastRead, bytes);
  return WriteAllAt(base.handles[kLastReadFile], std::uint64_t(userRecord) * kLastReadRecordSize,
                    bytes.data(), kLastReadRecordSize);
}

}  // namespace kivo
