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
#include <memory>
#include <string>
#include <vector>

#include "door/door_context.h"
#include "msgbase/area_config.h"
#include "msgbase/hudson_base.h"
#include "msgbase/jam_base.h"
#include "msgbase/text_buffer.h"
#include "packet/hudson_scan.h"
#include "packet/jam_scan.h"
#include "packet/packet_files.h"
#include "packet/packing_scan.h"
#include "toolkit/bytes.h"
#include "toolkit/platform/clock.h"
#include "toolkit/shared_files.h"
#include "toolkit/toolkit.h"

namespace kivo {
namespace {

constexpr int kHudsonBoardsUsed = 4;
constexpr int kJamAreas = 20;
constexpr int kHudsonShare = 32000;

struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1));
  }
};

std::string MessageText(Rng& rng, int shortest, int longest) {
  static const char* words[] = {"offline", "reader", "packet",  "mail",  "the",
                                "board",   "door",   "message", "reply", "network",
                                "echo",    "area",   "caller",  "sysop", "download",
                                "upload",  "zmodem", "archive", "kivo"};
  const int length = rng.Range(shortest, longest);
  std::string text;
  int column = 0;
  while (static_cast<int>(text.size()) < length) {
    const char* w = words[rng.Next() % (sizeof words / sizeof *words)];
    text += w;
    column += static_cast<int>(std::string_view(w).size());
    if (column > 60) {
      text += '\r';
      column = 0;
    } else {
      text += ' ';
      ++column;
    }
  }
  text += '\r';
  return text;
}

std::string AreaPath(const std::string& board, int area) {
  return board + "/jam/AREA" + std::to_string(area);
}

void WriteAreaFile(const std::string& board) {
  std::string bytes;
  for (int n = 1; n <= kHudsonBoardsUsed + kJamAreas; ++n) {
    AreaRecord a;
    a.areaName = (n <= kHudsonBoardsUsed ? "Hudson board " : "JAM area ") + std::to_string(n);
    if (n > kHudsonBoardsUsed) {
      a.areaAttribute = kAreaJam;
      a.jamBase = AreaPath(board, n);
    }
    AreaRecordBytes record{};
    EncodeAreaRecord(a, record);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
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
  Rng rng;
  const int hudson = std::min(kHudsonShare, messages * 32 / 100);
  HudsonBase base;
  if (!OpenHudsonFiles(tk, board + "/hudson/", base)) return 1;
  for (int i = 0; i < hudson; ++i) {
    MsgHdrRecord h;
    h.receiver = i % 50 == 0 ? "Bench Caller" : "All";
    h.sender = "Sender " + std::to_string(i % 97);
    h.subject = "Hudson message " + std::to_string(i);
    h.date = "12-01-26";
    h.time = "12:00";
    if (!AppendHudsonMessage(base, clock, 1 + i % kHudsonBoardsUsed, h,
                             MessageText(rng, 150, 480))) {
      std::fprintf(stderr, "Hudson message %d not stored\n", i);
      return 1;
    }
  }
  CloseHudsonBase(base);

  const int jam = messages - hudson;
  std::vector<std::uint8_t> subfields(kPostSubfieldBuffer);
  for (int a = 0; a < kJamAreas; ++a) {
    JamBase jb(AreaPath(board, kHudsonBoardsUsed + 1 + a), subfields.data(), subfields.size());
    if (!jb.CreateJamBase() || !jb.LockJamBase(true)) return 1;
    const int count = jam / kJamAreas + (a < jam % kJamAreas ? 1 : 0);
    for (int i = 0; i < count; ++i) {
      const std::string to = i % 50 == 0 ? "Bench Caller" : "All";
      const std::string from = "Sender " + std::to_string(i % 89);
      const std::string subject = "JAM message " + std::to_string(i);
      const std::string msgid = "2:250/10 " + std::to_string(0x10000000 + i);
      std::size_t position = 1;
      jb.AddJamSubfield(jamsub::kSenderName, true, from.data(), from.size(), position);
      jb.AddJamSubfield(jamsub::kReceiverName, true, to.data(), to.size(), position);
      jb.AddJamSubfield(jamsub::kSubject, true, subject.data(), subject.size(), position);
      jb.AddJamSubfield(jamsub::kMsgId, true, msgid.data(), msgid.size(), position);
      JamMessageHeader fields;
      fields.dateWritten = 1764590400u + static_cast<std::uint32_t>(i) * 60;
      fields.attribute = kJamLocal | kJamTypeEcho;
      if (!AppendJamMessage(jb, fields, position - 1, MessageText(rng, 300, 1500),
                            JamNameCrc(to))) {
        std::fprintf(stderr, "JAM message %d of area %d not stored\n", i, a);
        return 1;
      }
    }
    jb.UnlockJamBase(true);
    jb.CloseJamBase();
  }
  return 0;
}

// Packs every message of the board into workDir, as the download does before the archiver.
int PackBoard(const std::string& board, const std::string& workDir) {
  RealClock clock;
  Toolkit tk(clock);
  DoorContext door(tk);
  door.config.bbsId = "BENCH";
  door.config.boardDir = board + "/";
  if (!OpenAreaConfiguration(tk, door.config.boardDir, door.areas)) return 1;
  if (!OpenHudsonFiles(tk, board + "/hudson/", door.hudson)) return 1;
  tk.call.userName = "Bench Caller";
  DoorUser& user = door.caller.user;
  user.ignoreLimits = true;
  user.createIndexes = true;
  user.collectNews = user.collectBulletins = false;
  for (int n = 1; n <= door.areas.areaCount; ++n) user.areaSelection[n] = 0x04;
  door.caller.upperName = "BENCH CALLER";
  door.pointers.jam.fill(kNoPointerChange);
  MakeDirectory(workDir);
  if (!ChangeDirectory(workDir)) return 1;

  ScanCaller caller;
  caller.user = &user;
  caller.upperName = door.caller.upperName;
  PacketFiles files(tk);
  PackingScan scan(files, caller);
  CreateMessageFile(door, files, scan.packedAreas);
  RewindAreaFile(door.areas);
  AreaRecord area;
  for (int n = 1; n <= door.areas.areaCount && ReadNextAreaRecord(door.areas, area); ++n) {
    if (!CanReadArea(door, area)) continue;
    std::unique_ptr<TextBuffer> buffer = ReserveTextBuffer();
    scan.messageBuffer = buffer.get();
    scan.counters.StartArea();
    if (area.IsJam()) {
      ScanJamArea(tk, scan, door.pointers.jam, n, area.jamBase, tk.call.userName, 0x04);
    } else {
      ScanHudsonArea(scan, door.hudson, door.pointers.hudson, n, 0x04);
    }
  }
  WritePacketControlFiles(door, files, scan.packedAreas, scan.counters.total.packed);
  CloseHudsonBase(door.hudson);
  return 0;
}

struct Run {
  double seconds = 0;
  long peakKb = 0;
  int status = 0;
};

Run InChild(const std::function<int()>& body) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

Run Copy(const std::string& from, const std::string& to) {
  return InChild([&] {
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
  if (scratch.empty()) {
    char pattern[] = "/tmp/kivo-packing-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    scratch = pattern;
  } else {
    std::filesystem::create_directories(scratch);
  }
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
    Run build = InChild([&] { return BuildBoard(board, size); });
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
      Run p = InChild([&] { return PackBoard(board, work); });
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
