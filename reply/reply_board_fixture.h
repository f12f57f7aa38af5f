// A small board for the reply tests: a caller on a remote line (the toolkit fixture), nine
// areas in MESSAGES.RA, an empty Hudson base and a directory for JAM bases that do not exist
// yet, the door's configuration and a log file.
//
//   1 General    Hudson, local            6 (no name)
//   2 Netmail    Hudson, netmail, aka 1    7 Handles    Hudson, force handle
//   3 Linux      JAM echomail, echo info   8 Aliases    Hudson, aliases, netmail area 2
//   4 Jam net    JAM netmail               9 Nobase     JAM without a base name
//   5 Readonly   Hudson, read only
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_context.h"
#include "door/door_user.h"
#include "msgbase/area_record.h"
#include "msgbase/hudson_base.h"
#include "msgbase/jam_base.h"
#include "tests/testing/kivo_run.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/toolkit_fixture.h"
#include "toolkit/shared_files.h"

namespace kivo::testing {

class ReplyBoard : public ToolkitFixture {
 protected:
  void SetUp() override {
    tk.call.userName = "John Caller";
    tk.call.alias = "Johnny";
    tk.call.security = 100;
    tk.call.userRecord = 0;
    tk.settings.doorName = "KIVO 1.6";
    tk.log.path = dir / "KIVO.LOG";
    tk.log.level = 'E';
    ASSERT_TRUE(MakeDirectory(dir / "msgbase"));
    ASSERT_TRUE(MakeDirectory(dir / "jam"));

    auto area = [&](const char* name, std::uint8_t type, std::uint8_t attribute,
                    const std::string& jam = "") {
      AreaRecord r;
      r.areaName = name;
      r.areaType = type;
      r.areaAttribute = attribute;
      r.jamBase = jam;
      r.readSecurity = 10;
      r.writeSecurity = 10;
      areas.push_back(r);
    };
    area("General", kAreaLocal, 0);
    area("Netmail", kAreaNetmail, 0);
    area("Linux", kAreaEchomail, kAreaEchoInfo | kAreaJam, dir / "jam/linux");
    area("Jam net", kAreaNetmail, kAreaJam, dir / "jam/net");
    area("Readonly", kAreaLocal, 0);
    area("", kAreaLocal, 0);
    area("Handles", kAreaLocal, kAreaForceHandle);
    area("Aliases", kAreaLocal, kAreaAliases);
    area("Nobase", kAreaLocal, kAreaJam);
    areas[1].akaIndex = 1;
    areas[4].messageKinds = 3;
    areas[7].netmailArea = 2;
    areas[2].originLine = "The Linux place";
    WriteAreas();

    WriteFile(dir / "msgbase/MSGIDX.BBS", "");
    WriteFile(dir / "msgbase/MSGHDR.BBS", "");
    WriteFile(dir / "msgbase/MSGTXT.BBS", "");
    WriteFile(dir / "msgbase/MSGTOIDX.BBS", "");
    WriteFile(dir / "msgbase/MSGINFO.BBS", std::string(406, '\0'));
    WriteFile(dir / "msgbase/LASTREAD.BBS", std::string(400, '\0'));
    ASSERT_TRUE(OpenHudsonFiles(tk, dir / "msgbase/", door.hudson));

    DoorConfig& c = door.config;
    c = NewDoorConfig();
    c.bbsId = "TESTBBS";
    c.stripTearLine = true;
    c.stripReaderLines = false;
    c.tagLinesOn = false;
    c.dupCheck = true;
    c.messageBasePath = dir / "msgbase/";
    c.akas[0] = {2, 280, 1, 0};
    c.akas[1] = {2, 280, 1, 5};
    door.board.defaultOrigin = "Test board";
    door.homeDir = dir.path() + "/";
    door.caller.user = NewDoorUser("John Caller", 7, 0, 2026, 12, 20);
    door.caller.callerAge = 30;
  }
  void TearDown() override {
    CloseHudsonBase(door.hudson);
    CloseAreaFile(door.areas);
  }

  // Writes MESSAGES.RA from `areas` and opens it as the board's area file.
  void WriteAreas() {
    CloseAreaFile(door.areas);
    WriteFile(dir / "MESSAGES.RA", EncodeAreaFile(areas));
    ASSERT_TRUE(OpenAreaConfiguration(tk, dir.path() + "/", door.areas));
  }

  // The Hudson messages as stored: header and text of index position p.
  struct Stored {
    MsgHdrRecord header;
    std::string text;
  };
  Stored Hudson(std::uint32_t p) {
    Stored s;
    EXPECT_TRUE(ReadHudsonHeader(door.hudson, p, s.header));
    std::string text(s.header.blockCount * 255u, '\0');
    text.resize(ReadHudsonText(door.hudson, s.header.firstBlock, s.header.blockCount,
                               reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    s.text = text;
    return s;
  }
  std::uint32_t HudsonCount() { return HudsonIndexCount(door.hudson); }

  // A JAM message as stored: header, subfields (id and text, in order) and text.
  struct StoredJam {
    JamMessageHeader header;
    JamIndexRecord index;
    std::vector<std::pair<std::uint16_t, std::string>> subfields;
    std::string text;
  };
  StoredJam Jam(const std::string& base, std::uint32_t n) {
    StoredJam s;
    std::vector<std::uint8_t> buffer(4000);
    JamBase jam(base, buffer.data(), buffer.size());
    EXPECT_TRUE(jam.OpenJamBase());
    EXPECT_TRUE(jam.ReadJamIndex(n));
    s.index = jam.index;
    EXPECT_TRUE(jam.ReadJamMessage(n, true));
    s.header = jam.header;
    JamSubfieldView view;
    for (std::size_t at = 1; jam.SubfieldAt(at, jam.subfieldBytes, view); at += 8 + view.length) {
      s.subfields.emplace_back(view.id,
                               std::string(reinterpret_cast<const char*>(view.data), view.length));
    }
    s.text.resize(s.header.textLength);
    jam.ReadJamText(s.header.textOffset, s.header.textLength,
                    reinterpret_cast<std::uint8_t*>(s.text.data()));
    jam.CloseJamBase();
    return s;
  }

  // What the caller saw, without colour sequences.
  std::string Sent() { return Plain(line.sent()); }
  std::string Log() { return Exists(dir / "KIVO.LOG") ? ReadFile(dir / "KIVO.LOG") : ""; }

  TempDir dir;
  std::vector<AreaRecord> areas;
  DoorContext door{tk};
};

}  // namespace kivo::testing
