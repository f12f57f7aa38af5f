// The one place where a path as the board or our own files give it (DOS "C:\RA\MSGBASE\" or
// Unix "/srv/bbs/ra/") becomes a host path: "\" turns into "/", a drive "X:" into the directory
// named by KIVO_DRIVE_X (an unmapped drive is dropped, the path then starts at "/"), and each
// component that does not exist with its exact spelling is looked up case-insensitively in its
// directory. Components that exist in no spelling (a file about to be created) stay as given.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

std::string HostPath(std::string_view path);

}  // namespace kivo
