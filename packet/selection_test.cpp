/*
 * Runs messages through SelectMessage and then FilterMessage by way of Fixture::Packs, and checks
 * both the verdict and the counters. A Fixture keeps its lists, limits and counters from one Packs
 * call to the next, so later expectations in a block depend on the calls before them. The last
 * test covers ReceivedList by itself.
 */
#include "packet/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "packet/received_list.h"

namespace kivo {
namespace {

using namespace scanbits;

// The caller points at the user member beside it, so a test changes flags and lists through user
// and the next Packs call sees them. Moving a Fixture would leave that pointer on the old object.
struct Fixture {
  DoorUser user;
  ScanCaller caller;
  ScanCounters counters;
  std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
  Fixture() {
    caller.user = &user;
    caller.upperName = "CARLA CALLER";
    caller.upperAlias = "CC";
    caller.packetLimit = 100;
    caller.conferenceLimit = 50;
  }
  // Select, then filter: whether the message would be packed.
  bool Packs(const std::string& to, const std::string& from, std::uint8_t s, bool priv,
             const std::string& subject = "Subject", const std::string& text = "") {
    const Selection sel = SelectMessage(caller, counters, to, from, s, priv);
    // A message that is neither selected nor due for a keyword check stops here, having added to
    // the new count alone.
    if (!sel.selected && !sel.keywordCheck) return false;
    // Only the text's own bytes are copied; passing text.size() as the length keeps what an
    // earlier call left behind them out of the search.
    std::copy(text.begin(), text.end(), buffer->data());
    return FilterMessage(caller, counters, from, to, subject, sel, s, *buffer, text.size());
  }
};

TEST(SelectMessage, TypeBitsAndPrivacy) {
  struct Case {
    const char* name;
    const char* to;
    const char* from;
    std::uint8_t s;
    bool priv;
    bool packed;
  };
  const std::vector<Case> cases = {
      {"personal type: to the caller", "CARLA CALLER", "BOB", kPersonal, false, true},
      {"personal type: to the alias", "CC", "BOB", kPersonal, false, true},
      {"personal type: to ALL is not taken", "ALL", "BOB", kPersonal, false, false},
      {"personal wins over general and all", "BOB", "DAN", kPersonal | kGeneral | kAll, false,
       false},
      {"general: to ALL", "ALL", "BOB", kGeneral, false, true},
      {"general: ALLAN counts as ALL", "ALLAN", "BOB", kGeneral, false, true},
      {"general: to someone else", "BOB", "DAN", kGeneral, false, false},
      {"all: anyone", "BOB", "DAN", kAll, false, true},
      {"not selected", "CARLA CALLER", "BOB", 0, false, false},
      {"private between others, even with all", "BOB", "DAN", kAll, true, false},
      {"private between others with network feed", "BOB", "DAN", kNetworkFeed, true, true},
      {"private to the caller", "CARLA CALLER", "DAN", kAll, true, true},
      {"own message without w", "BOB", "CARLA CALLER", kAll, false, false},
      {"own message with w", "BOB", "CARLA CALLER", kAll | kOwn, false, true},
      {"own private message with w", "BOB", "CC", kAll | kOwn, true, true},
      {"own private message without w", "BOB", "CC", kAll, true, false},
  };
  for (const auto& c : cases) {
    // A new Fixture for each case starts the counters at zero, so the new count must be exactly 1,
    // whether the message is packed or not.
    Fixture f;
    EXPECT_EQ(f.Packs(c.to, c.from, c.s, c.priv), c.packed) << c.name;
    EXPECT_EQ(f.counters.total.newCount, 1) << c.name;
  }
}

TEST(SelectMessage, GlobalPersonalTakesMailInUnselectedAreas) {
  Fixture f;
  EXPECT_FALSE(f.Packs("CARLA CALLER", "BOB", 0, true));
  f.user.globalPersonal = true;
  EXPECT_TRUE(f.Packs("CARLA CALLER", "BOB", 0, true));
  // One, not two: the first call was refused while globalPersonal was off.
  EXPECT_EQ(f.counters.area.personal, 1);
  // globalPersonal opens an unselected area for mail to the caller, not for mail to ALL.
  EXPECT_FALSE(f.Packs("ALL", "BOB", 0, false));
}

TEST(SelectMessage, EmptyReceiverIsNotTheCaller) {
  Fixture f;
  // With no alias set, a plain comparison would take the empty receiver for the caller.
  f.caller.upperAlias.clear();
  EXPECT_FALSE(IsCaller(f.caller, ""));
  EXPECT_FALSE(f.Packs("", "BOB", kPersonal, false));
}

TEST(FilterMessage, TwitsFiltersAndKeywords) {
  {  // a twit is refused before anything else, also with a keyword match
    Fixture f;
    f.user.twits[3] = "TROLL";
    f.user.keywords[0] = "KIVO";
    EXPECT_FALSE(f.Packs("ALL", "TROLL", kAll | kKeywords, false, "KIVO news"));
    EXPECT_EQ(f.counters.area.filtered, 1);
    // Mail to the caller from a twit passes unless twitPersonal is on.
    EXPECT_TRUE(f.Packs("CC", "TROLL", kPersonal, false));
    f.user.twitPersonal = true;
    EXPECT_FALSE(f.Packs("CC", "TROLL", kPersonal, false));
  }
  {  // a filter refuses; a keyword rescues and counts as keyword
    Fixture f;
    f.user.filters[0] = "SPAM";
    EXPECT_FALSE(f.Packs("ALL", "BOB", kAll | kFilters, false, "Buy SPAM now"));
    EXPECT_EQ(f.counters.area.filtered, 1);
    f.user.keywords[2] = "KIVO";
    // The filter matches the subject and the keyword matches the text, where letter case is
    // ignored, so "kivo" is found by KIVO.
    EXPECT_TRUE(f.Packs("ALL", "BOB", kAll | kFilters | kKeywords, false, "SPAM", "about kivo"));
    EXPECT_EQ(f.counters.area.keyword, 1);
    // Still 1 from the first call: a message rescued by a keyword isn't counted as filtered.
    EXPECT_EQ(f.counters.area.filtered, 1);
    EXPECT_EQ(f.counters.area.packed, 1);
    // Filters apply to personal mail only with filterPersonal.
    EXPECT_TRUE(f.Packs("CC", "BOB", kAll | kFilters, false, "SPAM"));
    f.user.filterPersonal = true;
    EXPECT_FALSE(f.Packs("CC", "BOB", kAll | kFilters, false, "SPAM"));
  }
  {  // a keyword adds a message the type would not take; found in sender, receiver or text
    Fixture f;
    f.user.keywords[0] = "QWK";
    // kPersonal doesn't select mail from DAN to BOB; keywordCheck alone carries it on to
    // FilterMessage.
    EXPECT_TRUE(f.Packs("BOB", "DAN", kPersonal | kKeywords, false, "Hi", "about qwk readers"));
    EXPECT_TRUE(f.Packs("QWK FAN", "DAN", kPersonal | kKeywords, false));
    EXPECT_FALSE(f.Packs("BOB", "DAN", kPersonal | kKeywords, false, "qwk"));  // subjects exact
    EXPECT_FALSE(f.Packs("BOB", "DAN", kPersonal, false, "QWK"));  // keywords not applied
    f.user.globalKeywords = true;
    EXPECT_TRUE(f.Packs("BOB", "DAN", kPersonal, false, "QWK"));
    // The three hits are in the text, in the receiver and, with globalKeywords on, in the subject;
    // the two refused messages add nothing.
    EXPECT_EQ(f.counters.area.keyword, 3);
    // A private message between others is never rescued by a keyword.
    EXPECT_FALSE(f.Packs("BOB", "DAN", kAll | kKeywords, true, "QWK"));
  }
}

TEST(SelectMessage, LimitsStopSelection) {
  Fixture f;
  // The packet limit stays at 100, so the conference limit is the one that stops the selection
  // first.
  f.caller.conferenceLimit = 2;
  EXPECT_TRUE(f.Packs("ALL", "BOB", kAll, false));
  EXPECT_TRUE(f.Packs("ALL", "BOB", kAll, false));
  // Two packed messages are no longer below a limit of 2.
  EXPECT_FALSE(UnderLimits(f.caller, f.counters));
  EXPECT_FALSE(f.Packs("ALL", "BOB", kAll, false));
  EXPECT_EQ(f.counters.area.newCount, 3);  // still counted as new
  // Clears the area's counts but keeps the packed total at 2, so the next message brings it to 3.
  f.counters.StartArea();
  EXPECT_TRUE(f.Packs("ALL", "BOB", kAll, false));  // next area
  // The total is now 3 and the area's count only 1, so it is the packet limit that refuses the
  // next message.
  f.caller.packetLimit = 3;
  EXPECT_FALSE(f.Packs("ALL", "BOB", kAll, false));  // the packet is full
  f.user.ignoreLimits = true;
  EXPECT_TRUE(f.Packs("ALL", "BOB", kAll, false));
}

TEST(ReceivedList, FullListReplacesItsLastEntry) {
  ReceivedList list;
  // Fills the list exactly: position i goes to slot i - 1, so slot 254 holds 255.
  for (std::uint32_t i = 1; i <= 255; ++i) list.Add(1, i);
  ASSERT_EQ(list.size(), 255u);
  // This entry and the next both land in slot 254, so the second overwrites the first, while slot
  // 253 keeps position 254.
  list.Add(2, 256);
  list.Add(3, 257);
  EXPECT_EQ(list.size(), 255u);
  EXPECT_EQ(list[253].position, 254u);
  EXPECT_EQ(list[254].area, 3);
  EXPECT_EQ(list[254].position, 257u);
  list.Clear();
  list.AddHudson(2, 17);
  EXPECT_EQ(list[0].area, 0);
  // 2 * 65536 + 17 = 131089: the index position sits in the upper 16 bits and the message number
  // in the lower 16.
  EXPECT_EQ(list[0].position, 2u * 65536 + 17);
}

}  // namespace
}  // namespace kivo
