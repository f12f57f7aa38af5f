// The one place where a path as the board or our own files give it (DOS "C:\RA\MSGBASE\" or
// Unix "/srv/bbs/ra/") becomes a host path: "\" turns into "/", a drive "X:" into the directory
// named by KIVO_DRIVE_X (an unmapped drive is dropped, the path then starts at "/"), and each
// component that does not exist with its exact spelling is looked up case-insensitively in its
// directory. Components that exist in no spelling (a file about to be created) stay as given.
//
// The look-up reads a directory once and keeps its listing for the look-ups that follow, as
// long as the directory's identity and modification time (to the nanosecond) stay the same, so
// files that other programs add or remove are seen. A listing read within the file system's
// timestamp granularity of the directory's last change serves that one look-up only: a change
// in the same clock tick would not move the time. The door's own work directory, where nobody
// else writes, is kept up to date from the door's own changes (the Note calls of the shared-file
// layer) instead of being read again for every new file; after a child program has run, every
// listing is read afresh.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

std::string HostPath(std::string_view path);
// The same translation of separators and drives, without the search: the host path of a name
// that exists as it is spelled, for opening it straight away.
std::string HostPathAsSpelled(std::string_view path);

// The door made this directory (a host path) for itself alone: nobody else writes in it but the
// child programs the door runs.
void MarkOwnDirectory(const std::string& hostPath);
// The door made, or removed, the entry at this host path (after the change). Other entries of
// the directory are untouched.
void NoteEntryMade(const std::string& hostPath);
void NoteEntryRemoved(const std::string& hostPath);
// The door is about to remove the directory at this host path: its listing and its mark go.
void ForgetDirectory(const std::string& hostPath);
// Every listing is read again at its next look-up: a child program may have changed any
// directory, the door's own among them.
void ForgetDirectoryListings();

}  // namespace kivo
