#include "door/conference_selection.h"

#include <string>
#include <vector>

#include "door/door_context.h"
#include "door/door_user.h"
#include "door/last_read.h"
#include "door/menu_keys.h"
#include "door/screen_helpers.h"
#include "msgbase/area_config.h"
#include "msgbase/area_record.h"
#include "toolkit/console.h"
#include "toolkit/prompts.h"
#include "toolkit/text_utils.h"

namespace kivo {
namespace {

constexpr int kCellsPerPage = 36;
constexpr int kCellWidth = 40;
constexpr int kFirstListRow = 3;
constexpr int kLowerSeparatorRow = 21;
constexpr int kPromptRow = 22;
constexpr int kNameWidth = 26;

bool Ansi(const DoorContext& door) {
  return door.tk.call.graphics == GraphicsMode::Ansi;
}

int CellColumn(int cell) {
  return cell % 2 == 0 ? 1 : 1 + kCellWidth;
}
int CellRow(int cell) {
  return kFirstListRow + cell / 2;
}

// Writes the cells of one page. In ANSI mode the cursor is moved only where a cell is written
// and the cursor does not already stand at its start; in plain text every cell is written, and
// a row ends with a line end in place of its last blank, so that the page reads the same on a
// terminal that wraps at once at column 80 and on one that wraps at the next character.
class PageWriter {
 public:
  explicit PageWriter(DoorContext& door) : door_(door), tk_(door.tk), ansi_(Ansi(door)) {}

  void Cell(int cell, int number, std::uint8_t selection, std::string_view name) {
    Place(cell);
    Colour(door_, 9);
    PutText(tk_, BlankPadNumber(static_cast<std::uint32_t>(number), 4) + "  ");
    Colour(door_, 11);
    PutText(tk_, AreaSelectionLetters(selection));
    Colour(door_, 10);
    PutText(tk_, "  " + PadRight(name, kNameWidth));
    Finish(cell);
  }

  void Blank(int cell) {
    Place(cell);
    Colour(door_, 10);
    PutText(tk_, std::string(kCellWidth - 1, ' '));
    Finish(cell);
  }

  // An area whose cell stays as it is on the caller's screen (ANSI mode only).
  void Skip() { cursorAt_ = -1; }

 private:
  void Place(int cell) {
    if (ansi_ && cursorAt_ != cell) MoveCursor(tk_, CellColumn(cell), CellRow(cell));
  }
  // The cell's last blank; a left cell leaves the cursor at the start of the right one.
  void Finish(int cell) {
    if (cell % 2 == 0) {
      PutText(tk_, " ");
      cursorAt_ = cell + 1;
    } else {
      if (ansi_) {
        PutText(tk_, " ");
      } else {
        PutLine(tk_, "");
      }
      cursorAt_ = -1;
    }
  }

