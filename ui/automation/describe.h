// How the automation describes what a person sees: the JSON values of the
// transcript and the grid cells as drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace ui::automation {

// What was drawn into one grid cell.
struct DrawnCell {
  std::string text;  // CP1252, the texts written, in order
  std::optional<Color> fill;
  std::optional<Color> color;  // text colour of the last text written
  std::string style;           // "bold italic strike" of the last text written
};

struct DrawnGrid {
  std::vector<int> rows;                      // grid row numbers drawn
  std::vector<std::vector<DrawnCell>> cells;  // per drawn row, per column
};

// Draws the visible cells of a grid into a recording canvas.
DrawnGrid DrawGrid(StringGrid& grid);

// JSON values of the transcript.
std::string FontJson(const Font& f);
std::string ControlJson(const Control& c);
std::string FormControlsJson(const Form& f);  // the visible controls
// The JSON value of a changed property, or empty when it is not reported.
std::string PropertyJson(const Control& c, Property property);
const char* StateName(WindowState s);
const char* BorderName(BorderStyle b);
const char* CursorName(Cursor c);

}  // namespace ui::automation
