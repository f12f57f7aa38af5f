/*
 * Shows the caller's settings and runs the dialogues that change limits, last-read pointers,
 * keyword lists and switches. The editing screens read keys and write the answers into
 * door.caller.user or, for pointers, pass a set of marked areas to SetMarkedPointersBack. Drawing
 * and editing in the keyword screen share the tables of columns and widths, because in ANSI mode a
 * change is typed over the old value in place. With plain text the whole screen is drawn anew
 * instead.
 */
#include "door/settings_screens.h"

#include <array>
#include <string>

#include "door/door_context.h"
#include "door/door_user.h"
#include "door/last_read.h"
#include "door/menu_keys.h"
#include "door/screen_helpers.h"
#include "door/show_screen.h"
#include "msgbase/area_config.h"
#include "msgbase/area_record.h"
#include "toolkit/console.h"
#include "toolkit/prompts.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

bool Ansi(const DoorContext& door) {
  return door.tk.call.graphics == GraphicsMode::Ansi;
}

// Both words are three characters wide, so a second label on the same line starts in the same
// column either way.
const char* YesNo(bool on) {
  return on ? "Yes" : "No ";
}

std::string ProperCased(std::string text) {
  ProperCaseName(text);
  return text;
}

std::string ArchiverName(char archiver) {
  switch (archiver) {
    case 'A':
      return "Arj";
    case 'L':
      return "Lzh";
    case 'Z':
      return "Zip";
    default:
      return "";
  }
}

void WaitForSpace(Toolkit& tk) {
  WaitForKeyIn(tk, "\r ");
}

void Heading(DoorContext& door, std::string_view title) {
  ClearScreen(door.tk);
  Colour(door, 3);
  PutLine(door.tk, title);
  SeparatorLine(door);
}

// The selected areas the caller may read, number and name, with a pause after every 19 lines.
void ListSelectedAreas(DoorContext& door) {
  Toolkit& tk = door.tk;
  AreaConfig& areas = door.areas;
  RewindAreaFile(areas);
  AreaRecord area;
  int lines = 0;
  // The read is part of the condition, so areas skipped with continue still move the file on and n
  // stays in step with the record. A failed read ends the list.
  for (int n = 1; n <= areas.areaCount && ReadNextAreaRecord(areas, area); ++n) {
    if (door.caller.user.areaSelection[static_cast<std::size_t>(n)] == 0) continue;
    if (!CanReadArea(door, area)) continue;
    Colour(door, 9);
    PutText(tk, BlankPadNumber(static_cast<std::uint32_t>(n), 4));
    Colour(door, 10);
    PutLine(tk, "  " + area.areaName);
    // Only listed areas count, so the pauses come after 19, 38 and 57 shown lines, however many
    // areas were skipped between them.
    if (++lines % 19 == 0) {
      Colour(door, 8);
      PutText(tk, "Continue? (Y/n)");
      const char answer = AskYesNoTimed(tk, 'Y', 1000);
      ClearLine(tk);
      if (answer == 'N') break;
    }
  }
}

// --- The keyword editor -----------------------------------------------------------------------

constexpr int kSwitchRow = 19;
// Both rows follow from DrawKeywordScreen: title in row 1, separator in 2, entries A to O in 3 to
// 17, separator in 18, switches in 19, separator in 20 and the prompt below. A line added there
// moves both numbers.
constexpr int kKeywordPromptRow = 21;

struct WordList {
  const char* word;  // "Keyword", "Filter", "Twit"
  int column;        // of the entries in the list
  int width;         // of a shown entry
  int length;        // most characters typed
};
// The columns follow from the drawing: a letter, a blank and 22 places make 24, so entries start
// at 3, 27 and 51. Each width is two more than the typed length, which keeps a gap after the
// longest entry. The order is that of ListOf.
constexpr std::array<WordList, 3> kWordLists = {
    {{"Keyword", 3, 22, 20}, {"Filter", 27, 22, 20}, {"Twit", 51, 27, 25}}};

