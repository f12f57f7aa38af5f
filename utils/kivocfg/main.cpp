// kivocfg: the system operator's tool for the door's configuration file KIVO.CFG.
//
//   kivocfg new  KIVO.CFG [name=value ...]   write a new configuration (never over an old one)
//   kivocfg show KIVO.CFG                    every named field, "name = value", in record order
//   kivocfg set  KIVO.CFG name=value ...     change fields in place; every other byte stays
//   kivocfg set  KIVO.CFG -                  the same, one assignment a line from standard input
//   kivocfg board RA_DIR [--crashmail PREFS] [--areas DESCRIPTION]
//                                            a board's CONFIG.RA, MESSAGES.RA and MGROUPS.RA
//
// set takes back what show prints ("name = value"). A bad assignment (unknown name, value that
// does not fit) or a file that is not a configuration record is reported on one line, and the
// file is left as it was. Texts are shown and taken in UTF-8 on a UTF-8 terminal and kept in
// code page 437 in the record.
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
#include "utils/kivocfg/board_files.h"
#include "utils/kivocfg/config_fields.h"
#include "utils/kivocfg/text_form.h"

namespace {

using kivo::doorcfg::kRecordSize;
using Record = std::array<std::uint8_t, kRecordSize>;

int Fail(const std::string& message) {
  std::cerr << "kivocfg: " << message << "\n";
  return 1;
}

constexpr const char* kUsage =
    "Usage: kivocfg new KIVO.CFG [name=value ...]\n"
    "       kivocfg show KIVO.CFG\n"
    "       kivocfg set KIVO.CFG name=value ...\n"
    "       kivocfg set KIVO.CFG -\n"
    "       kivocfg board RA_DIR [--crashmail PREFS] [--areas DESCRIPTION]\n"
    "Writes a new configuration of the door (never over an existing file), shows every field\n"
    "as name = value, or changes the named fields and keeps every other byte. set takes the\n"
    "lines of show back: each argument one name=value (or name = value), or with - one a line\n"
    "from standard input (empty lines and lines beginning with # left out). Texts are shown\n"
    "and taken in UTF-8 on a UTF-8 terminal and kept in code page 437. board writes the board\n"
    "files the door reads (configuration, areas, message groups) into RA_DIR for a board that\n"
    "is not RemoteAccess, from crashmail's configuration and a description of the board's\n"
    "areas (either or both); areas keep their numbers across runs. Exit code 0 when done,\n"
    "1 after an error (the files are then unchanged), 2 for a wrong command line.\n"
    "\n"
    "  --crashmail PREFS      board: crashmail's configuration file (crashmail.prefs)\n"
    "  --areas DESCRIPTION    board: the [board], [group N] and [area N] sections of a\n"
    "                         board description, over what PREFS says\n"
    "  --help                 show this text\n"
    "  --version              show the version\n";

std::string HelpText() {
  return std::string(kUsage) + "\nFields, in record order (show lists them with their values):\n" +
         kivo::cfgtool::FieldNameList(88);
}

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// One assignment as set takes it: "name=value" or "name = value" (show's form: the blanks
// around the name and the one blank after "=" are not part of the value).
bool SplitAssignment(const std::string& a, std::string& name, std::string& value) {
  std::size_t eq = a.find('=');
  if (eq == std::string::npos) return false;
  std::size_t first = a.find_first_not_of(' ');
  std::size_t last = a.find_last_not_of(' ', eq == 0 ? 0 : eq - 1);
  name = first < eq && last != std::string::npos ? a.substr(first, last - first + 1) : "";
  value = a.substr(eq + 1);
  if (eq > 0 && a[eq - 1] == ' ' && !value.empty() && value[0] == ' ') value.erase(0, 1);
  return true;
}

// Applies every assignment to the record, or none: the first bad one is the error. A value
// that is the one the field shows already changes nothing, so show's whole output goes back.
bool Assign(const std::vector<std::string>& assignments, bool utf8, Record& record,
            std::string& error) {
  Record work = record;
  for (const std::string& a : assignments) {
    std::string name, given, value;
    if (!SplitAssignment(a, name, given)) {
      error = "\"" + a + "\": expected name=value";
      return false;
    }
    const kivo::cfgtool::Field* field = kivo::cfgtool::FindField(name);
    if (!field) {
      error = name + ": no such field (kivocfg --help lists them)";
      return false;
    }
    if (!utf8) {
      value = given;
    } else if (auto problem = kivo::cfgtool::Utf8TextToCp437(given, value)) {
      error = name + ": " + *problem;
      return false;
    }
    if (value == kivo::cfgtool::FormatField(*field, work.data())) continue;
    if (auto problem = kivo::cfgtool::SetField(*field, value, work.data())) {
      error = name + ": " + *problem;
      return false;
    }
  }
  record = work;
  return true;
}

// The assignments of standard input, one a line.
std::vector<std::string> ReadAssignments(std::istream& in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

// Reads a whole configuration record; false with error when the file is not one.
bool Load(kivo::Toolkit& tk, const std::string& path, kivo::SharedFile& file, Record& record,
          std::string& error) {
  if (!kivo::OpenShared(tk, file, path, 'R', 1)) {
    error = path + ": cannot open: " + kivo::LastOpenErrorText();
    return false;
  }
  std::uint64_t size = file.SizeBytes();
  if (size != kRecordSize) {
    error = path + ": " + std::to_string(size) + " bytes, a configuration file has " +
            std::to_string(kRecordSize) +
            (size == 2724 ? " (run kivoconvert on this older one)" : "");
    return false;
  }
  if (file.ReadBytes(record.data(), record.size()) != record.size()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

int Run(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "board")
    return kivo::cfgtool::RunBoardCommand({argv + 2, argv + argc}, std::cout, std::cerr);
  if (argc < 3) return Usage();
  std::string command = argv[1];
  std::string path = argv[2];
  std::vector<std::string> assignments(argv + 3, argv + argc);
  kivo::Toolkit tk(kivo::SystemClock());
  std::string error;
  const bool utf8 = kivo::cfgtool::LocaleIsUtf8();

  if (command == "new") {
    if (kivo::FileExists(path)) return Fail(path + ": already exists, not overwritten");
    Record record = kivo::EncodeDoorConfig(kivo::NewDoorConfig());
    if (!Assign(assignments, utf8, record, error)) return Fail(error);
    kivo::SharedFile file;
    if (!kivo::OpenShared(tk, file, path, 'W', 1))
      return Fail(path + ": cannot create: " + kivo::LastOpenErrorText());
    if (file.WriteBytes(record.data(), record.size()) != record.size() || !file.Close())
      return Fail(path + ": write error");
    return 0;
  }
  if (command == "show") {
    if (!assignments.empty()) return Usage();
    kivo::SharedFile file;
    Record record;
    if (!Load(tk, path, file, record, error)) return Fail(error);
    for (const kivo::cfgtool::Field& f : kivo::cfgtool::Fields()) {
      std::string value = kivo::cfgtool::FormatField(f, record.data());
      std::cout << f.name << " = " << (utf8 ? kivo::cfgtool::Cp437TextToUtf8(value) : value)
                << "\n";
    }
    return 0;
  }
  if (command == "set") {
    if (assignments.empty()) return Usage();
    if (assignments.size() == 1 && assignments[0] == "-") assignments = ReadAssignments(std::cin);
    kivo::SharedFile file;
    Record record;
    if (!Load(tk, path, file, record, error)) return Fail(error);
    if (!Assign(assignments, utf8, record, error)) return Fail(error);
    file.SeekByte(0);
    if (file.WriteBytes(record.data(), record.size()) != record.size() || !file.Close())
      return Fail(path + ": write error");
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = kivo::AnswerInfoOption(argc, argv, "kivocfg", HelpText())) return *answered;
  try {
    return Run(argc, argv);
  } catch (const kivo::IoFault& fault) {
    return Fail("input/output error " + std::to_string(fault.code));
  }
}
