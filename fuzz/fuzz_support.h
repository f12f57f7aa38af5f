// What the fuzz targets share: a private directory for the files a parser reads, the input cut
// into the files of one board, and a toolkit of a remote caller on an in-memory line with a
// fake clock, so that waits and time limits run instantly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/platform/clock.h"
#include "toolkit/platform/keyboard.h"
#include "toolkit/platform/line.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

namespace kivo::fuzz {

// Separates the files of one input: "file one" kPartSeparator "file two" ...
inline constexpr std::string_view kPartSeparator = "#KIVO-FUZZ#";

// The input cut at the separators into exactly count parts (missing ones empty, the last one
// holding the rest).
std::vector<std::string_view> SplitParts(const std::uint8_t* data, std::size_t size,
                                         std::size_t count);

// The parts joined again (for writing seed inputs).
std::string JoinParts(const std::vector<std::string>& parts);

// The process's private directory, ending in "/": made on first use under TMPDIR (or /tmp) and
// removed with everything in it when the process ends.
const std::string& PrivateDir();

// Writes bytes as the file path (replacing it); a directory part is made when missing.
void WriteFile(const std::string& path, std::string_view bytes);

// Removes the files of the private directory, keeping its directories (between inputs).
void ClearPrivateDir();

// The current directory for one input (the fuzzer reads its own files by relative names).
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path before_;
};

// A remote caller at 2400 bps on the first port, with keys that the door reads typed ahead.
struct FuzzToolkit {
  FuzzToolkit();
  FakeClock clock{LocalTime{2026, 12, 20, 10, 0, 30, 0, 0}};
  Toolkit tk{clock};
  MemoryLine line{clock};
  MemoryKeyboard keys{clock};
};

// Runs body as the door runs: an end of the call (TerminateDoor) or a fatal I/O fault is an
// ordinary outcome of damaged input and ends the body; anything else escapes to the fuzzer.
template <class Body>
void RunGuarded(Body&& body) {
  try {
    body();
  } catch (const DoorExit&) {
  } catch (const IoFault&) {
  }
}

}  // namespace kivo::fuzz
