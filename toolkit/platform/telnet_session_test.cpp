#include "toolkit/platform/telnet_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

// Telnet bytes written out (RFC 854, 855): IAC and the commands and options used here.
constexpr char kIac = '\xff';
const std::string kDo = "\xff\xfd";
const std::string kDont = "\xff\xfe";
const std::string kWill = "\xff\xfb";
const std::string kWont = "\xff\xfc";
const std::string kSb = "\xff\xfa";
const std::string kSe = "\xff\xf0";
constexpr char kBinary = '\x00';
constexpr char kEcho = '\x01';
constexpr char kSga = '\x03';
constexpr char kTtype = '\x18';
constexpr char kNaws = '\x1f';
const std::string kNul(1, '\0');

std::string Take(std::string& buffer) {
  return std::exchange(buffer, {});
}

void Receive(TelnetSession& s, const std::string& bytes) {
  s.Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void Send(TelnetSession& s, const std::string& bytes) {
  s.Send(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

struct InputCase {
  const char* name;
  std::vector<std::string> pieces;  // as the socket delivers them
  std::string keys;                 // what the door reads
  std::string answers;              // what goes back to the caller
};

class TelnetInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(TelnetInputTest, KeysAreTakenOutAndNegotiationsAnswered) {
  const InputCase& c = GetParam();
  TelnetSession session;
  std::string keys;
  std::string answers;
  for (const std::string& piece : c.pieces) {
    Receive(session, piece);
    keys += Take(session.input());
    answers += Take(session.output());
  }
  EXPECT_EQ(keys, c.keys);
  EXPECT_EQ(answers, c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetInputTest,
    ::testing::Values(
        InputCase{"PlainKeys", {"Yes"}, "Yes", ""},
        InputCase{"DoubledIacIsOneByte",
                  {"a\xff\xff"
                   "b"},
                  "a\xff"
                  "b",
                  ""},
        InputCase{"IacSplitAcrossReads",
                  {"a\xff",
                   "\xff"
                   "b",
                   "\xff",
                   "\xf1"
                   "c"},
                  "a\xff"
                  "bc",
                  ""},
        InputCase{"CrLfAndCrNulAreOneCr", {"1\r\n2\r" + kNul + "3\r"}, "1\r2\r3\r", ""},
        InputCase{"CrPairSplitAcrossReads", {"1\r", "\n2\r", kNul + "3"}, "1\r2\r3", ""},
        InputCase{"CrThenOtherByteStays", {"\rx\r\r\n"}, "\rx\r\r", ""},
        // Commands without options (NOP, AYT, GA ...) are dropped.
        InputCase{"CommandsDropped",
                  {"a\xff\xf1"
                   "b\xff\xf6"
                   "c\xff\xf9"},
                  "abc",
                  ""},
        InputCase{"SubnegotiationsTakenOut",
                  {"N" + kSb + kNaws + std::string("\x00\x50\x00\x19", 4) + kSe + "A",
                   kSb + kTtype + kNul + "XTERM" + kSe + "W"},
                  "NAW",
                  ""},
        // A subnegotiation cut over reads, with a doubled IAC inside.
        InputCase{"SubnegotiationSplit",
                  {"x" + kSb + kNaws + kNul, std::string("\xff\xff\x00", 3), "\x19\xff", "\xf0y"},
                  "xy",
                  ""},
        InputCase{"CallersRequestsAnswered",
                  {kDo + kEcho + kDo + kSga + kWill + kSga + kWill + kNaws + kWill + kTtype + kDo +
                   '\x05'},
                  "",
                  kWill + kEcho + kWill + kSga + kDo + kSga + kDo + kNaws + kDont + kTtype + kWont +
                      '\x05'},
        // Refusals of what was never on, and repeats, get no answer (no loop of answers).
        InputCase{"AnswersNotAnswered", {kWont + kEcho + kDont + kSga + kDont + '\x2a'}, "", ""},
        InputCase{"NegotiationMidKeys", {"ab" + kWill + kNaws + "cd"}, "abcd", kDo + kNaws}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST(TelnetSession, StartOffersEchoAndSuppressGoAhead) {
  TelnetSession session;
  session.Start();
  EXPECT_EQ(Take(session.output()), kWill + kEcho + kWill + kSga);
  // The caller agrees: nothing more to say.
  Receive(session, kDo + kEcho + kDo + kSga);
  EXPECT_EQ(Take(session.output()), "");
}

TEST(TelnetSession, OutputDoublesIacAndStuffsCrUntilBinary) {
  TelnetSession session;
  Send(session,
       "a\xff"
       "b\rc\n\r");
  EXPECT_EQ(Take(session.output()),
            "a\xff\xff"
            "b\r" +
                kNul + "c\n\r" + kNul);
  session.RequestBinary();
  EXPECT_EQ(Take(session.output()), kWill + kBinary + kDo + kBinary);
  EXPECT_FALSE(session.BinaryAgreed());
  Receive(session, kDo + kBinary + kWill + kBinary);
  EXPECT_TRUE(session.BinaryAgreed());
  EXPECT_TRUE(session.doorBinary());
  EXPECT_TRUE(session.callerBinary());
  Send(session, "\r\xff\r");
  EXPECT_EQ(Take(session.output()), "\r\xff\xff\r");
  // In binary the caller's CR LF is two bytes.
  Receive(session, "\r\n\r" + kNul);
  EXPECT_EQ(Take(session.input()), "\r\n\r" + kNul);
  session.RestoreModes();
  EXPECT_EQ(Take(session.output()), kWont + kBinary + kDont + kBinary);
  EXPECT_FALSE(session.doorBinary());
  EXPECT_FALSE(session.callerBinary());
  Receive(session, kDont + kBinary + kWont + kBinary);
  EXPECT_EQ(Take(session.output()), "");
  Receive(session, "\r\n");
  EXPECT_EQ(Take(session.input()), "\r");
}

TEST(TelnetSession, CallerThatRefusesBinaryStaysANetworkTerminal) {
  TelnetSession session;
  session.RequestBinary();
  Take(session.output());
  Receive(session, kDont + kBinary + kWont + kBinary);
  EXPECT_FALSE(session.BinaryAgreed());  // the line stops waiting after a while
  EXPECT_FALSE(session.doorBinary());
  EXPECT_FALSE(session.callerBinary());
  Send(session, "\r\n");
  EXPECT_EQ(Take(session.output()), "\r" + kNul + "\n");
  Receive(session, "\r" + kNul + "\n");
  EXPECT_EQ(Take(session.input()), "\r\n");
  // Nothing to put back: it never went on.
  session.RestoreModes();
  EXPECT_EQ(Take(session.output()), "");
}

TEST(TelnetSession, WindowSizeIsNoted) {
  TelnetSession session;
  Receive(session, kWill + kNaws + kSb + kNaws + std::string("\x00\x84\x00\x2b", 4) + kSe);
  EXPECT_EQ(session.columns(), 132);
  EXPECT_EQ(session.rows(), 43);
}

// Endless subnegotiations and floods of commands: nothing gathers, the keys around them pass.
TEST(TelnetSession, FloodsKeepMemoryBounded) {
  TelnetSession session;
  Receive(session, "a" + kSb + kTtype);
  const std::string filler(4096, 'x');
  for (int i = 0; i < 1000; ++i) Receive(session, filler);  // 4 MB, never closed
  Receive(session, kSe + "b");
  std::string nops;
  for (int i = 0; i < 100000; ++i) nops += std::string("\xff\xf1");
  Receive(session, nops + "c");
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += kDo + '\x2a';
  Receive(session, flood);
  EXPECT_LE(session.output().size(), 20000u * 3);  // one refusal each, taken by the line
  Receive(session, "d");
  EXPECT_EQ(session.input().substr(0, 8), "abcd");
  EXPECT_EQ(session.input().size(), 4u);
  EXPECT_FALSE(session.broken());
}

// Only a server may compress its stream: a caller's IAC SB COMPRESS2 is an unknown
// subnegotiation, and what follows stays plain (libtelnet would inflate it, and crash on a
// damaged stream).
TEST(TelnetSession, CallerCompressingItsStreamIsIgnored) {
  TelnetSession session;
  Receive(session, "a" + kSb + '\x56' + kSe + "b" + kSb + '\x56' + kIac + "\xf0" + "c");
  EXPECT_FALSE(session.broken());
  EXPECT_EQ(session.input(), "abc");
  // An escaped IAC before SB is data, not a command.
  Receive(session, "\xff\xff\xfa\x56");
  EXPECT_EQ(session.input(), "abc\xff\xfa\x56");
}

}  // namespace
}  // namespace kivo
