/*
 * Feeds a table of result codes to ProgramResultCause, from a plain exit status and a signal to
 * named and numbered start failures, and compares how each phrase begins.
 */
#include "toolkit/transfer_cause.h"

#include <gtest/gtest.h>

#include "toolkit/platform/process.h"

namespace kivo {
namespace {

// Each way a transfer program can fail is named for the log as what it was.
TEST(ProgramResultCause, NamesEachKindOfResult) {
  const struct Case {
    std::uint16_t result;
    const char* cause;
  } cases[] = {
      {5, "exit status 5"},
      {runresult::kSignalBase + 9, "killed by signal 9 ("},
      {runresult::kNotFound, "not found (by its path, or on PATH)"},
      {runresult::kMalformedPath, "could not be started (a malformed path)"},
      {runresult::kWildcardsInPath, "could not be started (wildcards in the program's path)"},
      {runresult::kDirectoryUnreadable, "could not be started (its folder does not exist)"},
      {runresult::kNoInterpreter, "could not be started (a script without a shell to run it)"},
      {runresult::kBadRedirection, "could not be started (a redirection cannot be opened)"},
      {runresult::kStartRefusedBase + 5, "could not be started (access denied)"},
      {runresult::kStartRefusedBase + 99, "could not be started (refused by the system)"},
  };
  for (const Case& c : cases) {
    // Adds the numeric code to a failure message, which otherwise shows only the phrase.
    SCOPED_TRACE(c.result);
    // rfind with position 0 can match only at the start, so this is a prefix test. The signal row
    // needs it, because the name after "(" comes from the system.
    EXPECT_EQ(ProgramResultCause(c.result).rfind(c.cause, 0), 0u) << ProgramResultCause(c.result);
  }
}

}  // namespace
}  // namespace kivo
