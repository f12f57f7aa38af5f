// packing_bench: how fast the door packs a large board, and how much memory it needs.
//
//   packing_bench [messages] [scratch directory] [rounds]
//   packing_bench --pack board work        (the packing step alone, for a profiler)
//
// Builds two sample boards, one with messages / 10 and one with messages (default 100,000)
// messages: up to 32,000 of them in the Hudson base (four boards), the rest in twenty JAM
// areas, every text of lines, 300 to 1,500 bytes in JAM and 150 to 480 in the Hudson base (whose
// 16-bit block numbers hold 65,535 text blocks of 255 characters in all). For each board it then
// packs every message for a caller who takes all of them (the scan of every area, MESSAGES.DAT, the
// indexes and control files; no archiver), and copies the board's base files with cp, each step in
// a child process whose wall time and peak resident memory are measured. Both steps run rounds
// times (default 5) in turn; each round's times are printed, and the best of each step gives
// messages per second and the time against the copy; the peak memory is the highest of all
// rounds. A given
// scratch directory is created when missing and kept afterwards.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/bench_setup.h"
#include "bench/common/board_generator.h"
#include "bench/common/board_packing.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_records.h"
#include "msgbase/jam_records.h"
#include "toolkit/platform/clock.h"
#include "toolkit/shared_files.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

constexpr int kHudsonBoardsUsed = 4;
constexpr int kJamAreas = 20;
constexpr int kHudsonShare = 32000;

std::string AreaPath(const std::string& board, int area) {
  return board + "/jam/AREA" + std::to_string(area);
}

