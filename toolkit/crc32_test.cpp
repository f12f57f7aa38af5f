#include "toolkit/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

TEST(Crc32, NoFinalInversion) {
  EXPECT_EQ(Crc32("abc"), 0xCADBBE3Du);        // ~0x352441C2
  EXPECT_EQ(Crc32("123456789"), 0x340BC6D9u);  // ~0xCBF43926
  EXPECT_EQ(Crc32(""), 0xFFFFFFFFu);
}

TEST(Crc32, UpdateInPiecesEqualsOneRun) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 37));
  std::uint32_t crc = kCrc32Start;
  crc = Crc32Update(crc, bytes.substr(0, 1));
  crc = Crc32Update(crc, bytes.substr(1, 500));
  crc = Crc32Update(crc, bytes.data() + 501, bytes.size() - 501);
  EXPECT_EQ(crc, Crc32(bytes));
  // Bytes 0x00, 0x7F, 0x80, 0xFF go through the table as unsigned values.
  EXPECT_NE(Crc32(std::string("\x80", 1)), Crc32(std::string("\x7F", 1)));
  EXPECT_EQ(Crc32(std::string("\xFF", 1)), 0x00FFFFFFu);
}

}  // namespace
}  // namespace kivo
