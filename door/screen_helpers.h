// Small pieces that the door's screens share: the separator line, the "Press space" prompt and
// label/value lines, each in the colours of the door's colour table.
#pragma once

#include <string_view>

namespace kivo {

struct DoorContext;

// SetColour with entry index of the door's colour table.
void Colour(DoorContext& door, int index);
// The six blanks that indent most lines of the download and upload screens.
void Indent(DoorContext& door);
// Colour 5, a carriage return and 79 line characters (byte 196 in ANSI mode, "-" in plain
// text), then a line end.
void SeparatorLine(DoorContext& door);
// Six blanks and "Press space to continue" in colour 2; waits for Enter or space; a line end.
void PressSpacePrompt(DoorContext& door);
// The label in colour 22, the value in colour 23, a line end.
void LabelValueLine(DoorContext& door, std::string_view label, std::string_view value);
void DoubleLabelValueLine(DoorContext& door, std::string_view label1, std::string_view value1,
                          std::string_view label2, std::string_view value2);

}  // namespace kivo
