// kivocfg: the system operator's tool for the door's configuration file KIVO.CFG.
//
//   kivocfg new  KIVO.CFG [name=value ...]   write a new configuration (never over an old one)
//   kivocfg show KIVO.CFG                    every named field, "name = value", in record order
//   kivocfg set  KIVO.CFG name=value ...     change fields in place; every other byte stays
//
// A bad assignment (unknown name, value that does not fit) or a file that is not a
// configuration record is reported on one line, and the file is left as it was.
#include <array>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_config.h"
#include "door/program_info.h"
#include "toolkit/platform/clock.h"
#include "toolkit/shared_files.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"
#include "utils/kivocfg/config_fields.h"

namespace {

using kivo::doorcfg::kRecordSize;
using Record = std::array<std::uint8_t, kRecordSize>;

int Fail(const std::string& message) {
  std::cerr << "kivocfg: " << message << "\n";
  return 1;
}

constexpr const char* kUsage =
    "usage: kivocfg new KIVO.CFG [name=value ...]\n"
    "       kivocfg show KIVO.CFG\n"
    "       kivocfg set KIVO.CFG name=value ...\n"
    "Writes a new configuration of the door (never over an existing file), shows every field\n"
    "as name = value, or changes the named fields and keeps every other byte.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Applies every assignment to the record, or none: the first bad one is the error.
bool Assign(const std::vector<std::string>& assignments, Record& record, std::string& error) {
  Record work = record;
  for (const std::string& a : assignments) {
    std::size_t eq = a.find('=');
    if (eq == std::string::npos) {
      error = "\"" + a + "\": expected name=value";
      return false;
    }
    std::string name = a.substr(0, eq);
    const kivo::cfgtool::Field* field = kivo::cfgtool::FindField(name);
    if (!field) {
      error = name + ": no such field";
      return false;
    }
    if (auto problem =
            kivo::cfgtool::SetField(*field, std::string_view(a).substr(eq + 1), work.data())) {
      error = name + ": " + *problem;
      return false;
    }
  }
  record = work;
  return true;
}

// Reads a whole configuration record; false with error when the file is not one.
bool Load(kivo::Toolkit& tk, const std::string& path, kivo::SharedFile& file, Record& record,
          std::string& error) {
  if (!kivo::OpenShared(tk, file, path, 'R', 1)) {
    error = path + ": cannot open";
    return false;
  }
  std::uint64_t size = file.SizeBytes();
  if (size != kRecordSize) {
    error = path + ": " + std::to_string(size) + " bytes, a configuration file has " +
            std::to_string(kRecordSize);
    return false;
  }
  if (file.ReadBytes(record.data(), record.size()) != record.size()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

int Run(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1];
  std::string path = argv[2];
  std::vector<std::string> assignments(argv + 3, argv + argc);
  kivo::Toolkit tk(kivo::SystemClock());
  std::string error;

  if (command == "new") {
    if (kivo::FileExists(path)) return Fail(path + ": already exists, not overwritten");
    Record record = kivo::EncodeDoorConfig(kivo::NewDoorConfig());
    if (!Assign(assignments, record, error)) return Fail(error);
    kivo::SharedFile file;
    if (!kivo::OpenShared(tk, file, path, 'W', 1)) return Fail(path + ": cannot create");
    if (file.WriteBytes(record.data(), record.size()) != record.size() || !file.Close())
      return Fail(path + ": write error");
    return 0;
  }
  if (command == "show") {
    if (!assignments.empty()) return Usage();
    kivo::SharedFile file;
    Record record;
    if (!Load(tk, path, file, record, error)) return Fail(error);
    for (const kivo::cfgtool::Field& f : kivo::cfgtool::Fields())
      std::cout << f.name << " = " << kivo::cfgtool::FormatField(f, record.data()) << "\n";
    return 0;
  }
  if (command == "set") {
    if (assignments.empty()) return Usage();
    kivo::SharedFile file;
    Record record;
    if (!Load(tk, path, file, record, error)) return Fail(error);
    if (!Assign(assignments, record, error)) return Fail(error);
    file.SeekByte(0);
    if (file.WriteBytes(record.data(), record.size()) != record.size() || !file.Close())
      return Fail(path + ": write error");
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = kivo::AnswerInfoOption(argc, argv, "kivocfg", kUsage)) return *answered;
  try {
    return Run(argc, argv);
  } catch (const kivo::IoFault& fault) {
    return Fail("input/output error " + std::to_string(fault.code));
  }
}
