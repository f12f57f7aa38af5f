// The upload: the caller's request to post replies. The reply packet BBSID.REP is received with
// the caller's protocol (or copied from the local upload directory for a local caller),
// unpacked with the archiver its signature names, and its BBSID.MSG checked for this board's
// tag; then reply after reply is carried out as a control message, refused as a duplicate or
// for the area's rules, or posted, each with its row of the "UPLOAD MAIL" table, and the flow
// ends with the numbers of inserted and rejected replies.
//
// The packet is the caller's input: it is unpacked under a file-size limit, every unpacked file
// is opened only as a regular file (never through a link), and a damaged .MSG (a block count
// below 1, a reply running past the end of the file) ends the reply loop with a row of its own,
// keeping what was posted before.
#pragma once

#include <cstdint>
#include <string_view>

namespace kivo {

struct DoorContext;

// The most one file of an unpacked reply packet may take (a real reply packet is a few hundred
// kilobytes at most): a member beyond it stops the archiver, which counts as an unpacking error.
inline constexpr std::uint64_t kMostUnpackedFile = 64ull << 20;

void UploadFlow(DoorContext& door);

// The part after unpacking: BBSID.MSG of the current directory checked for the board's tag and
// its replies carried out one by one under the "UPLOAD MAIL" table, then the summary (and the
// local reply packet deleted when nothing was rejected and the sysop wants it so).
void ProcessReplyPacket(DoorContext& door);

// The archiver letter (A, L or Z) of a reply packet by its first bytes; Z when it cannot be read.
char ArchiveTypeOf(DoorContext& door, std::string_view fileName);

}  // namespace kivo
