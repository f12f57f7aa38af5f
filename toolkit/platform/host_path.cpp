#include "toolkit/platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "toolkit/text_utils.h"

namespace kivo {
namespace {

// How long after a directory's last change its listing may still miss a change that leaves the
// time as it was: file times come from the kernel's coarse clock, a few milliseconds a tick; a
// file system that keeps whole seconds (or even ones) shows no nanoseconds.
constexpr std::int64_t kTickGranularityNs = 20'000'000;
constexpr std::int64_t kSecondGranularityNs = 2'000'000'000;
// A door uses a handful of directories; a program that wanders through many (a test, a tool)
// starts afresh beyond this many listings.
constexpr std::size_t kMostListings = 256;

struct DirId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const DirId&) const = default;
};

struct Listing {
  timespec mtime{};
  // False: read again at the next look-up.
  bool trusted = false;
  // Upper-case name and the name on disk: the first entry of a key is the smallest name.
  std::set<std::pair<std::string, std::string>> names;
};

struct DirectoryCache {
  std::map<DirId, Listing> listings;
  std::set<DirId> own;
};

DirectoryCache& Cache() {
  static DirectoryCache cache;
  return cache;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string UpperKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = UpperCaseChar(c);
  return key;
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the directory: the listing is stored under the identity of what was read.
Listing* ReadListing(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) return nullptr;
  struct stat st;
  if (fstat(dirfd(d), &st) != 0) {
    closedir(d);
    return nullptr;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  DirectoryCache& cache = Cache();
  const DirId id{st.st_dev, st.st_ino};
  if (cache.listings.size() >= kMostListings && cache.listings.count(id) == 0) {
    cache.listings.clear();
  }
  Listing& listing = cache.listings[id];
  listing.names.clear();
  while (dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    listing.names.emplace(UpperKey(name), name);
  }
  closedir(d);
  listing.mtime = st.st_mtim;
  const std::int64_t granularity =
      st.st_mtim.tv_nsec == 0 ? kSecondGranularityNs : kTickGranularityNs;
  listing.trusted =
      cache.own.count(id) != 0 || Nanoseconds(now) - Nanoseconds(st.st_mtim) >= granularity;
  return &listing;
}

// The entry of dir (st: its stat) whose name equals name case-insensitively (the smallest such
// name when there are several), or empty.
std::string FindNoCase(const std::string& dir, const struct stat& st, std::string_view name) {
  DirectoryCache& cache = Cache();
  Listing* listing = nullptr;
  auto it = cache.listings.find(DirId{st.st_dev, st.st_ino});
  if (it != cache.listings.end() && it->second.trusted && SameTime(it->second.mtime, st.st_mtim)) {
    listing = &it->second;
  } else {
    listing = ReadListing(dir.empty() ? "." : dir.c_str());
  }
  if (listing == nullptr) return {};
  std::string key = UpperKey(name);
  auto found = listing->names.lower_bound({key, std::string()});
  if (found == listing->names.end() || found->first != key) return {};
  return found->second;
}

std::string FindNoCase(const std::string& dir, std::string_view name) {
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return FindNoCase(dir, st, name);
}

// The directory part of a host path ("" for a bare name) and its last name.
std::pair<std::string, std::string> SplitLast(const std::string& hostPath) {
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The listing of the door's own directory that holds hostPath, after a change the door made
// there; null when there is none to keep up to date. Another directory's listing needs no
// notes: the change moved its time, so it is read again when next needed.
Listing* OwnListingOf(const std::string& hostPath, std::string& name) {
  DirectoryCache& cache = Cache();
  if (cache.own.empty()) return nullptr;
  auto [dir, last] = SplitLast(hostPath);
  if (last.empty() || last == "." || last == "..") return nullptr;
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return nullptr;
  const DirId id{st.st_dev, st.st_ino};
  if (cache.own.count(id) == 0) return nullptr;
  auto it = cache.listings.find(id);
  if (it == cache.listings.end()) return nullptr;
  it->second.mtime = st.st_mtim;
  name = std::move(last);
  return &it->second;
}

}  // namespace

void MarkOwnDirectory(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const DirId id{st.st_dev, st.st_ino};
  Cache().own.insert(id);
  Cache().listings.erase(id);
}

void NoteEntryMade(const std::string& hostPath) {
  std::string name;
  if (Listing* listing = OwnListingOf(hostPath, name)) listing->names.emplace(UpperKey(name), name);
}

void NoteEntryRemoved(const std::string& hostPath) {
  std::string name;
  if (Listing* listing = OwnListingOf(hostPath, name)) listing->names.erase({UpperKey(name), name});
}

void ForgetDirectory(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const DirId id{st.st_dev, st.st_ino};
  Cache().own.erase(id);
  Cache().listings.erase(id);
}

void ForgetDirectoryListings() {
  Cache().listings.clear();
}

std::string HostPathAsSpelled(std::string_view path) {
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
  return p;
}

std::string HostPath(std::string_view path) {
  std::string p = HostPathAsSpelled(path);
  if (p.empty()) return p;
  // A path that exists as it is spelled needs no search (the common case: one call).
  if (Exists(p)) return p;

  // The next most common case: the directory exists as spelled and only the last name is
  // looked for (a file of another spelling, or one about to be made).
  std::size_t slash = p.find_last_of('/');
  std::string head = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (!last.empty() && last != "." && last != "..") {
    struct stat st;
    if (stat(head.empty() ? "." : head.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string match = FindNoCase(head, st, last);
      // As the walk below gives it: repeated separators made one.
      std::string out;
      for (char c : head) {
        if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
      }
      return out + (match.empty() ? last : match);
    }
  }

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
      // The whole path as spelled is known to be missing.
      if (searching && component != "." && component != ".." &&
          (candidate == p || !Exists(candidate))) {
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
