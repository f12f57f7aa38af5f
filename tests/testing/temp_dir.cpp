/*
 * Gives tests real files to work on: a uniquely named directory that lives as long as its object,
 * whole-file reads and writes in binary, and a working directory put back at scope exit.
 */
#include "tests/testing/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kivo::testing {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/kivo-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again so that read-only test files go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows symlinks, so they are skipped to spare their targets; a directory gets its
    // mode before increment() descends into it.
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened gives "", just like an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

ScopedCwd::ScopedCwd(const std::string& dir) {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) old_ = buf;
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
}

ScopedCwd::~ScopedCwd() {
  // old_ is empty when getcwd failed; then the directory stays as it is.
  if (!old_.empty() && ::chdir(old_.c_str()) != 0) {
  }
}

}  // namespace kivo::testing
