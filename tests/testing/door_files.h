// The door's own files in tests: USERS.DAT records read back and written (also by the
// thousand), MESSAGES.DUP signatures, and the packets it makes unpacked with unzip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/door_user.h"

namespace kivo::testing {

// Every whole record of a USERS.DAT, in file order.
std::vector<DoorUser> ReadDoorUsers(const std::string& path);
// Record 0 of the door's USERS.DAT (the caller of a test board); a record of zeros when there
// is none.
DoorUser SavedCaller(const std::string& doorDir);
// A record of the current layout for a caller, as the door creates it.
std::string DoorUserRecord(const std::string& name, const std::string& lastDownload = "None");
std::string DoorUserRecord(const DoorUser& user);
// The same in the previous release's 2388-byte layout, holding only a name and a
// last-download date (offsets of that layout's table).
std::string PreviousDoorUserRecord(const std::string& name,
                                   const std::string& lastDownload = "None");

// A KIVO.CFG in the directory: the door's default configuration with the format level and the
// duplicate limit given.
void WriteDoorConfig(const std::string& dir, std::uint16_t formatLevel, std::uint16_t dupLimit);

// MESSAGES.DUP records of the signatures first, first + 1, ... (count of them).
std::string Signatures(std::uint32_t first, std::uint32_t count);

// Unpacks a zip archive into `into` (made when missing) with unzip: the names of what it holds
// then, sorted.
std::vector<std::string> Unzip(const std::string& zip, const std::string& into);

}  // namespace kivo::testing
