// Small rules of the download: the packet's file name and the transfer-time estimate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// packetId + ".QWK", or with numbered extensions ".Q" and the sequence as two digits; a sequence
// above 99 is set back to 1 first (the caller's counter changes with it).
std::string PacketFileName(std::string_view packetId, bool numericExtension,
                           std::uint16_t& packetSequence);

// Bytes per second of a connect rate: (950, +150 from 9600 bps) * baud / 10000.
std::uint32_t TransferRate(std::uint32_t baud);
// "m:ss" of size / rate; "0:00" for a local call (and a rate too low to estimate).
std::string TransferEstimate(std::uint32_t size, std::uint32_t baud);

}  // namespace kivo
