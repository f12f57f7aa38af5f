/*
 * Converts a caller's record between the previous layout and the current one by means of one
 * table, kCopies, read in either direction. Fields are moved as raw bytes, length bytes included,
 * without decoding or checking them, so neither direction can fail. EncodePreviousUser first
 * encodes the user as a current record and picks the bytes from that. Both results start zeroed,
 * so bytes outside the table stay 0, apart from the record number.
 */
#include "utils/common/previous_user_record.h"

#include <algorithm>
#include <cstring>

#include "toolkit/bytes.h"

namespace kivo {
namespace {

namespace uf = userfile;
namespace pu = prevuser;

// One carried-over field: where it lies in the previous record, where in the current one.
struct FieldCopy {
  // Both offsets count from the start of their record; the single size means a field must be laid
  // out alike in both.
  std::size_t previous;
  std::size_t current;
  std::size_t size;
};

// Serves filters and keywords alike: 15 * 21 = 315 bytes, the distance from 89 to 404.
constexpr std::size_t kListBytes = uf::kListEntries * (uf::kFilterLength + 1);
constexpr std::size_t kTwitBytes = uf::kListEntries * (uf::kTwitLength + 1);

// The table of the previous layout, in its order.
constexpr FieldCopy kCopies[] = {
    {pu::kName, uf::kName, uf::kNameLength + 1},
    {pu::kLastDownloadDate, uf::kLastDownloadDate, uf::kLastDownloadDateLength + 1},
    {pu::kLastDownloadTime, uf::kLastDownloadTime, uf::kLastDownloadTimeLength + 1},
    {pu::kDownloadCount, uf::kDownloadCount, 2},
    {pu::kFilters, uf::kFilters, kListBytes},
    {pu::kKeywords, uf::kKeywords, kListBytes},
    {pu::kTwits, uf::kTwits, kTwitBytes},
    {pu::kAreaSelection, uf::kAreaSelection, pu::kAreaCount},
    {pu::kArchiver, uf::kArchiver, 1},
    {pu::kProtocol, uf::kProtocol, 1},
    {pu::kReserved10, uf::kReserved74, uf::kReserved74Size},
    {pu::kPacketLimitChoice, uf::kPacketLimitChoice, 2},
    {pu::kConferenceLimitChoice, uf::kConferenceLimitChoice, 2},
    {pu::kCreateIndexes, uf::kCreateIndexes, pu::kShortLists - pu::kCreateIndexes + 1},
    {pu::kNewFilesSince, uf::kNewFilesSince, 4},
    {pu::kLocalName, uf::kLocalName, uf::kLocalNameLength + 1},
    {pu::kIgnoreLimits, uf::kIgnoreLimits, 1},
    {pu::kNumericExtension, uf::kNumericExtension, 1},
    {pu::kPacketSequence, uf::kPacketSequence, 2},
    {pu::kReserved16, uf::kReserved64, 2},
    {pu::kUserSerial, uf::kUserSerial, 2},
    {pu::kMarkedDeleted, uf::kMarkedDeleted, 1},
};

// The ten flags from createIndexes to shortLists are copied as one run of 2137 - 2128 + 1 bytes,
// which needs the same span in both layouts.
static_assert(uf::kShortLists - uf::kCreateIndexes == pu::kShortLists - pu::kCreateIndexes);
// kListBytes is computed from the filter length but also used for the keywords.
static_assert(uf::kFilterLength == uf::kKeywordLength);

}  // namespace

PreviousUserBytes EncodePreviousUser(const DoorUser& user) {
  const DoorUserBytes current = EncodeDoorUser(user);
  PreviousUserBytes previous{};
  for (const FieldCopy& f : kCopies) {
    std::memcpy(previous.data() + f.previous, current.data() + f.current, f.size);
  }
  return previous;
}

// previous must point at a whole previous record; its length is not passed and cannot be checked.
DoorUserBytes ConvertPreviousUser(const std::uint8_t* previous, std::uint16_t recordNumber) {
  DoorUserBytes current{};
  for (const FieldCopy& f : kCopies) {
    std::memcpy(current.data() + f.current, previous + f.previous, f.size);
  }
  // The table has no entry for this field, so the number has to come from the caller.
  PutU16(current.data(), uf::kRecordNumber, recordNumber);
  return current;
}

}  // namespace kivo
