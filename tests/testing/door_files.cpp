/*
 * Reads and builds, for tests, the raw records that the door keeps on disk, and unpacks archives
 * for inspection. The reader cuts a file into fixed-size records and decodes each; the writers go
 * through the door's own encoders, except for the older user layout and the signatures, which are
 * laid out by hand. Strings serve as byte containers, so records can be joined into a longer file
 * before writing.
 */
#include "tests/testing/door_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "door/door_config.h"
#include "tests/testing/temp_dir.h"
#include "toolkit/bytes.h"

namespace kivo::testing {

std::vector<DoorUser> ReadDoorUsers(const std::string& path) {
  const std::string users = ReadFile(path);
  std::vector<DoorUser> records;
  DoorUserBytes bytes{};
  // A trailing partial record is dropped: a file of two records and five bytes gives two.
  for (std::size_t at = 0; at + bytes.size() <= users.size(); at += bytes.size()) {
    std::copy_n(users.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
    records.push_back(DecodeDoorUser(bytes));
  }
  return records;
}

DoorUser SavedCaller(const std::string& doorDir) {
  const std::vector<DoorUser> users = ReadDoorUsers(doorDir + "/USERS.DAT");
  return users.empty() ? DecodeDoorUser(DoorUserBytes{}) : users.front();
}

std::string DoorUserRecord(const DoorUser& user) {
  const DoorUserBytes b = EncodeDoorUser(user);
  return std::string(b.begin(), b.end());
}

std::string DoorUserRecord(const std::string& name, const std::string& lastDownload) {
  DoorUser u = NewDoorUser(name, 1, 0, 2026, 1, 1);
  u.lastDownloadDate = lastDownload;
  return DoorUserRecord(u);
}

std::string PreviousDoorUserRecord(const std::string& name, const std::string& lastDownload) {
  // The replacements keep the 2388 bytes because each swaps equal lengths. The name must fit in 71
  // bytes, or it reaches the length byte at 72.
  std::string record(2388, '\0');
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  record[72] = static_cast<char>(lastDownload.size());
  record.replace(73, lastDownload.size(), lastDownload);
  return record;
}

void WriteDoorConfig(const std::string& dir, std::uint16_t formatLevel, std::uint16_t dupLimit) {
  DoorConfig c = NewDoorConfig();
  c.formatLevel = formatLevel;
  c.dupLimit = dupLimit;
  const auto record = EncodeDoorConfig(c);
  WriteFile(dir + "/KIVO.CFG", std::string(record.begin(), record.end()));
}

std::string Signatures(std::uint32_t first, std::uint32_t count) {
  std::string s;
  s.reserve(std::size_t{count} * 4);
  // The sum must stay within 32 bits; one that wraps below first ends the loop at once.
  for (std::uint32_t i = first; i < first + count; ++i) {
    std::uint8_t b[4];
    PutU32(b, 0, i);
    s.append(reinterpret_cast<const char*>(b), 4);
  }
  return s;
}

std::vector<std::string> Unzip(const std::string& zip, const std::string& into) {
  namespace fs = std::filesystem;
  fs::create_directories(into);
  // The single quotes let paths hold blanks, but not a single quote. A relative zip path would be
  // resolved inside the target directory.
  const std::string command = "cd '" + into + "' && unzip -o -qq '" + zip + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << zip;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(into)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kivo::testing