  DoorContext& door_;
  Toolkit& tk_;
  bool ansi_;
  int cursorAt_ = 0;  // the cell at whose start the cursor stands; -1 when unknown
};

void DrawFrame(DoorContext& door) {
  Toolkit& tk = door.tk;
  if (!Ansi(door)) return;
  ClearScreen(tk);
  Colour(door, 3);
  PutLine(tk, "Conference Selection");
  SeparatorLine(door);
  MoveCursor(tk, 1, kLowerSeparatorRow);
  SeparatorLine(door);
  MoveCursor(tk, 1, kFirstListRow);
}

struct Page {
  // The area after the last one read; more: it exists (areas remain for a next page).
  int next = 0;
  bool more = false;
};

// Shows up to 36 readable areas from start on; in ANSI mode only those marked for redrawing.
Page DrawPage(DoorContext& door, int start, const AreaMarks& redraw) {
  Toolkit& tk = door.tk;
  AreaConfig& areas = door.areas;
  const bool ansi = Ansi(door);
  if (ansi) {
    MoveCursor(tk, 1, kFirstListRow);
  } else {
    ClearScreen(tk);
    Colour(door, 3);
    PutLine(tk, "Conference Selection");
    SeparatorLine(door);
  }

  PageWriter writer(door);
  int cell = 0;
  int number = start;
  if (areas.areaFile.IsOpen() && start >= 1 && start <= areas.areaCount) {
    areas.areaFile.SeekRecord(static_cast<std::uint64_t>(start - 1));
    AreaRecord area;
    while (cell < kCellsPerPage && number <= areas.areaCount) {
      if (!ReadNextAreaRecord(areas, area)) break;
      const int n = number++;
      if (!CanReadArea(door, area)) continue;
      const std::uint8_t selection = door.caller.user.areaSelection[static_cast<std::size_t>(n)];
      if (!ansi || redraw[static_cast<std::size_t>(n)] != 0) {
        writer.Cell(cell, n, selection, area.areaName);
      } else {
        writer.Skip();
      }
      ++cell;
    }
  }
  Page page;
  page.next = number;
  page.more = cell == kCellsPerPage && number <= areas.areaCount;
  for (; cell < kCellsPerPage; ++cell) writer.Blank(cell);

  if (ansi) {
    MoveCursor(tk, 1, kPromptRow);
  } else {
    SeparatorLine(door);
  }
  return page;
}

void Prompt(DoorContext& door, bool firstPage, bool more) {
  Toolkit& tk = door.tk;
  Colour(door, 13);
  ClearLine(tk);
  std::string text;
  if (!firstPage) text += "(P)revious, ";
  if (more) text += "(N)ext, ";
  PutText(tk, text + "(J)oin, (D)rop, (H)elp, (Q)uit.");
}

// A typed area list ("Join: ", "Drop: ") into marks; false when it marks no area.
bool AskAreas(DoorContext& door, std::string_view label, AreaMarks& marks) {
  Toolkit& tk = door.tk;
  ClearLine(tk);
  PutText(tk, label);
  const std::string text = InputLine(tk, 70, door.colours[0], InputKind::Upper);
  return MarkAreaList(marks, text, door.areas.areaCount);
}

// A (y/N) or (Y/n) question on the line: true for Y, or for Enter when yes is the default.
bool AskLetter(DoorContext& door, std::string_view question, bool yesByDefault) {
  Toolkit& tk = door.tk;
  PutText(tk, question);
  const char key = WaitForKeyIn(tk, "\rYN");
  ClearLine(tk);
  return key == 'Y' || (key == '\r' && yesByDefault);
}

void Join(DoorContext& door, const AreaMarks& marks) {
  Toolkit& tk = door.tk;
  PutLine(tk, "");
  Colour(door, 6);
  PutText(tk, "Receive which type of messages? (A/p/g/?)");
  std::uint8_t value = 0;
  while (value == 0) {
    switch (GetUpperKey(tk)) {
      case '\r':
      case 'A':
        value = areaselect::kAll;
        break;
      case 'G':
        value = areaselect::kGeneral;
        break;
      case 'P':
        value = areaselect::kPersonal;
        break;
      case '?':
        ClearLine(tk);
        PutText(tk,
                "A=All messages, P=Personal only, G=General (personal and messages to \"ALL\")");
        break;
      default:
        break;
    }
  }
  ClearLine(tk);
  const bool all = value == areaselect::kAll;
  if (AskLetter(door, "Receive messages written by yourself? (y/N)", false)) {
    value |= areaselect::kOwn;
  }
  const bool filters = AskLetter(door, "Apply Filters? (y/N)", false);
  if (filters) value |= areaselect::kFilters;
  if ((!all || filters) && AskLetter(door, "Apply Keywords? (y/N)", false)) {
    value |= areaselect::kKeywords;
  }
  if (!AskLetter(door, "Start from your last read message? (Y/n)", true)) {
    PutText(tk, "Number of messages for selected areas? ");
    const std::string count = InputLine(tk, 4, door.colours[0], InputKind::Digits);
    if (!count.empty()) {
      ClearLine(tk);
      Colour(door, 3);
      PutText(tk, "Please wait...");
      const int messages = std::stoi(count);
      SetMarkedPointersBack(door, marks, messages);
    }
    ClearLine(tk);
  }

  auto& selection = door.caller.user.areaSelection;
  for (std::size_t n = 1; n <= static_cast<std::size_t>(kMaxAreas); ++n) {
    if (marks[n] != 0) selection[n] = JoinedSelection(selection[n], value);
  }
}

void Drop(DoorContext& door, const AreaMarks& marks) {
  auto& selection = door.caller.user.areaSelection;
  for (std::size_t n = 1; n <= static_cast<std::size_t>(kMaxAreas); ++n) {
    if (marks[n] != 0) selection[n] = DroppedSelection(selection[n]);
  }
}

}  // namespace

std::string AreaSelectionLetters(std::uint8_t s) {
  std::string letters;
  if (s & areaselect::kGeneral) {
    letters += 'g';
  } else if (s & areaselect::kPersonal) {
    letters += 'p';
  } else if (s & areaselect::kAll) {
    letters += 'a';
  } else if (s & areaselect::kC) {
    letters += 'c';
  } else {
    letters += '.';
  }
  letters += (s & areaselect::kOwn) ? 'w' : '.';
  letters += (s & areaselect::kKeywords) ? 'k' : '.';
  letters += (s & areaselect::kFilters) ? 'f' : '.';
  letters += (s & areaselect::kKept) ? 'n' : '.';
  return letters;
}

std::uint8_t JoinedSelection(std::uint8_t before, std::uint8_t chosen) {
  return (before & areaselect::kKept) ? areaselect::kKept | areaselect::kC : chosen;
}

std::uint8_t DroppedSelection(std::uint8_t before) {
  return before & areaselect::kKept;
}

void ConferenceSelection(DoorContext& door) {
  Toolkit& tk = door.tk;
  AreaMarks marks{};
  marks.fill(1);
  std::vector<int> pageStarts{1};
  bool frame = true;
  for (;;) {
    if (frame) DrawFrame(door);
    frame = false;
    const Page page = DrawPage(door, pageStarts.back(), marks);
    const bool firstPage = pageStarts.size() == 1;

    bool redraw = false;
    while (!redraw) {
      Prompt(door, firstPage, page.more);
      bool prompt = false;
      while (!redraw && !prompt) {
        switch (GetUpperKey(tk)) {
          case 'J':
            if (AskAreas(door, "Join: ", marks)) {
              Join(door, marks);
              redraw = true;
            } else {
              prompt = true;
            }
            break;
          case 'D':
            if (AskAreas(door, "Drop: ", marks)) {
              Drop(door, marks);
              redraw = true;
            } else {
              prompt = true;
            }
            break;
          case 'N':
            if (page.more) {
              pageStarts.push_back(page.next);
              marks.fill(1);
              redraw = true;
            }
            break;
          case 'P':
            if (!firstPage) {
              pageStarts.pop_back();
              marks.fill(1);
              redraw = true;
            }
            break;
          case 'H':
            ClearScreen(tk);
            ShowTextFile(tk, door.homeDir + "SELECT.HLP");
            marks.fill(1);
            frame = true;
            redraw = true;
            break;
          case 'Q':
            return;
          default:
            break;
        }
      }
    }
  }
}

}  // namespace kivo
