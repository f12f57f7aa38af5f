// Positioned reads and writes on the raw handles of the message bases. A short transfer is
// reported by its count, an operating-system error by -1; neither moves the handle's position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/shared_files.h"

namespace kivo {

// Bytes read (fewer at the end of the file), or -1.
std::int64_t ReadAt(Handle handle, std::uint64_t offset, void* buffer, std::size_t count);
// True when all count bytes were read.
inline bool ReadAllAt(Handle handle, std::uint64_t offset, void* buffer, std::size_t count) {
  return ReadAt(handle, offset, buffer, count) == static_cast<std::int64_t>(count);
}
// Bytes written (fewer when the disk is full), or -1.
std::int64_t WriteAt(Handle handle, std::uint64_t offset, const void* buffer, std::size_t count);
// True when all count bytes were written.
inline bool WriteAllAt(Handle handle, std::uint64_t offset, const void* buffer, std::size_t count) {
  return WriteAt(handle, offset, buffer, count) == static_cast<std::int64_t>(count);
}
// Size of the open file in bytes, or -1.
std::int64_t HandleSize(Handle handle);
// Cuts or extends the file to size; true on success.
bool TruncateHandle(Handle handle, std::uint64_t size);

}  // namespace kivo
