#include "toolkit/protocol_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/toolkit_fixture.h"
#include "toolkit/console.h"
#include "toolkit/external.h"

namespace kivo {
namespace {

// The end frame of a ZMODEM session as lrzsz's receiver sends it (CR, LF with the top bit set,
// no XON), and the same header as other frames end (CR, LF, XON).
const std::string kZfin =
    "**\x18"
    "B0800000000022d\r\x8a";
const std::string kZfinXon =
    "**\x18"
    "B0800000000022d\r\n\x11";
// A binary header with CRC-32 (ZRPOS, one data byte escaped) and a CRC-16 one (ZDATA).
const std::string kBinary32 = std::string(
    "*\x18"
    "C\x09\x18\x50\x00\x00\x00\x12\x34\x56\x78",
    13);
const std::string kBinary16 = std::string(
    "*\x18"
    "A\x0a\x00\x01\x00\x00\xab\xcd",
    10);
const std::string kCancel = std::string(10, '\x18') + std::string(10, '\b');

// What the caller sends, in pieces: each piece comes gapMs after the one before.
struct Piece {
  std::int64_t gapMs;
  std::string bytes;
};

struct Case {
  const char* name;
  std::vector<Piece> input;
  std::string keys;  // what passes the filter
  bool armedAfter;
};

class ProtocolInputTableTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProtocolInputTableTest, PassesOnlyTheCallersOwnKeys) {
  const Case& c = GetParam();
  ProtocolInputFilter filter;
  std::int64_t now = 1000;
  filter.Arm(now);
  std::string keys;
  for (const Piece& piece : c.input) {
    now += piece.gapMs;
    filter.Tick(now);
    for (char b : piece.bytes) filter.Take(static_cast<std::uint8_t>(b), now);
    while (filter.KeyWaiting()) keys += static_cast<char>(filter.NextKey());
  }
  EXPECT_EQ(keys, c.keys);
  EXPECT_EQ(filter.armed(), c.armedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolInputTableTest,
    ::testing::Values(
        Case{"HexEndFrame", {{0, kZfinXon}}, "", true},
        Case{"ReceiverEndFrame", {{0, kZfin}}, "", true},
        Case{"RepeatedEndFrames", {{0, kZfin}, {10, kZfin}, {9000, kZfinXon + kZfin}}, "", true},
        Case{"SendersOverAndOut", {{0, "OO"}, {0, kZfin + "OO"}}, "", true},
        Case{"KeyAfterTheFrames", {{0, kZfin + kZfin + " "}}, " ", false},
        Case{"OwnCrAfterTheFrame", {{0, kZfin}, {200, "\r"}}, "\r", false},
        Case{"OwnCrAfterTheXon", {{0, kZfinXon + "\r"}}, "\r", false},
        // The frame split over reads, as a slow line delivers it.
        Case{"FrameSplitAcrossReads",
             {{0, "*"},
              {4, "*"},
              {4, "\x18"},
              {4, "B08000"},
              {8, "00000022d\r"},
              {4, "\x8a"},
              {300, "Y"}},
             "Y",
             false},
        Case{"BinaryHeaders", {{0, kBinary32 + kBinary16}, {50, "n"}}, "n", false},
        Case{"CancelSequence", {{0, kCancel}, {100, "\r"}}, "\r", false},
        // No frame came: the caller's keys pass at once, and after the first one nothing is
        // looked at any more (not even a frame).
        Case{"PlainKeys", {{0, "Y"}, {10, "es" + kZfin}}, "Yes" + kZfin, false},
        // A third "O" is the caller's.
        Case{"ThirdOIsAKey", {{0, "OOO"}}, "O", false},
        // A pad that no ZDLE follows is the caller's key, as soon as the next byte shows it or
        // after the hold time.
        Case{"PadThenKey", {{0, "**x"}}, "**x", false},
        Case{"PadAlone", {{0, "*"}, {ProtocolInputFilter::kHoldMs, ""}}, "*", false},
        // A frame cut off: after a pause the next byte is looked at afresh.
        Case{"FrameCutOff",
             {{0,
               "**\x18"
               "B0800"},
              {ProtocolInputFilter::kFrameMs, "5"}},
             "5",
             false},
        Case{"QuietLineDisarms", {{ProtocolInputFilter::kQuietMs, "O"}}, "O", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ProtocolInputFilter, UnarmedPassesEverything) {
  ProtocolInputFilter filter;
  std::string keys;
  for (char b : kZfin + "OO") filter.Take(static_cast<std::uint8_t>(b), 0);
  while (filter.KeyWaiting()) keys += static_cast<char>(filter.NextKey());
  EXPECT_EQ(keys, kZfin + "OO");
}

class ProtocolInputConsoleTest : public testing::ToolkitFixture {};

// After a transfer the door reads the caller's keys as always, with the frames that the
// caller's side still sends left out; held bytes and the rest of the line keep their order.
// Each repeated end frame is answered as the door's side of the transfer answers it.
TEST_F(ProtocolInputConsoleTest, FramesAfterATransferNeverReachThePrompt) {
  SettleLine(tk, TransferRole::Sender);
  EXPECT_TRUE(tk.protocolInput.armed());
  line.Type(kZfin + kZfin);
  EXPECT_FALSE(KeyReady(tk));
  line.Type("*");
  EXPECT_FALSE(KeyReady(tk));
  line.Type("\x18");  // the pad was a frame's
  line.Type("B0800000000022d\r\x8a");
  line.Type("\rN*");
  EXPECT_EQ(GetKey(tk), '\r');
  EXPECT_FALSE(tk.protocolInput.armed());
  EXPECT_EQ(GetKey(tk), 'N');
  EXPECT_EQ(GetKey(tk), '*');
  EXPECT_EQ(line.sent(), "OOOOOO");
}

// What arrives during the quiet wait is dropped, the caller's stray bytes too, and the watch
// goes on afterwards.
TEST_F(ProtocolInputConsoleTest, QuietWaitDropsWhatCameAndWatchesOn) {
  line.Type("OO" + kCancel + "garbage" + kZfin);
  SettleLine(tk, TransferRole::Receiver);
  EXPECT_FALSE(KeyReady(tk));
  line.Type(kZfin + " ");
  EXPECT_EQ(GetKey(tk), ' ');
  // The receiver's answer, twice: the first frame came during the wait, the second at the prompt.
  EXPECT_EQ(ProtocolInputFilter::ZfinHeader(), kZfin);
  EXPECT_EQ(line.sent(), kZfin + kZfin);
}

}  // namespace
}  // namespace kivo
