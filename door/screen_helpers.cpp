/*
 * Writes the small repeated parts of the door's screens through the toolkit, with colours looked
 * up in door.colours. None of the functions puts the earlier colour back, so a caller that goes on
 * writing sets its own.
 */
#include "door/screen_helpers.h"

#include <string>

#include "door/door_context.h"
#include "toolkit/console.h"

namespace kivo {

// The index is not checked here, so it must lie inside the colour table.
void Colour(DoorContext& door, int index) {
  SetColour(door.tk, door.colours[static_cast<std::size_t>(index)]);
}

void Indent(DoorContext& door) {
  PutText(door.tk, "      ");
}

void SeparatorLine(DoorContext& door) {
  Toolkit& tk = door.tk;
  SetColour(tk, door.colours[5]);
  PutText(tk, "\r");
  char line = tk.call.graphics == GraphicsMode::Ansi ? static_cast<char>(0xC4) : '-';
  // 79 characters and not 80, so the line end comes before the cursor could wrap at the right edge
  // of an 80-column screen.
  PutLine(tk, std::string(79, line));
}

void PressSpacePrompt(DoorContext& door) {
  Toolkit& tk = door.tk;
  SetColour(tk, door.colours[2]);
  PutText(tk, "      Press space to continue");
  for (;;) {
    std::uint8_t key = GetKey(tk);
    if (key == '\r' || key == ' ') break;
  }
  PutLine(tk, "");
}

void LabelValueLine(DoorContext& door, std::string_view label, std::string_view value) {
  Toolkit& tk = door.tk;
  SetColour(tk, door.colours[22]);
  PutText(tk, label);
  SetColour(tk, door.colours[23]);
  PutLine(tk, value);
}

void DoubleLabelValueLine(DoorContext& door, std::string_view label1, std::string_view value1,
                          std::string_view label2, std::string_view value2) {
  Toolkit& tk = door.tk;
  SetColour(tk, door.colours[22]);
  PutText(tk, label1);
  SetColour(tk, door.colours[23]);
  PutText(tk, value1);
  SetColour(tk, door.colours[22]);
  PutText(tk, label2);
  SetColour(tk, door.colours[23]);
  PutLine(tk, value2);
}

}  // namespace kivo
