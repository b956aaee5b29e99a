// The table viewer: a window that shows the table of the current table level
// (descriptor and row file, formats/row_file_format.h) as a grid with a title
// row, sized to the screen's work area, with colours and font styles per row.
// It serves as a display, which the user closes, and as a chooser (select
// mode), in which Enter or a double click picks a row. Settings come from the
// shared Viewer* variables; results go to LastKey, ViewerSelected, the
// descriptor's CurrentRow and TableRecord.
#pragma once

#include <cstdint>

#include "ui/ui.h"

namespace viewer {

class Tbtabfrm : public ui::Form {
 public:
  explicit Tbtabfrm(ui::Form* owner);

  ui::Button button_mail{this, "button_mail"};
  ui::Button button_ende{this, "button_ende"};
  ui::Button button_druck{this, "button_druck"};
  ui::Button button_hilfe{this, "button_hilfe", ui::ButtonKind::Help};
  ui::Button button_db{this, "button_db"};
  ui::Button button_extra{this, "button_extra"};
  ui::StringGrid tab{this, "tab"};

  void FormCreate(ui::Control& sender);
  void FormActivate(ui::Control& sender);
  void FormKeyDown(ui::Control& sender, uint16_t& key);
  void FormKeyPress(ui::Control& sender, char& key);
  void tabDrawCell(ui::StringGrid& grid, int col, int row, const ui::Rect& rect,
                   ui::GridDrawState state, ui::Canvas& canvas);
  void tabDblClick(ui::Control& sender);
  void tabMouseWheelDown(ui::StringGrid& grid, bool& handled);
  void tabMouseWheelUp(ui::StringGrid& grid, bool& handled);
  void button_endeClick(ui::Control& sender);
  void button_druckClick(ui::Control& sender);
  void button_hilfeClick(ui::Control& sender);
  void button_dbClick(ui::Control& sender);
  void button_mailClick(ui::Control& sender);
  void button_extraClick(ui::Control& sender);

  // The grid's width is still to be fitted at the first paint of its last
  // column.
  bool FirstDraw = true;

  // Pixels a grid row takes, and the room above and below the grid.
  static constexpr int kRowPitch = 21;
  static constexpr int kChrome = 100;

 private:
  // Reads the record of the grid's current row into TableRecord (the row
  // number stands in the hidden first five characters of its first cell).
  void ReadCurrentRow(int32_t seek_point, int32_t read_point);
  // Closes the window with the current row chosen.
  void ChooseCurrentRow();
};

}  // namespace viewer
