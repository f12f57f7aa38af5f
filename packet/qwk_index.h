// QWK index files: records of 5 bytes, the block number of a message's header block in
// MESSAGES.DAT as a Microsoft Binary Format single (bytes 0-3) and the conference number's low
// 8 bits (byte 4). One file per conference ("007.NDX", "1234.NDX") and PERSONAL.NDX for the
// messages addressed to the caller, each in packing order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

struct Toolkit;

inline constexpr std::size_t kIndexRecordSize = 5;

// The conference number with leading zeros to at least three digits, and ".NDX".
std::string IndexFileName(std::uint16_t conference);
std::array<std::uint8_t, kIndexRecordSize> MakeIndexRecord(std::uint32_t block,
                                                           std::uint16_t conference);
// Opens the file (created when missing, then appended to), writes one record and closes it.
// A file that cannot be opened is passed over.
void WriteIndexEntry(Toolkit& tk, std::string_view fileName, std::uint32_t block,
                     std::uint16_t conference);

}  // namespace kivo
