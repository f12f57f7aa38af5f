/*
 * Gives the fuzz targets their common ground: input cut into files, a temporary directory to hold
 * them, and a toolkit wired to in-memory devices. A target splits its input, clears the directory
 * of the previous input's files, writes the new ones and then builds a FuzzToolkit. The directory
 * is shared by the whole process, so leftovers would leak into the next input without that
 * clearing.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kivo::fuzz {
namespace {

std::string MakePrivateDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kivo-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place and needs them at the end, so the separator is added
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

struct Remover {
  std::string path;
  ~Remover() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

// The views point into data and last no longer than it does. With count 3, "a#KIVO-FUZZ#b" gives
// "a", "b" and "". Separators beyond the last cut stay in the last part.
std::vector<std::string_view> SplitParts(const std::uint8_t* data, std::size_t size,
                                         std::size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    std::size_t at = rest.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(rest);
  parts.resize(count);
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += kPartSeparator;
    joined += parts[i];
  }
  return joined;
}

const std::string& PrivateDir() {
  static const std::string dir = MakePrivateDir();
  // Declared after dir, from which it copies the path; its destructor deletes the tree at normal
  // exit.
  static const Remover remover{dir};
  return dir;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

void ClearPrivateDir() {
  // The directories stay: a new directory for every input would only grow the path look-up's
  // cache of listings, and its leak check would run after every input.
  std::vector<std::filesystem::path> files;
  // Paths are collected first, so that nothing is removed while the iterator walks the tree.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(PrivateDir())) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  for (const auto& file : files) std::filesystem::remove(file);
}

InDirectory::InDirectory(const std::string& dir) : before_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
  // An error is swallowed because an exception leaving a destructor would end the process.
  std::error_code ignored;
  std::filesystem::current_path(before_, ignored);
}

// The toolkit points at members of this same object, so the object must stay where it was built.
FuzzToolkit::FuzzToolkit() {
  tk.line = &line;
  tk.keyboard = &keys;
  tk.call.baud = 2400;
  tk.call.port = 0;
  tk.log.path = PrivateDir() + "QWKERROR.LOG";
  tk.console.freeMemoryKb = [] { return 400u; };
}

}  // namespace kivo::fuzz