std::array<std::string, userfile::kListEntries>& ListOf(DoorUser& user, int list) {
  return list == 0 ? user.keywords : list == 1 ? user.filters : user.twits;
}

struct Switch {
  const char* label;     // on the switch line
  const char* question;  // asked when it is changed
  int column;            // of its value on the switch line
  int width;             // of its shown value
};
// The columns are counted along the line: digit 1 and the 18 characters of its label fill 19
// places, so the value starts at 20. Five places later comes digit 2 at 25, its label up to 43 and
// its value at 44. A changed label or width means recounting the columns after it. The order is
// that of SwitchOf.
constexpr std::array<Switch, 3> kSwitches = {
    {{" Global keywords? ", "Search all areas for matching keywords", 20, 5},
     {" Filter personal? ", "Use filters when the message is addressed to you", 44, 5},
     {" Twit personal mail? ", "Ignore mail addressed to you if written by twits", 71, 3}}};

bool& SwitchOf(DoorUser& user, int n) {
  return n == 0 ? user.globalKeywords : n == 1 ? user.filterPersonal : user.twitPersonal;
}

void DrawKeywordScreen(DoorContext& door) {
  Toolkit& tk = door.tk;
  DoorUser& user = door.caller.user;
  ClearScreen(tk);
  Colour(door, 3);
  PutLine(tk, "  Keywords                Filters                 Twits");
  SeparatorLine(door);
  for (std::size_t slot = 0; slot < userfile::kListEntries; ++slot) {
    for (int list = 0; list < 3; ++list) {
      Colour(door, 9);
      PutText(tk, std::string(1, static_cast<char>('A' + slot)));
      Colour(door, 12);
      const WordList& w = kWordLists[static_cast<std::size_t>(list)];
      PutText(tk, " " + PadRight(UpperCaseText(ListOf(user, list)[slot]), w.width));
    }
    PutLine(tk, "");
  }
  SeparatorLine(door);
  for (int n = 0; n < 3; ++n) {
    const Switch& s = kSwitches[static_cast<std::size_t>(n)];
    Colour(door, 9);
    PutText(tk, std::string(1, static_cast<char>('1' + n)));
    Colour(door, 6);
    PutText(tk, s.label);
    Colour(door, 7);
    PutText(tk, PadRight(YesNo(SwitchOf(user, n)), s.width));
  }
  PutLine(tk, "");
  SeparatorLine(door);
}

// The question stands on the prompt line, but in ANSI mode the cursor waits on the switch's old
// value. Afterwards it returns to the prompt row, because EditKeywords then clears the line the
// cursor is on.
void ChangeSwitch(DoorContext& door, int n) {
  Toolkit& tk = door.tk;
  const Switch& s = kSwitches[static_cast<std::size_t>(n)];
  ClearLine(tk);
  PutText(tk, std::string(s.question) + "? ");
  const bool ansi = Ansi(door);
  if (ansi) {
    MoveCursor(tk, s.column, kSwitchRow);
    Colour(door, 7);
  }
  // A default that is neither answer: only Y or N end the question.
  SwitchOf(door.caller.user, n) = AskYesNoTimed(tk, '*', 1000) == 'Y';
  if (ansi) {
    PutText(tk, " ");
    MoveCursor(tk, 1, kKeywordPromptRow);
  }
}

void ChangeEntry(DoorContext& door, int list) {
  Toolkit& tk = door.tk;
  const WordList& w = kWordLists[static_cast<std::size_t>(list)];
  ClearLine(tk);
  PutText(tk, std::string("Letter of ") + w.word + " to edit?");
  // A to O give slots 0 to 14; for C that is 2, and the cursor goes to row 3 + 2 = 5.
  const int slot = WaitForKeyIn(tk, "ABCDEFGHIJKLMNO") - 'A';
  ClearLine(tk);
  PutText(tk, std::string("New ") + w.word + ": ");
  const bool ansi = Ansi(door);
  if (ansi) MoveCursor(tk, w.column, 3 + slot);
  // The result is stored as it comes, so an empty line empties the entry.
  ListOf(door.caller.user, list)[static_cast<std::size_t>(slot)] =
      InputLine(tk, w.length, door.colours[0], InputKind::Upper);
  Colour(door, 6);
  if (ansi) MoveCursor(tk, 1, kKeywordPromptRow);
}

}  // namespace

