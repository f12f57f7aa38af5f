// The drop files: the input holds DORINFO1.DEF, DOOR.SYS, EXITINFO.BBS and DOOR32.SYS; each is
// read as the call's drop file (EXITINFO.BBS with the DORINFO1.DEF beside it) to start a call,
// and the call's record is written back into it as at the end of a call; then the files are read
// as a start without a named drop file finds them in their folder.
#include "toolkit/drop_files.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "toolkit/caller_line.h"
#include "toolkit/external.h"
#include "toolkit/find_drop_files.h"
#include "toolkit/start_call.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  const auto parts = fuzz::SplitParts(data, size, 4);
  fuzz::ClearPrivateDir();
  // A DOOR.SYS that is not there leaves DOOR32.SYS to the folder's rule.
  if (!parts[0].empty()) fuzz::WriteFile(dir + "DORINFO1.DEF", parts[0]);
  if (!parts[1].empty()) fuzz::WriteFile(dir + "DOOR.SYS", parts[1]);
  if (!parts[2].empty()) fuzz::WriteFile(dir + "EXITINFO.BBS", parts[2]);
  if (!parts[3].empty()) fuzz::WriteFile(dir + "door32.sys", parts[3]);
  for (const char* name : {"DORINFO1.DEF", "DOOR.SYS", "EXITINFO.BBS", "DOOR32.SYS"}) {
    fuzz::FuzzToolkit f;
    fuzz::RunGuarded([&] {
      StartCall(f.tk, dir + name);
      std::string command = "zip *B *P *N *G *b *p *n *g";
      ExpandLineMacros(f.tk.call, command);
      CallerLineSetting(f.tk.call, "telnet");
      WriteDropFile(f.tk);
    });
  }
  fuzz::FuzzToolkit f;
  fuzz::RunGuarded([&] {
    const DropFileSet files = FindDropFiles(dir);
    for (const std::string& name : files.names) ReadDropFile(f.tk, files.folder + name);
  });
  return 0;
}
