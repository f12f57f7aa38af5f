#include "msgbase/hudson_base.h"

#include <algorithm>
#include <tuple>

#include "msgbase/file_io.h"
#include "toolkit/platform/clock.h"

namespace kivo {
namespace {

// Index entries looked at, from the newest back, when MSGINFO.BBS has to catch up with them.
constexpr int kInfoCatchUp = 16;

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

  std::int64_t idxSize = HandleSize(base.handles[kMsgIdxFile]);
  std::int64_t toSize = HandleSize(base.handles[kMsgToIdxFile]);
  std::int64_t txtSize = HandleSize(base.handles[kMsgTxtFile]);
  std::int64_t hdrSize = HandleSize(base.handles[kMsgHdrFile]);
  if (idxSize < 0 || toSize < 0 || txtSize < 0 || hdrSize < 0) return unlockWith(false);

  // Where each part goes. A post that was stopped half-way (a door killed) left one header or
  // receiver entry more than the index has (the index record, which makes a message visible,
  // is written after them), or one index record more than the headers (a writer that begins with
  // the index): that one record is cut back and overwritten, so that record k of MSGIDX, MSGHDR
  // and MSGTOIDX stays the same message. Files that differ by more (a base damaged otherwise, or
  // a MSGTOIDX.BBS made empty) are each appended to at their own end, as always.
  const std::uint64_t idxRecords = static_cast<std::uint64_t>(idxSize) / kMsgIdxSize;
  const std::uint64_t hdrRecords = static_cast<std::uint64_t>(hdrSize) / kMsgHdrSize;
  const std::uint64_t toRecords = static_cast<std::uint64_t>(toSize) / kMsgToIdxSize;
  const std::uint64_t n = std::min(idxRecords, hdrRecords);
  const bool torn = std::max(idxRecords, hdrRecords) - n <= 1;
  const std::uint64_t idxAt = (torn ? n : idxRecords) * kMsgIdxSize;
  const std::uint64_t hdrAt = (torn ? n : hdrRecords) * kMsgHdrSize;
  const std::uint64_t toAt =
      (torn && (toRecords == n || toRecords == n + 1) ? n : toRecords) * kMsgToIdxSize;
  std::uint64_t firstBlock = static_cast<std::uint64_t>(txtSize) / kMsgTxtBlockSize;
  // The header holds the first block in 16 bits: a text file beyond that is full.
  if (blockCount > 0 && firstBlock > 0xFFFF) return unlockWith(false);
  for (const auto& [file, size, at] :
       {std::tuple{kMsgIdxFile, idxSize, idxAt}, std::tuple{kMsgHdrFile, hdrSize, hdrAt},
        std::tuple{kMsgToIdxFile, toSize, toAt}}) {
    if (static_cast<std::uint64_t>(size) > at && !TruncateHandle(base.handles[file], at)) {
      return unlockWith(false);
    }
  }

  // MSGINFO.BBS is written last, so a post stopped after its index record left it behind the
  // index: the messages numbered above its highest are counted in now.
  const std::int16_t counted = record.highest;
  std::uint64_t p = idxAt / kMsgIdxSize;
  for (int seen = 0; p > 0 && seen < kInfoCatchUp; ++seen, --p) {
    std::uint8_t idx[kMsgIdxSize];
    if (!ReadAllAt(base.handles[kMsgIdxFile], (p - 1) * kMsgIdxSize, idx, kMsgIdxSize)) break;
    const MsgIdxRecord entry = DecodeMsgIdx(idx);
    if (entry.number > 0 && entry.number <= counted) break;
    if (entry.number <= 0) continue;  // deleted
    record.highest = std::max(record.highest, entry.number);
    record.total = static_cast<std::uint16_t>(record.total + 1);
    if (entry.board >= 1 && entry.board <= kHudsonBoards) {
      record.active[entry.board] = static_cast<std::uint16_t>(record.active[entry.board] + 1);
    }
  }
  MsgInfoBytes repairedInfo = oldInfo;
  EncodeMsgInfo(record, repairedInfo);
  if (record.highest >= kHudsonMaxNumber) return unlockWith(false);

  record.highest = static_cast<std::int16_t>(record.highest + 1);
  record.total = static_cast<std::uint16_t>(record.total + 1);
  record.active[board] = static_cast<std::uint16_t>(record.active[board] + 1);
  MsgInfoBytes newInfo = oldInfo;
  EncodeMsgInfo(record, newInfo);

  // Undo of a failed write: every file cut back to where this message began, while the lock is
  // still held. The index record, written after the text, the header and the receiver entry,
  // makes the message visible; MSGINFO.BBS follows it.
  int written = 0;  // parts begun: 1 text, 2 header, 3 receiver, 4 index, 5 info
  auto fail = [&]() {
    if (written >= 5) WriteAllAt(info, 0, repairedInfo.data(), kMsgInfoSize);
    if (written >= 4) TruncateHandle(base.handles[kMsgIdxFile], idxAt);
    if (written >= 3) TruncateHandle(base.handles[kMsgToIdxFile], toAt);
    if (written >= 2) TruncateHandle(base.handles[kMsgHdrFile], hdrAt);
    if (written >= 1) TruncateHandle(base.handles[kMsgTxtFile], firstBlock * kMsgTxtBlockSize);
    return unlockWith(false);
  };

  written = 1;
  if (blockCount > 0) {
    std::vector<std::uint8_t> blocks(blockCount * kMsgTxtBlockSize, 0);
    for (std::size_t b = 0; b < blockCount; ++b) {
      std::size_t from = b * kMsgTxtBlockChars;
      std::size_t k = std::min(kMsgTxtBlockChars, text.size() - from);
      blocks[b * kMsgTxtBlockSize] = static_cast<std::uint8_t>(k);
      std::copy(text.begin() + from, text.begin() + from + k,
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
  written = 2;
  if (!WriteAllAt(base.handles[kMsgHdrFile], hdrAt, hdr.data(), kMsgHdrSize)) return fail();

  MsgToIdxBytes to{};
  EncodeMsgToIdx(fields.receiver, to);
  written = 3;
  if (!WriteAllAt(base.handles[kMsgToIdxFile], toAt, to.data(), kMsgToIdxSize)) return fail();

  std::uint8_t idx[kMsgIdxSize];
  EncodeMsgIdx({record.highest, static_cast<std::uint8_t>(board)}, idx);
  written = 4;
  if (!WriteAllAt(base.handles[kMsgIdxFile], idxAt, idx, kMsgIdxSize)) return fail();

  written = 5;
  if (!WriteAllAt(info, 0, newInfo.data(), kMsgInfoSize)) return fail();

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