void ShowSettings(DoorContext& door) {
  Toolkit& tk = door.tk;
  const DoorUser& user = door.caller.user;
  Heading(door, "Current settings");
  LabelValueLine(door, "         Name: ", ProperCased(user.name));
  LabelValueLine(door, "        Alias: ", ProperCased(door.caller.upperAlias));
  LabelValueLine(door, "Last download: ", user.lastDownloadDate + " " + user.lastDownloadTime);
  LabelValueLine(door, "    Downloads: ", std::to_string(user.downloadCount));
  LabelValueLine(door, "     Protocol: ", std::string(1, user.protocol) + "modem");
  LabelValueLine(door, "     Archiver: ", ArchiverName(user.archiver));
  if (!user.localName.empty()) LabelValueLine(door, "   Local name: ", user.localName);

  PutLine(tk, "");
  DoubleLabelValueLine(door, "          Create message indexes: ", YesNo(user.createIndexes),
                       "         Global keywords scan: ", YesNo(user.globalKeywords));
  DoubleLabelValueLine(door, "              Scan for new files: ", YesNo(user.scanNewFiles),
                       "         Global personal scan: ", YesNo(user.globalPersonal));
  DoubleLabelValueLine(door, "             Collect system news: ", YesNo(user.collectNews),
                       "         Filter personal mail: ", YesNo(user.filterPersonal));
  DoubleLabelValueLine(door, "        Collect system bulletins: ", YesNo(user.collectBulletins),
                       "           Twit personal mail: ", YesNo(user.twitPersonal));
  LabelValueLine(door, "          Short conference lists: ", YesNo(user.shortLists));
  LabelValueLine(door, "                    QWKE packets: ", YesNo(user.qwkePackets));
  LabelValueLine(
      door, "           Use numeric extension: ",
      std::string(YesNo(user.numericExtension)) + ", " + ZeroPadNumber(user.packetSequence, 2));

  PutLine(tk, "");
  // The limits come from door.caller, not from the choices stored in the user record.
  LabelValueLine(door,
                 " Maximum messages per conference: ", std::to_string(door.caller.conferenceLimit));
  LabelValueLine(door,
                 "     Maximum messages per packet: ", std::to_string(door.caller.packetLimit));
  SeparatorLine(door);
  Colour(door, 2);
  PutText(tk, "Press space to continue");
  WaitForSpace(tk);
}

// Reads leading digits only, so "12x" gives 12. An empty text or zero gives 60000. The value is
// kept in 16 bits, so 70000 becomes 4464.
std::uint16_t LimitChoiceOf(std::string_view digits) {
  std::uint16_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
  }
  return value == 0 ? 60000 : value;
}

void EditLimits(DoorContext& door) {
  Toolkit& tk = door.tk;
  for (;;) {
    ClearScreen(tk);
    ShowScreen(door, "-LIMIT");
    const char key = WaitForKeyIn(tk, "DLM");
    if (key == 'D') return;
    Heading(door, "Limiting");
    Colour(door, 6);
    if (key == 'L') {
      // A speed class past the end of the table uses the last entry: with eight entries, class 9
      // reads index 7.
      const std::uint16_t cap = door.config.packetCapBySpeed[std::min<std::size_t>(
          door.speedClass, door.config.packetCapBySpeed.size() - 1)];
      PutText(tk, "Maximum messages in the packet (1-" + std::to_string(cap) + "): ");
    } else {
      PutText(tk, "Maximum messages in each conference (1-" +
                      std::to_string(door.config.conferenceCap) + "): ");
    }
    const std::string typed = InputLine(tk, 5, door.colours[0], InputKind::Digits);
    // An empty line leaves the whole dialogue and keeps the old choice; after a stored one the
    // loop leads back to the -LIMIT screen.
    if (typed.empty()) return;
    const std::uint16_t choice = LimitChoiceOf(typed);
    if (key == 'L') {
      door.caller.user.packetLimitChoice = choice;
    } else {
      door.caller.user.conferenceLimitChoice = choice;
    }
    SetCallLimits(door);
  }
}

