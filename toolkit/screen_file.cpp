/*
 * Finds a screen by name in a library's index and streams its bytes to the caller and into a local
 * ANSI interpreter. SendScreenFile opens the file twice: in index-entry records for the look-up,
 * then in single bytes from the offset FindScreenEntry returned. Offset 0 can mean "no such entry"
 * because the index itself lies there.
 */
#include "toolkit/screen_file.h"

#include <algorithm>
#include <array>

#include "toolkit/ansi_mirror.h"
#include "toolkit/bytes.h"
#include "toolkit/console.h"
#include "toolkit/shared_files.h"
#include "toolkit/text_utils.h"

namespace kivo {

std::uint32_t FindScreenEntry(std::string_view index, std::string_view name) {
  std::string wanted = UpperCaseText(name);
  std::uint32_t offset = 0;
  std::size_t entries = std::min(index.size() / kScreenIndexEntrySize, kScreenIndexEntries);
  for (std::size_t i = 0; i < entries; ++i) {
    const auto* entry =
        reinterpret_cast<const std::uint8_t*>(index.data() + i * kScreenIndexEntrySize);
    std::size_t length = std::min<std::size_t>(entry[0], kScreenNameMax);
    std::string_view entryName(reinterpret_cast<const char*>(entry + 1), length);
    // A later duplicate overwrites the offset, even with 0, so the loop must run to the end.
    if (entryName == wanted) offset = GetU32(entry, 1 + kScreenNameMax);
  }
  return offset;
}

bool SendScreenFile(Toolkit& tk, std::string_view path, std::string_view entry) {
  tk.screen.SetAttribute(0x07);
  SerialWaitSent(tk);
  if (!FileExists(path)) return false;

  std::uint32_t offset = 0;
  if (entry != "*") {
    SharedFile index;
    if (!OpenShared(tk, index, path, 'R', kScreenIndexEntrySize)) return false;
    std::string bytes(kScreenIndexSize, '\0');
    std::size_t got = index.ReadBlocks(bytes.data(), kScreenIndexEntries);
    index.Close();
    // Cut to the whole records read: a 44-byte library gives got = 2 and keeps 34 bytes, so the
    // zero filler is not searched.
    bytes.resize(got * kScreenIndexEntrySize);
    offset = FindScreenEntry(bytes, entry);
    if (offset == 0) return false;
  }

  SharedFile file;
  if (!OpenShared(tk, file, path, 'R', 1)) return false;
  if (offset != 0) file.SeekByte(offset);
  AnsiMirror mirror(tk.screen);
  std::array<char, 1024> block;
  for (;;) {
    std::size_t got = file.ReadBytes(block.data(), block.size());
    if (got == 0) break;
    std::string_view bytes(block.data(), got);
    std::size_t nul = bytes.find('\0');
    std::string_view shown = bytes.substr(0, nul);
    for (char c : shown) SendRemote(tk, static_cast<std::uint8_t>(c));
    mirror.Feed(shown);
    if (nul != std::string_view::npos) break;
  }
  file.Close();
  return true;
}

}  // namespace kivo
