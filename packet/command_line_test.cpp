/*
 * Pins down the rounding of the transfer estimate and the limits of the packet sequence.
 */
#include "packet/command_line.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(TransferEstimate, At2400And14400Bps) {
  EXPECT_EQ(TransferRate(2400), 228u);
  // 100000 / 228 gives 438 whole seconds, which is 7:18.
  EXPECT_EQ(TransferEstimate(100000, 2400), "7:18");
  EXPECT_EQ(TransferRate(14400), 1584u);
  EXPECT_EQ(TransferEstimate(100000, 14400), "1:03");
  EXPECT_EQ(TransferRate(9600), 1056u);            // the 150 bonus from 9600 up
  EXPECT_EQ(TransferEstimate(100000, 0), "0:00");  // local caller
  // 950 * 5 / 10000 rounds down to 0, so no division takes place.
  EXPECT_EQ(TransferEstimate(100000, 5), "0:00");  // a rate too low to estimate
}

TEST(PacketFileName, ExtensionsAndSequence) {
  std::uint16_t sequence = 0;
  EXPECT_EQ(PacketFileName("KIVOTEST", false, sequence), "KIVOTEST.QWK");
  EXPECT_EQ(PacketFileName("KIVOTEST", true, sequence), "KIVOTEST.Q00");
  sequence = 100;
  EXPECT_EQ(PacketFileName("KIVOTEST", true, sequence), "KIVOTEST.Q01");
  EXPECT_EQ(sequence, 1);
  // 99 is the highest sequence used as it stands.
  sequence = 99;
  EXPECT_EQ(PacketFileName("KIVOTEST", true, sequence), "KIVOTEST.Q99");
}

}  // namespace
}  // namespace kivo
