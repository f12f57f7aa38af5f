// The three drop files: the input holds DORINFO1.DEF, DOOR.SYS and EXITINFO.BBS; each is read as
// the call's drop file (EXITINFO.BBS with the DORINFO1.DEF beside it) to start a call, and the
// call's record is written back into it as at the end of a call.
#include "toolkit/drop_files.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "toolkit/external.h"
#include "toolkit/start_call.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = fuzz::PrivateDir();
  const auto parts = fuzz::SplitParts(data, size, 3);
  fuzz::ClearPrivateDir();
  fuzz::WriteFile(dir + "DORINFO1.DEF", parts[0]);
  fuzz::WriteFile(dir + "DOOR.SYS", parts[1]);
  fuzz::WriteFile(dir + "EXITINFO.BBS", parts[2]);
  for (const char* name : {"DORINFO1.DEF", "DOOR.SYS", "EXITINFO.BBS"}) {
    fuzz::FuzzToolkit f;
    fuzz::RunGuarded([&] {
      StartCall(f.tk, dir + name);
      std::string command = "zip *B *P *N *G *b *p *n *g";
      ExpandLineMacros(f.tk.call, command);
      WriteDropFile(f.tk);
    });
  }
  return 0;
}
