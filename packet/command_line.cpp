/*
 * Computes a packet's file name and a transfer-time estimate in whole-number arithmetic.
 */
#include "packet/command_line.h"

#include <cstdio>

namespace kivo {

std::string PacketFileName(std::string_view packetId, bool numericExtension,
                           std::uint16_t& packetSequence) {
  std::string name(packetId);
  if (!numericExtension) return name + ".QWK";
  // Only values above 99 are reset; 0 stays and gives ".Q00". The counter is not advanced here.
  if (packetSequence > 99) packetSequence = 1;
  char ext[8];
  std::snprintf(ext, sizeof ext, ".Q%02u", static_cast<unsigned>(packetSequence));
  return name + ext;
}

std::uint32_t TransferRate(std::uint32_t baud) {
  return (950 + (baud >= 9600 ? 150 : 0)) * baud / 10000;
}

std::string TransferEstimate(std::uint32_t size, std::uint32_t baud) {
  const std::uint32_t rate = TransferRate(baud);
  // Low rates round down to 0, which must not become the divisor.
  const std::uint32_t seconds = baud != 0 && rate != 0 ? size / rate : 0;
  char text[24];
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
  return text;
}

}  // namespace kivo