// Each early return comes before SetMarkedPointersBack, so N, a list that MarkAreaList turns down
// or an empty count leaves the pointers as they were.
void ModifyPointers(DoorContext& door) {
  Toolkit& tk = door.tk;
  const auto& selection = door.caller.user.areaSelection;
  ClearScreen(tk);
  AreaMarks marks{};
  ShowScreen(door, "-MODIFY");
  const char key = WaitForKeyIn(tk, "ACN");
  if (key == 'N') return;
  Heading(door, "Modify Pointers");
  Colour(door, 3);
  if (key == 'A') {
    PutLine(tk, "Global change");
    // Element 0 stays unset because areas are numbered from 1; the loop covers the whole selection
    // table, not just the configured areas.
    for (std::size_t n = 1; n <= userfile::kAreaCount; ++n) marks[n] = selection[n] != 0;
  } else {
    PutText(tk, "List current selected areas? (y/N) ");
    const bool list = AskYesNoTimed(tk, 'N', 1000) == 'Y';
    PutLine(tk, "");
    if (list) {
      ListSelectedAreas(door);
      PutLine(tk, "");
    }
    Colour(door, 6);
    PutText(tk, "Areas to change: ");
    const std::string typed = InputLine(tk, 60, door.colours[0], InputKind::Upper);
    if (!MarkAreaList(marks, typed, door.areas.areaCount)) return;
    PutLine(tk, "");
  }
  Colour(door, 6);
  PutText(tk, "How many messages to set the pointers back? ");
  const std::string count = InputLine(tk, 4, door.colours[0], InputKind::Digits);
  if (count.empty()) return;
  PutLine(tk, "");
  Colour(door, 3);
  PutText(tk, "Please wait, resetting pointers...");
  // std::stoi throws on an empty text, which the return above rules out, and four digits stay at
  // or below 9999.
  const int messages = std::stoi(count);
  SetMarkedPointersBack(door, marks, messages);
  PutBlankLines(tk, 2);
  Colour(door, 2);
  PutText(tk, "Press space to continue");
  WaitForSpace(tk);
}

// Three loops: the outer draws the screen, the middle writes the prompt, the inner reads keys
// until something changed or a redraw is due. An ignored key therefore costs no output, and a
// change in ANSI mode only a new prompt.
void EditKeywords(DoorContext& door) {
  Toolkit& tk = door.tk;
  for (;;) {
    DrawKeywordScreen(door);
    bool redraw = false;
    while (!redraw) {
      ClearLine(tk);
      Colour(door, 13);
      PutText(tk, "Edit (K)eyword, (F)ilter, (T)wit, (H)elp or (Q)uit.");
      bool changed = false;
      while (!changed && !redraw) {
        const char key = GetUpperKey(tk);
        switch (key) {
          case '1':
          case '2':
          case '3':
            ChangeSwitch(door, key - '1');
            changed = true;
            break;
          case 'K':
          case 'F':
          case 'T':
            ChangeEntry(door, key == 'K' ? 0 : key == 'F' ? 1 : 2);
            changed = true;
            break;
          case 'H':
            ClearScreen(tk);
            ShowTextFile(tk, door.homeDir + "KEYWORD.HLP");
            ClearScreen(tk);
            // The help text replaced the screen, so it has to be drawn in full even in ANSI mode.
            redraw = true;
            break;
          case 'Q':
            return;
          default:
            break;
        }
      }
      // A change was written in place in ANSI mode; plain text shows the whole screen again.
      if (changed && !Ansi(door)) redraw = true;
    }
  }
}

}  // namespace kivo
