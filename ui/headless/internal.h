// Pieces shared by the files of the headless backend.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/headless/headless.h"
#include "ui/ui.h"

namespace ui::headless::internal {

// Parses one script line. Blank and comment lines give ok with empty = true.
// On a fault returns false with a message (without the line number).
bool ParseStepLine(std::string_view line, Step& out, bool& empty, std::string& error);

// Key names of the script language ("Enter", "Escape", "F1", ...).
bool ParseKey(std::string_view word, uint16_t& key);
std::string KeyName(uint16_t key);

// A caption without its access-key marks: "S&chließen" -> "Schließen", "&&" -> "&".
std::string StripAccel(std::string_view cp1252);

// "#RRGGBB"
std::string Hex(Color c);

// How a step reads in a message: `click k_ok`, `expect form Tinfofrm`.
std::string StepText(const Step& step);

}  // namespace ui::headless::internal

#include <optional>
#include <vector>

namespace ui::headless::internal {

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
std::string PropertyJson(const Control& c, std::string_view property);
const char* StateName(WindowState s);
const char* BorderName(BorderStyle b);
const char* CursorName(Cursor c);

// How a form is named in messages: Tinfofrm "Information  (32)".
std::string FormLabel(const Form& f);

// The console's picture of a dialog (UTF-8 lines).
std::string ConsoleText(Form& f);
// The n-th (from 1) visible, enabled button of a form.
Button* NumberedButton(const Form& f, int n);

}  // namespace ui::headless::internal
