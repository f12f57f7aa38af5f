/*
 * Carries out the maintenance commands a caller sends in the subject of a message: the word before
 * the first blank is the command, the rest its parameter. HandleControlMessage logs and shows the
 * request, then changes the caller's selection byte, a last-read pointer or one of the word lists.
 * The lists and selection bytes are edited directly in door.caller.user, while pointers go through
 * SetPointerBack and CommitPointers. A command it doesn't know changes nothing.
 */
#include "reply/control_messages.h"

#include "door/door_context.h"
#include "door/last_read.h"
#include "door/screen_helpers.h"
#include "reply/reply_header.h"
#include "toolkit/activity_log.h"
#include "toolkit/console.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

constexpr std::size_t kMostParameter = 50;
constexpr std::uint16_t kResetAll = 60000;

// RESET's count: the parameter's digits in order, every other character ignored, as a 16-bit
// number; no digit at all means from the start.
std::uint16_t ResetCount(std::string_view parameter) {
  std::uint16_t n = 0;
  bool digits = false;
  for (char c : parameter) {
    if (c < '0' || c > '9') continue;
    // The cast keeps 16 bits after each digit, so "12 msgs" gives 12 and "70000" gives 4464.
    n = static_cast<std::uint16_t>(n * 10 + (c - '0'));
    digits = true;
  }
  return digits ? n : kResetAll;
}

}  // namespace

// Letter case and trailing blanks don't matter, but the rest must match in full: "Qmail " is
// accepted, "QMAIL 2" is not.
bool IsControlMessage(std::string_view to) {
  const std::string name = UpperCaseText(TrimTrailingBlanks(to));
  return name == "KIVO" || name == "QMAIL" || name == "JC-QWK";
}

// One loop both adds and removes. "-SPAM" makes SPAM the target and leaves the replacement empty,
// so the first equal entry is cleared. "SPAM" leaves the target empty, so the first free entry
// takes the word, cut to entryLength. Nothing changes when the word to remove isn't there, when
// the list is full, or when the parameter is empty.
void EditWordList(DoorContext& door, std::array<std::string, 15>& list, std::size_t entryLength,
                  std::string_view parameter) {
  PutText(door.tk, parameter);
  parameter = TrimTrailingBlanks(parameter);
  std::string target;
  std::string replacement;
  if (!parameter.empty() && parameter[0] == '-') {
    target = parameter.substr(1, kMostParameter);
  } else {
    replacement = parameter.substr(0, kMostParameter);
  }
  for (std::string& entry : list) {
    if (entry == target) {
      entry = replacement.substr(0, entryLength);
      return;
    }
  }
}

void HandleControlMessage(DoorContext& door, long conference, std::string_view rawSubject) {
  Toolkit& tk = door.tk;
  DoorUser& user = door.caller.user;
  const std::string areaText = ConferenceText(conference);
  LogLine(tk, 'E', "Maint. in " + areaText + " " + std::string(rawSubject));
  Colour(door, 9);
  PutText(tk, areaText + "  ");
  Colour(door, 10);

  const std::string subject = UpperCaseText(rawSubject);
  const std::size_t blank = subject.find(' ');
  // The command is taken only when a blank follows it: "RESET " gives RESET with an empty
  // parameter, which ResetCount turns into kResetAll.
  const std::string command = blank == std::string::npos ? std::string() : subject.substr(0, blank);
  const std::string parameter =
      blank == std::string::npos ? std::string() : subject.substr(blank + 1);
  PutText(tk, "Remote Maintainance      " + PadRight(command, 8));

  // Selection bytes exist for areas 1 to 2000 only: ADD and DROP elsewhere change nothing.
  const bool hasSelection =
      conference >= 1 && conference <= static_cast<long>(userfile::kAreaCount);
  std::uint8_t* selection =
      hasSelection ? &user.areaSelection[static_cast<std::size_t>(conference)] : nullptr;
  if (command == "ADD") {
    // The bits in kKept survive; the others are cleared before kAll is set, so an earlier personal
    // or general choice doesn't stay beside it.
    if (selection) *selection = (*selection & areaselect::kKept) | areaselect::kAll;
  } else if (command == "DROP") {
    if (selection) *selection &= areaselect::kKept;
  } else if (command == "RESET") {
    // The pointer moves only for a conference in range, but CommitPointers runs either way.
    if (hasSelection) SetPointerBack(door, static_cast<int>(conference), ResetCount(parameter));
    CommitPointers(door);
  } else if (command == "KEYWORD") {
    // The parameter was cut from the upper-cased subject, so "-spam" finds the entry SPAM.
    EditWordList(door, user.keywords, userfile::kKeywordLength, parameter);
  } else if (command == "FILTER") {
    EditWordList(door, user.filters, userfile::kFilterLength, parameter);
  } else if (command == "TWIT") {
    EditWordList(door, user.twits, userfile::kTwitLength, parameter);
  }
  PutBlankLines(tk, 1);
}

}  // namespace kivo
