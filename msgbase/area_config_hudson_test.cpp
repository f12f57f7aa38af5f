#include <gtest/gtest.h>

#include <vector>

#include "msgbase/area_config.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/platform/clock.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

AreaRecord Area(const std::string& name, bool jam) {
  AreaRecord a;
  a.areaName = name;
  if (jam) {
    a.areaAttribute = kAreaJam;
    a.jamBase = "/bbs/jam/" + name;
  }
  return a;
}

// Only a used record that is not a JAM base is a Hudson area, and only among the 2000 areas.
TEST(AreaConfigHudson, OnlyAUsedNonJamRecordAmongTheAreasCounts) {
  FakeClock clock;
  Toolkit tk(clock);
  testing::TempDir dir;
  const std::string board = dir.path() + "/";
  const AreaRecord unused;  // empty name: its attribute says Hudson, but no area is there
  std::vector<AreaRecord> beyond(2001, Area("jam", true));
  beyond.back() = Area("late", false);
  struct Case {
    const char* name;
    std::vector<AreaRecord> areas;
    bool hudson;
  } cases[] = {
      {"no areas", {}, false},
      {"JAM areas and an unused record", {Area("one", true), unused, Area("two", true)}, false},
      {"a Hudson area after JAM areas", {Area("one", true), unused, Area("two", false)}, true},
      {"a Hudson area as record 2001", beyond, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile(board + "MESSAGES.RA", EncodeAreaFile(c.areas));
    AreaConfig areas;
    ASSERT_TRUE(OpenAreaConfiguration(tk, board, areas));
    EXPECT_EQ(areas.hasHudsonArea, c.hudson);
    AreaRecord first;
    EXPECT_EQ(ReadNextAreaRecord(areas, first), !c.areas.empty());
    if (!c.areas.empty()) {
      EXPECT_EQ(first.areaName, c.areas[0].areaName);
    }
    CloseAreaFile(areas);
  }
}

}  // namespace
}  // namespace kivo
