/*
 * Answers the information options before a Toolkit exists, then runs the utility and turns its
 * result, or an IoFault that escapes it, into the exit code.
 */
#include "utils/common/utility_main.h"

#include <iostream>

#include "door/program_info.h"
#include "toolkit/platform/clock.h"
#include "toolkit/terminate.h"
#include "toolkit/toolkit.h"

namespace kivo {

int UtilityMain(int argc, char** argv, std::string_view name, std::string_view usage,
                const std::function<int(Toolkit&, const std::vector<std::string>&)>& run) {
  if (auto answered = AnswerInfoOption(argc, argv, name, usage)) return *answered;
  Toolkit tk(SystemClock());
  // With argc 0 there is no program name to skip, and the range stays empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    // An exit status holds 8 bits, so 256 would come out as 0.
    return run(tk, args) & 0xFF;
  } catch (const IoFault& fault) {
    std::cout.flush();
    std::cerr << name << ": run-time error " << fault.code
              << (fault.code == faultcode::kReadError    ? " (read error)"
                  : fault.code == faultcode::kWriteError ? " (write error)"
                                                         : "")
              << "\n";
    return fault.code & 0xFF;
  }
}

}  // namespace kivo
