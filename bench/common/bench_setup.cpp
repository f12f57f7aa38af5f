#include "bench/common/bench_setup.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kivo::bench {

std::string ScratchDirectory(const std::string& given, const std::string& benchName) {
  namespace fs = std::filesystem;
  if (given.empty()) {
    std::string pattern = (fs::temp_directory_path() / ("kivo-" + benchName + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  std::error_code ec;
  fs::create_directories(given, ec);
  const fs::path absolute = fs::absolute(given, ec);
  return ec ? std::string() : absolute.string();
}

std::string ProgramsDirectory() {
  const char* bin = std::getenv("KIVO_BIN");
  return bin != nullptr && *bin != '\0' ? bin : KIVO_BENCH_BIN;
}

}  // namespace kivo::bench
