// The Hudson message base: MSGINFO.BBS, MSGIDX.BBS, MSGHDR.BBS, MSGTXT.BBS, MSGTOIDX.BBS and
// LASTREAD.BBS, the six parts of the input. The base is opened, the caller's last-read record
// loaded, and every board the index names (up to eight) scanned into a packet, as plain QWK and
// as QWKE with control lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/scan_caller.h"
#include "msgbase/hudson_base.h"
#include "packet/hudson_scan.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
  const std::string& dir = fuzz::PrivateDir();
  const auto parts = fuzz::SplitParts(data, size, 6);
  fuzz::ClearPrivateDir();
  const char* names[] = {"MSGINFO.BBS", "MSGIDX.BBS",   "MSGHDR.BBS",
                         "MSGTXT.BBS",  "MSGTOIDX.BBS", "LASTREAD.BBS"};
  for (std::size_t i = 0; i < 6; ++i) fuzz::WriteFile(dir + "MSGBASE/" + names[i], parts[i]);

  fuzz::FuzzToolkit f;
  HudsonBase base;
  fuzz::RunGuarded([&] {
    OpenHudsonBase(f.tk, dir + "MSGBASE/", base);
    MsgInfoRecord info;
    ReadHudsonInfo(base, info);
    HudsonLastRead lastRead{};
    LoadHudsonLastRead(base, 1, lastRead);
    LoadHudsonLastRead(base, 0, lastRead);

    std::vector<int> boards;
    MsgIdxRecord index[100];
    const std::int32_t got = ReadHudsonIndex(base, 0, index, 100);
    for (std::int32_t i = 0; i < got && boards.size() < 8; ++i) {
      // Areas name boards 1 to 200 only.
      if (index[i].board < 1 || index[i].board > kHudsonBoards) continue;
      if (std::find(boards.begin(), boards.end(), index[i].board) == boards.end())
        boards.push_back(index[i].board);
    }
    for (bool qwke : {false, true}) {
      for (int board : boards) {
        fuzz::NullPacket packet;
        DoorUser user;
        PackingScan scan(packet, ScanCaller{});
        fuzz::SetScanCaller(scan, user, *buffer, qwke);
        scan.counters.StartArea();
        ScanHudsonArea(scan, base, lastRead, board, qwke ? fuzz::kScanFeed : fuzz::kScanEverything);
      }
    }
    std::string receiver;
    for (std::uint32_t p = 0; p < 4; ++p) ReadHudsonReceiverEntry(base, p, receiver);
  });
  CloseHudsonBase(base);
  return 0;
}