void WriteAreaFile(const std::string& board) {
  std::vector<AreaRecord> areas;
  for (int n = 1; n <= kHudsonBoardsUsed + kJamAreas; ++n) {
    AreaRecord& a = areas.emplace_back();
    a.areaName = (n <= kHudsonBoardsUsed ? "Hudson board " : "JAM area ") + std::to_string(n);
    if (n > kHudsonBoardsUsed) {
      a.areaAttribute = kAreaJam;
      a.jamBase = AreaPath(board, n);
    }
  }
  const std::string bytes = EncodeAreaFile(areas);
  FILE* f = std::fopen((board + "/MESSAGES.RA").c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Touch(const std::string& path, std::size_t zeros = 0) {
  FILE* f = std::fopen(path.c_str(), "wb");
  for (std::size_t i = 0; i < zeros; ++i) std::fputc(0, f);
  std::fclose(f);
}

int BuildBoard(const std::string& board, int messages) {
  RealClock clock;
  Toolkit tk(clock);
  MakeDirectory(board);
  MakeDirectory(board + "/hudson");
  MakeDirectory(board + "/jam");
  WriteAreaFile(board);
  for (const char* name :
       {"MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "LASTREAD.BBS"}) {
    Touch(board + "/hudson/" + name);
  }
  Touch(board + "/hudson/MSGINFO.BBS", kMsgInfoSize);
  bench::Rng rng;
  bench::HudsonFill hudson;
  hudson.messages = std::min(kHudsonShare, messages * 32 / 100);
  hudson.boards = kHudsonBoardsUsed;
  if (bench::FillHudsonBase(tk, board + "/hudson/", hudson, rng) != hudson.messages) return 1;
  const int jam = messages - hudson.messages;
  bench::JamFill fill;
  fill.attribute = kJamLocal | kJamTypeEcho;
  for (int a = 0; a < kJamAreas; ++a) {
    if (!bench::FillJamArea(AreaPath(board, kHudsonBoardsUsed + 1 + a),
                            bench::Share(jam, kJamAreas, a), fill, rng)) {
      return 1;
    }
  }
  return 0;
}

// Packs every message of the board into workDir, as the download does before the archiver.
int PackBoard(const std::string& board, const std::string& workDir) {
  return bench::PackAllMessages(board + "/", board + "/hudson/", workDir);
}

using Run = bench::ChildRun;
using bench::RunInChild;

Run Copy(const std::string& from, const std::string& to) {
  return RunInChild([&] {
    execlp("cp", "cp", "-r", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

long FileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

long TreeSize(const std::string& dir) {
  long total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += static_cast<long>(entry.file_size());
  }
  return total;
}

// Messages in a packet: walks the header blocks of MESSAGES.DAT.
long CountPacketMessages(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::uint8_t block[128];
  long count = 0;
  std::fread(block, 1, 128, f);  // producer block
  while (std::fread(block, 1, 128, f) == 128) {
    if (block[122] != 0xE1) break;  // the network-area map
    const long blocks =
        std::strtol(std::string(reinterpret_cast<char*>(block) + 116, 6).c_str(), nullptr, 10);
    ++count;
    std::fseek(f, (blocks - 1) * 128, SEEK_CUR);
  }
  std::fclose(f);
  return count;
}

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  // The packing step alone on a board built before (for profiling).
  if (argc == 4 && std::string(argv[1]) == "--pack") return PackBoard(argv[2], argv[3]);
  const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string scratch = argc > 2 ? argv[2] : "";
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  scratch = bench::ScratchDirectory(scratch, "packing");
  if (scratch.empty()) return 1;
  std::printf("packing bench in %s\n", scratch.c_str());
  struct Result {
    int size;
    Run pack, copy;
    std::string work;
    long peakKb;  // the highest of all rounds
  };
  std::vector<Result> results;
  long peaks[2] = {0, 0};
  int i = 0;
  for (int size : {messages / 10, messages}) {
    const std::string board = scratch + "/board" + std::to_string(size);
    Run build = RunInChild([&] { return BuildBoard(board, size); });
    if (build.status != 0) {
      std::fprintf(stderr, "building the board failed\n");
      return 1;
    }
    // Warm the page cache for both contenders alike.
    Copy(board, scratch + "/warm" + std::to_string(size));
    // The best of several rounds for each, so that a busy moment of the machine does not
    // decide.
    const std::string work = scratch + "/work" + std::to_string(size);
    Run pack, copy;
    long peakKb = 0;
    std::printf("%9d messages, pack s / cp s per round:", size);
    for (int round = 0; round < rounds; ++round) {
      std::filesystem::remove_all(work);
      const std::string copyDir = scratch + "/copy" + std::to_string(size);
      std::filesystem::remove_all(copyDir);
      Run p = RunInChild([&] { return PackBoard(board, work); });
      Run c = Copy(board, copyDir);
      std::printf(" %.3f/%.3f", p.seconds, c.seconds);
      std::fflush(stdout);
      peakKb = std::max(peakKb, p.peakKb);
      if (round == 0 || p.seconds < pack.seconds) pack = p;
      if (round == 0 || c.seconds < copy.seconds) copy = c;
    }
    std::printf("\n");
    results.push_back({size, pack, copy, work, peakKb});
  }
  std::printf("best of %d rounds:\n", rounds);
  std::printf("%9s %9s %9s %12s %9s %9s %7s %9s\n", "messages", "pack s", "cp s", "msgs/s", "ratio",
              "base MB", "peak KB", "packet MB");
  for (const Result& result : results) {
    const int size = result.size;
    const Run& pack = result.pack;
    const Run& copy = result.copy;
    const std::string& work = result.work;
    const std::string board = scratch + "/board" + std::to_string(size);
    const long inPacket = CountPacketMessages(work + "/MESSAGES.DAT");
    const double baseMb = TreeSize(board) / 1e6;
    std::printf("%9d %9.3f %9.3f %12.0f %9.2f %9.1f %7ld %9.1f%s\n", size, pack.seconds,
                copy.seconds, inPacket / pack.seconds, pack.seconds / copy.seconds, baseMb,
                result.peakKb, FileSize(work + "/MESSAGES.DAT") / 1e6,
                pack.status == 0 && inPacket == size ? "" : "  (packing incomplete!)");
    peaks[i++] = result.peakKb;
  }
  std::printf("peak memory grows %+.1f%% for ten times the messages\n",
              100.0 * (peaks[1] - peaks[0]) / peaks[0]);
  std::string cleanup = "rm -rf '" + scratch + "'";
  if (argc <= 2) std::system(cleanup.c_str());
  return 0;
}
