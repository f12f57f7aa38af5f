#include "toolkit/platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/text_utils.h"

namespace kivo {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseChar(a[i]) != UpperCaseChar(b[i])) return false;
  }
  return true;
}

// The entry of dir whose name equals name case-insensitively (the smallest such name when there
// are several), or empty.
std::string FindNoCase(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (EqualNoCase(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  closedir(d);
  return found;
}

}  // namespace

std::string HostPath(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    std::string name = std::string("KIVO_DRIVE_") + UpperCaseChar(p[0]);
    const char* mapped = std::getenv(name.c_str());
    std::string rest = p.substr(2);
    if (mapped != nullptr && *mapped != '\0') {
      std::string base(mapped);
      if (!rest.empty() && rest[0] != '/' && base.back() != '/') base.push_back('/');
      if (!rest.empty() && rest[0] == '/' && base.back() == '/') base.pop_back();
      p = base + rest;
    } else {
      p = rest.empty() || rest[0] != '/' ? "/" + rest : rest;
    }
  }
  if (p.empty()) return p;
  // A path that exists as it is spelled needs no search (the common case: one call).
  if (Exists(p)) return p;

  // Walk the components; once one is not found in any spelling, the rest stay as given.
  std::string out;
  std::size_t pos = 0;
  if (p[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool searching = true;
  while (pos <= p.size()) {
    std::size_t next = p.find('/', pos);
    if (next == std::string::npos) next = p.size();
    std::string component = p.substr(pos, next - pos);
    if (!component.empty()) {
      std::string candidate = out + component;
      if (searching && component != "." && component != ".." && !Exists(candidate)) {
        std::string match = FindNoCase(out, component);
        if (!match.empty()) {
          candidate = out + match;
        } else {
          searching = false;
        }
      }
      out = candidate;
      if (next < p.size()) out.push_back('/');
    } else if (next < p.size() && !out.empty() && out.back() != '/') {
      out.push_back('/');
    }
    pos = next + 1;
  }
  return out;
}

}  // namespace kivo
