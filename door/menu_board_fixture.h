// A board for the tests of the menu and its screens: a remote caller (the toolkit fixture) in
// ANSI mode with 45 minutes left, the door's shipped screens and help files, and 45 areas in
// MESSAGES.RA, of which 42 are readable:
//
//   1        Hudson board, messages 1 to 5           3, 40    for the sysop only (security 200)
//   2        JAM base TWO, base number 1, 10 msgs    44       no name
//   5        Hudson board, messages 6 to 25          others   Hudson boards without messages
//
// so that the first page of the conference list ends with area 37 and the second holds 38, 39,
// 41, 42, 43 and 45. The caller's LASTREAD.BBS record (record 0) starts at 0 everywhere.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/door_context.h"
#include "msgbase/area_record.h"
#include "msgbase/hudson_base.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/bytes.h"
#include "toolkit/console.h"
#include "toolkit/shared_files.h"

namespace kivo::testing {

class MenuBoard : public ToolkitFixture {
 protected:
  static constexpr int kAreas = 45;

  void SetUp() override {
    tk.call.userName = "Anna Berg";
    tk.call.alias = "annie";
    tk.call.security = 50;
    tk.call.userRecord = 0;
    tk.call.minutesLeft = 45;
    tk.call.graphics = GraphicsMode::Ansi;
    tk.settings.doorName = "KIVO 1.6";
    tk.settings.lastMinute = 0;
    tk.settings.inputBackground = door.colours[1];
    tk.screen.SetWindow(1, 24);
    tk.log.path = dir / "KIVO.LOG";
    const char* bin = std::getenv("KIVO_BIN");
    door.homeDir = std::string(bin != nullptr ? bin : KIVO_DEFAULT_BIN) + "/";
    door.config.systemName = "Test BBS";
    door.config.packetCapBySpeed = {500, 50, 100, 150, 200, 250, 300, 400};
    door.config.conferenceCap = 80;
    door.config.newFilesAllowed = true;
    door.speedClass = 2;
    door.caller.user.name = "ANNA BERG";
    door.caller.upperName = "ANNA BERG";
    door.caller.upperAlias = "ANNIE";
    door.caller.packetLimit = 100;
    door.caller.conferenceLimit = 80;
    ASSERT_TRUE(MakeDirectory(dir / "msgbase"));
    ASSERT_TRUE(MakeDirectory(dir / "jam"));

    std::string records;
    for (int n = 1; n <= kAreas; ++n) {
      AreaRecord r;
      r.areaName = n == 44 ? "" : "Area number " + std::to_string(n);
      r.readSecurity = (n == 3 || n == 40) ? 200 : 10;
      if (n == 2) {
        r.areaAttribute = kAreaJam;
        r.jamBase = dir / "jam/TWO";
      }
      AreaRecordBytes bytes{};
      EncodeAreaRecord(r, bytes);
      records += std::string(bytes.begin(), bytes.end());
    }
    WriteFile(dir / "MESSAGES.RA", records);

    std::string idx;
    for (int m = 1; m <= 25; ++m) idx += U16(static_cast<std::uint16_t>(m)) + char(m <= 5 ? 1 : 5);
    WriteFile(dir / "msgbase/MSGIDX.BBS", idx);
    WriteFile(dir / "msgbase/MSGHDR.BBS", "");
    WriteFile(dir / "msgbase/MSGTXT.BBS", "");
    WriteFile(dir / "msgbase/MSGINFO.BBS", std::string(406, '\0'));
    WriteFile(dir / "msgbase/LASTREAD.BBS", std::string(400, '\0'));

    std::string header = "JAM";
    header += '\0';
    header += U32(0) + U32(0) + U32(0) + U32(0xFFFFFFFF) + U32(1);
    header.resize(1024, '\0');
    WriteFile(dir / "jam/TWO.JHR", header);
    WriteFile(dir / "jam/TWO.JDT", "");
    std::string jdx;
    for (int i = 0; i < 10; ++i) jdx += U32(0) + U32(0xFFFFFFFF);
    WriteFile(dir / "jam/TWO.JDX", jdx);
    WriteFile(dir / "jam/TWO.JLR", "");

    ASSERT_TRUE(OpenAreaConfiguration(tk, dir.path() + "/", door.areas));
    ASSERT_TRUE(OpenHudsonFiles(tk, dir.path() + "/msgbase/", door.hudson));
    for (std::size_t n = 0; n < door.pointers.jam.size(); ++n) door.pointers.jam[n] = -1;
    door.pointers.hudsonRecordValid = true;
  }
  void TearDown() override {
    CloseHudsonBase(door.hudson);
    CloseAreaFile(door.areas);
  }

  static std::string U16(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
  static std::string U32(std::uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

  // The caller's Hudson last-read value of board b in LASTREAD.BBS.
  int HudsonLastRead(int b) {
    const std::string lr = ReadFile(dir / "msgbase/LASTREAD.BBS");
    return GetU16(reinterpret_cast<const std::uint8_t*>(lr.data()),
                  static_cast<std::size_t>(2 * (b - 1)));
  }

  // How often text occurs in what was sent.
  static int Count(const std::string& sent, const std::string& text) {
    int n = 0;
    for (std::size_t at = sent.find(text); at != std::string::npos; at = sent.find(text, at + 1)) {
      ++n;
    }
    return n;
  }

  // The local screen's row r (the mirror of what the caller sees in ANSI mode).
  std::string Row(int r) const { return tk.screen.RowText(r); }

  TempDir dir;
  DoorContext door{tk};
};

}  // namespace kivo::testing
