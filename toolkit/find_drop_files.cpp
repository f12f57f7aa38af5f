/*
 * Turns the name given for a call into a folder prefix and an ordered list of file names.
 * FindDropFiles tries the name as a folder first and splits it as a file path only when that
 * fails. Either way the folder goes through AbsoluteFolder, so folder and name can be joined as
 * they stand.
 */
#include "toolkit/find_drop_files.h"

#include <sys/stat.h>

#include "toolkit/platform/host_path.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

bool IsFolder(std::string_view path) {
  struct stat st {};
  return ::stat(HostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NameIs(std::string_view name, std::string_view what) {
  // Only name is folded, so what has to be passed in upper case.
  return UpperCaseText(name) == what;
}

// The folder rule: DOOR.SYS (with EXITINFO.BBS), else DOOR32.SYS.
std::vector<std::string> FilesOfFolder(const std::string& folder) {
  if (FileExists(folder + "DOOR.SYS")) {
    if (FileExists(folder + "EXITINFO.BBS")) return {"DOOR.SYS", "EXITINFO.BBS"};
    return {"DOOR.SYS"};
  }
  if (FileExists(folder + "DOOR32.SYS")) return {"DOOR32.SYS"};
  return {"DOOR.SYS"};
}

std::string AbsoluteFolder(std::string folder) {
  if (folder.empty()) folder = ".";
  if (folder[0] != '/') {
    std::string cwd = WorkingDirectory();
    folder = cwd == "/" ? "/" + folder : cwd + "/" + folder;
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

DropFileSet FindDropFiles(std::string_view named) {
  DropFileSet set;
  if (named.empty()) {
    set.names = FilesOfFolder("");
    return set;
  }
  if (IsFolder(named)) {
    set.folder = AbsoluteFolder(std::string(named));
    set.names = FilesOfFolder(set.folder);
    return set;
  }
  std::size_t slash = named.find_last_of('/');
  std::string name(slash == std::string_view::npos ? named : named.substr(slash + 1));
  // The slash stays on the folder part: "/DOOR.SYS" gives "/", where an empty string would become
  // the current folder.
  set.folder = AbsoluteFolder(
      slash == std::string_view::npos ? std::string() : std::string(named.substr(0, slash + 1)));
  if (NameIs(name, "DOOR.SYS") && FileExists(set.folder + "EXITINFO.BBS")) {
    set.names = {name, "EXITINFO.BBS"};
  } else if (NameIs(name, "EXITINFO.BBS") && FileExists(set.folder + "DOOR.SYS")) {
    set.names = {"DOOR.SYS", name};
  } else {
    set.names = {name};
  }
  return set;
}

}  // namespace kivo
