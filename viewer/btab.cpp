/*
 * Builds and drives the table viewer window. The constructor lays out the buttons and the grid and
 * wires the handlers. FormCreate sizes the window to the screen's work area and fills the grid
 * from the descriptor's title and from each record of TableFile. Each data cell keeps its 1-based
 * row number in the hidden first five characters of column 0, and both tabDrawCell and
 * ReadCurrentRow seek TableFile by that number, so painting overwrites TableRecord as well as
 * choosing does. In select mode, Enter or a double click loads the row into TableRecord, stores
 * the grid row as CurrentRow and closes with LastKey 13.
 */
#include "viewer/btab.h"

#include <algorithm>
#include <string>

#include "base/cp1252.h"
#include "formats/row_file_format.h"
#include "formats/text_numbers.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "viewer/state.h"

namespace viewer {

namespace {

using runtime::G;

// The descriptor of the current table level, as a copy.
formats::TableDescriptorView CurrentDescriptor() {
  // When CurrentTable lies outside 1..kMaxTables, the default-constructed view is returned
  // unchanged.
  formats::TableDescriptorView d;
  if (G.CurrentTable >= 1 && G.CurrentTable <= runtime::kMaxTables)
    d.bytes() = G.TableDescriptors[G.CurrentTable - 1].bytes();
  return d;
}

// Copies TableRecord into a fresh view so that the record's fields can be read through the view's
// accessors.
formats::RowRecordView CurrentRecord() {
  formats::RowRecordView r;
  r.bytes() = G.TableRecord.bytes();
  return r;
}

// Cuts a title or row line into the cells of the descriptor's columns:
// column 1 from position 1, column k from the position behind the separator
// of column k - 1. Parts beyond the end of the line are empty.
std::string Cut(std::string_view line, const formats::TableDescriptorView& d, int k) {
  // Column k starts at the stored end of column k - 1 and runs for ColumnWidth(k) characters. That
  // end is the separator's 1-based position, so as a 0-based index it points just behind the
  // separator. Example: ends 10 and 25 give column 2 from index 10 with width 14, and substr
  // clamps a cell that runs past the line's end.
  const size_t start = k == 1 ? 0 : d.ColumnEnd(k - 1);
  // A start at or past the end of the line gives an empty cell, so substr is not called with a
  // position past the end.
  if (start >= line.size()) return {};
  return std::string(line.substr(start, d.ColumnWidth(k)));
}

// The row number in the first five characters of a first cell.
int RowNumberOf(std::string_view cell) {
  // Digits are accumulated and every other character is skipped, so a blank-padded prefix such as
  // "   42" gives 42 and a prefix without digits gives 0.
  int n = 0;
  for (char ch : cell.substr(0, 5))
    if (ch >= '0' && ch <= '9') n = n * 10 + (ch - '0');
  return n;
}

// An unlisted code returns the colour passed in, so the caller's earlier choice stands.
ui::Color TextColourOf(std::string_view code, ui::Color otherwise) {
  if (code == "1") return ui::clBlack;
  if (code == "2") return ui::clNavy;
  if (code == "3") return ui::clRed;
  if (code == "5") return ui::clWhite;
  if (code == "8") return ui::clMaroon;
  if (code == "9") return ui::clGreen;
  return otherwise;
}

// Any unlisted code falls back to white, which is also the colour that NewTableRow's default code
// "4" selects.
ui::Color BackColourOf(std::string_view code) {
  if (code == "1") return ui::clBlack;
  if (code == "3") return ui::clRed;
  if (code == "4") return ui::clWhite;
  if (code == "6") return ui::clYellow;
  if (code == "7") return ui::Color{166, 202, 240};
  if (code == "9") return ui::clGreen;
  return ui::clWhite;
}

// Does nothing for a null routine pointer.
void Run(runtime::Routine routine) {
  if (routine != nullptr) routine();
}

}  // namespace

// Only fixed layout is set here; captions that depend on shared state, the grid's size and the
// window's size are set in FormCreate.
Tbtabfrm::Tbtabfrm(ui::Form* owner) : ui::Form("Tbtabfrm", "btabfrm", owner) {
  border_style = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  key_preview = true;
  SetClientSize(790, 545);

  button_mail.SetBounds(16, 8, 121, 33);
  button_mail.SetCaption("Export &Mailadressen");
  button_mail.SetVisible(false);
  button_ende.SetBounds(176, 8, 113, 33);
  button_ende.SetCaption("&Beenden");
  button_druck.SetBounds(328, 8, 113, 33);
  button_druck.SetCaption("&Drucken");
  button_hilfe.SetBounds(480, 8, 113, 33);
  button_db.SetBounds(632, 8, 153, 33);
  button_db.SetCaption("Daten für &Korrespondenz-DB"_cp);
  // button_extra overlaps button_db; FormCreate shows it only when it also hides button_db.
  button_extra.SetBounds(648, 8, 121, 33);
  button_extra.SetVisible(false);

  tab.SetBounds(16, 48, 20, 20);
  tab.SetColor(ui::clWhite);
  tab.default_row_height = 20;
  tab.fixed_cols = 0;
  tab.default_drawing = false;  // every cell is drawn by tabDrawCell
  tab.SetFont({.name = "Lucida Console", .height = 13});
  // In select mode the grid has the focus, so that Enter reaches the form.
  SetActiveControl(&tab);

  button_mail.OnClick = [this](ui::Control& s) { button_mailClick(s); };
  button_ende.OnClick = [this](ui::Control& s) { button_endeClick(s); };
  button_druck.OnClick = [this](ui::Control& s) { button_druckClick(s); };
  button_hilfe.OnClick = [this](ui::Control& s) { button_hilfeClick(s); };
  button_db.OnClick = [this](ui::Control& s) { button_dbClick(s); };
  button_extra.OnClick = [this](ui::Control& s) { button_extraClick(s); };
  tab.OnDrawCell = [this](ui::StringGrid& g, int c, int r, const ui::Rect& rect,
                          ui::GridDrawState st,
                          ui::Canvas& canvas) { tabDrawCell(g, c, r, rect, st, canvas); };
  tab.OnDblClick = [this](ui::Control& s) { tabDblClick(s); };
  // Both wheel handlers only mark the event handled.
  tab.OnMouseWheelDown = [this](ui::StringGrid& g, bool& h) { tabMouseWheelDown(g, h); };
  tab.OnMouseWheelUp = [this](ui::StringGrid& g, bool& h) { tabMouseWheelUp(g, h); };
  OnCreate = [this](ui::Control& s) { FormCreate(s); };
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  // F1 acts on key down only: the key's release would otherwise open the
  // help a second time once the first help window has closed.
  OnKeyDown = [this](ui::Control& s, uint16_t& k) { FormKeyDown(s, k); };
  OnKeyPress = [this](ui::Control& s, char& k) { FormKeyPress(s, k); };
  Created();
}

// The steps run in order: total is reused after the column loop, and the grid's final width
// decides where the buttons go and how wide the window ends up.
void Tbtabfrm::FormCreate(ui::Control& /*sender*/) {
  const formats::TableDescriptorView d = CurrentDescriptor();
  const int row_count = d.RowCount();
  // A column count of 0 still gives one grid column, and the count is capped at kTableColumns.
  const int columns = std::clamp<int>(d.ColumnCount(), 1, formats::kTableColumns);
  const ui::Rect work = ui::Screen().WorkArea();
  const int H = work.Height(), W = work.Width();
  int frame_w = 0, frame_h = 0;
  if (ui::HasBackend()) ui::CurrentBackend().FrameSize(*this, frame_w, frame_h);
  int window_w = ClientWidth() + frame_w;

  // 1-2: rows in view and the window's height.
  int visible = std::max(0, (H - kChrome) / kRowPitch);
  if (row_count + 1 < visible) visible = row_count + 1;
  Viewer.VisibleRows = static_cast<uint16_t>(visible);
  // With 11 rows the window is 11 * 21 + 100 = 331 high; fewer than five rows add another 100
  // pixels.
  int window_h = visible * kRowPitch + kChrome;
  if (visible < 5) window_h += 100;

  // 3-4: rows, and the full width for a wide table.
  const int grid_rows = row_count + 1;
  int total = 0;
  // Each column counts as 8 pixels per character plus 4, the same widths set on the grid below; a
  // sum over 770 widens the window to the whole work area.
  for (int k = 1; k <= columns; ++k) total += d.ColumnWidth(k) * 8 + 4;
  if (total > 770) window_w = W;

  // 5-9: captions and buttons.
  button_ende.SetCaption("&" + runtime::GetLabelText(texts::kLabelCloseButton).str());
  button_druck.SetCaption("&" + runtime::GetLabelText(texts::kLabelPrintButton).str());
  button_hilfe.SetCaption("&" + runtime::GetLabelText(texts::kLabelHelpButton).str());
  FirstDraw = true;
  G.LastKey = 27;  // closing the window in any other way counts as Escape
  SetCaption(G.DialogTitle.view());
  button_druck.SetEnabled(G.ViewerPrintEnabled != 0);
  button_hilfe.SetEnabled(G.HelpNumber != 0);
  if (G.ViewerExtraButton != 0) {
    button_db.SetVisible(false);
    button_extra.SetVisible(true);
    button_extra.SetCaption(G.ViewerExtraCaption.view());
  } else {
    // The DB button shows only with a routine set (neither NoRoutine nor null) and db_button
    // nonzero.
    button_db.SetVisible(G.ViewerDbRoutine != runtime::NoRoutine && G.ViewerDbRoutine != nullptr &&
                         G.ViewerDbButton != 0);
    if (G.ViewerCorrespondenceDb == 0) button_db.SetCaption("Daten für &Export-DB"_cp);
  }
  button_mail.SetVisible(G.ViewerMailRoutine != runtime::NoRoutine &&
                         G.ViewerMailRoutine != nullptr);

  // 10-11: the grid's rows, columns, lines and selection.
  tab.row_count = grid_rows;
  tab.fixed_rows = 1;
  tab.col_count = columns;
  tab.grid_lines = G.ViewerGridLines != 0;
  tab.row_select = G.ViewerSelectMode != 0;
  for (int k = 1; k <= columns; ++k) tab.SetColWidth(k - 1, d.ColumnWidth(k) * 8 + 4);
  tab.scroll_bars = ui::ScrollBars::None;

  // 12-14: the grid's size, scroll bars and place.
  total += 20;
  int grid_w = 0;
  // The grid takes the columns' width when it fits 20 pixels inside the window; otherwise it takes
  // the window width less 20 and gets a horizontal bar.
  if (total < window_w - 20) {
    grid_w = total;
  } else {
    grid_w = window_w - 20;
    tab.scroll_bars = ui::ScrollBars::Horizontal;
  }
  int grid_h = visible * kRowPitch + 4;
  // Since visible is at most row_count + 1, this branch means every row fits. A horizontal bar
  // then adds 21 pixels of height; otherwise the 20 pixels left for a vertical bar are removed.
  // More rows than that need the vertical bar.
  if (row_count < visible) {
    if (total > window_w - 20) {
      grid_h += 21;  // room for the horizontal bar
    } else {
      grid_w -= 20;
    }
  } else {
    tab.scroll_bars = ui::ScrollBars::Vertical;
  }
  int grid_left = 2;
  // Both bars replace the earlier choice, and the height drops to visible * 21 - 21; otherwise a
  // window narrower than 800 centres the grid.
  if (total > grid_w && grid_rows > visible) {
    tab.scroll_bars = ui::ScrollBars::Both;
    grid_h = visible * kRowPitch - 21;
  } else if (window_w < 800) {
    grid_left = (window_w - grid_w) / 2;
  }
  tab.SetBounds(grid_left, tab.Top(), grid_w, grid_h);

  // 15: a wide grid moves the buttons right.
  if (grid_w > 810) {
    for (ui::Button* b :
         {&button_mail, &button_ende, &button_druck, &button_hilfe, &button_db, &button_extra})
      b->SetLeft(b->Left() + grid_left + 20);
  }

  // 16-17: the title row.
  G.TableFile.Seek(0);
  runtime::CheckIo(103);
  std::string title(d.Title().view());
  // Only the first '~' and the first separator in the title are blanked.
  if (auto p = title.find('~'); p != std::string::npos) title[p] = ' ';
  if (auto p = title.find(static_cast<char>(formats::kColumnSeparator)); p != std::string::npos)
    title[p] = ' ';
  for (int k = 1; k <= columns; ++k) {
    std::string cell = Cut(title, d, k);
    // The first title cell gets five blanks to line up with the hidden number prefix of the data
    // cells, which tabDrawCell strips.
    tab.SetCell(k - 1, 0, k == 1 ? "     " + cell : cell);
  }

  // 18: the rows, each with its number in the hidden front of cell 1.
  for (int i = 1; i <= row_count; ++i) {
    G.TableFile.Read(G.TableRecord.data());
    runtime::CheckIo(104);
    std::string text(CurrentRecord().RowText().view());
    // Only the first '~' is blanked, and only when ViewerKeepTilde is 0, whereas every separator
    // and every byte 221 in the row is replaced.
    if (G.ViewerKeepTilde == 0) {
      if (auto p = text.find('~'); p != std::string::npos) text[p] = ' ';
    }
    for (char& ch : text) {
      if (static_cast<uint8_t>(ch) == formats::kColumnSeparator) ch = ' ';
      if (static_cast<uint8_t>(ch) == 221) ch = '_';
    }
    for (int k = 1; k <= columns; ++k) {
      std::string cell = Cut(text, d, k);
      // Example: row 7 gets NumToStr(7, 5) in front of its text; tabDrawCell hides it, and the
      // cell's number later seeks record 6.
      if (k == 1) cell = std::string(runtime::NumToStr(i, 5).view()) + cell;
      tab.SetCell(k - 1, i, cell);
    }
  }

  // 19-20: the current row selected, the last rows in view when it is near
  // the end.
  const int current = d.CurrentRow();
  if (grid_rows > visible) {
    // Example: 50 grid rows, 20 visible and current 40 give 40 + 20 > 50, so the top row is 50 -
    // 20 + 2 = 32; current 10 makes row 10 the top row.
    tab.SetTopRow(current + visible > grid_rows ? grid_rows - visible + 2 : current);
  }
  // Row 0 is the title, so grid row n is the row numbered n.
  tab.SetRow(current);

  // 21-22: keys, and the window's final width and place.
  key_preview = G.ViewerSelectMode != 0;
  SetModalResult(ui::mrNone);
  // The window shrinks to 32 pixels right of the farther of the grid's and button_db's right
  // edges, when that is narrower than before.
  const int right = std::max(grid_left + grid_w, button_db.Left() + button_db.Width());
  if (right + 32 < window_w) window_w = right + 32;
  SetOuterSize(window_w, window_h);
  position = ui::Position::ScreenCenter;
}

void Tbtabfrm::FormActivate(ui::Control& /*sender*/) {
  // In select mode the grid keeps the focus given to it in the constructor.
  if (G.ViewerSelectMode == 0) button_ende.SetFocus();
}

void Tbtabfrm::FormKeyDown(ui::Control& /*sender*/, uint16_t& key) {
  if (key == ui::VK_F1) button_hilfe.Click();
}

void Tbtabfrm::FormKeyPress(ui::Control& /*sender*/, char& key) {
  // Only Enter in select mode is handled; every other key passes through unchanged.
  if (key != '\r' || G.ViewerSelectMode == 0) return;
  key = 0;
  ReadCurrentRow(107, 108);
  ChooseCurrentRow();
}

void Tbtabfrm::ReadCurrentRow(int32_t seek_point, int32_t read_point) {
  // The record number comes from the cell's hidden prefix, not from the grid row.
  const int n = RowNumberOf(tab.Cell(0, tab.Row()));
  G.TableFile.Seek(n - 1);
  runtime::CheckIo(seek_point);
  G.TableFile.Read(G.TableRecord.data());
  runtime::CheckIo(read_point);
}

void Tbtabfrm::ChooseCurrentRow() {
  // LastKey 13 is what ShowTable turns into ViewerSelected = 1 after the modal loop.
  G.ViewerSelected = 1;
  G.LastKey = 13;
  if (G.CurrentTable >= 1 && G.CurrentTable <= runtime::kMaxTables) {
    formats::TableDescriptorView d = CurrentDescriptor();
    // The grid row, equal to the row's 1-based number, becomes CurrentRow, which FormCreate
    // selects the next time this level is shown.
    d.SetCurrentRow(static_cast<uint16_t>(tab.Row()));
    G.TableDescriptors[G.CurrentTable - 1].bytes() = d.bytes();
  }
  Close();
}

void Tbtabfrm::tabDrawCell(ui::StringGrid& grid, int col, int row, const ui::Rect& rect,
                           ui::GridDrawState state, ui::Canvas& canvas) {
  // Each data cell paint reads its row's record into TableRecord, so after painting TableRecord
  // holds the last row drawn; the title row keeps the canvas unchanged.
  if (row != 0) {
    const int n = RowNumberOf(grid.Cell(0, row));
    G.TableFile.Seek(n - 1);
    runtime::CheckIo(101);
    G.TableFile.Read(G.TableRecord.data());
    runtime::CheckIo(102);
    const formats::RowRecordView rec = CurrentRecord();
    const base::ShortString<1> text_colour = rec.TextColour();
    const std::string_view text_code = text_colour.view();
    // Red text is applied even to selected cells in select mode, where the other codes and the
    // background are left to the grid.
    if (text_code == "3") canvas.font.color = ui::clRed;
    if (!(G.ViewerSelectMode != 0 && (state.selected || state.focused))) {
      canvas.brush_color = ui::clWhite;
      canvas.font.color = TextColourOf(text_code, canvas.font.color);
      canvas.brush_color = BackColourOf(rec.BackColour().view());
    }
    // A row with both flags ends up struck out, not italic, because the strike-out branch runs
    // after this one.
    if (rec.Italic()) {
      canvas.font.bold = false;
      canvas.font.italic = true;
      canvas.font.strike_out = false;
    }
    if (rec.StrikeOut()) {
      canvas.font.bold = canvas.font.italic = false;
      canvas.font.strike_out = true;
    } else {
      canvas.font.strike_out = false;
    }
  }
  std::string text = grid.Cell(col, row);
  // Column 0 drops its five-character number prefix; a cell of five characters or fewer is drawn
  // empty.
  if (col == 0) text = text.size() > 5 ? text.substr(5) : std::string();
  canvas.FillRect(rect);
  canvas.TextOut(rect.left + 1, rect.top + 2, text);

  // On the first paint of the last column, a grid narrower than 779 shrinks to that column's right
  // edge, plus 20 when there are more rows than VisibleRows; FirstDraw keeps this from happening
  // on later paints.
  if (FirstDraw && col == grid.col_count - 1) {
    if (grid.Width() < 779) {
      int width = rect.right;
      if (grid.row_count > Viewer.VisibleRows) width += 20;  // room for the vertical bar
      grid.SetWidth(width);
    }
    FirstDraw = false;
  }
}

void Tbtabfrm::tabDblClick(ui::Control& /*sender*/) {
  // With ViewerRowAction set, the row routine runs on the freshly read TableRecord and the grid is
  // repainted while the window stays open; otherwise the row is chosen just as with Enter.
  if (G.ViewerSelectMode == 0) return;
  ReadCurrentRow(105, 106);
  if (G.ViewerRowAction != 0) {
    Run(G.ViewerRowRoutine);
    tab.Invalidate();
    return;
  }
  ChooseCurrentRow();
}

void Tbtabfrm::tabMouseWheelDown(ui::StringGrid& /*grid*/, bool& handled) {
  handled = true;
}

void Tbtabfrm::tabMouseWheelUp(ui::StringGrid& /*grid*/, bool& handled) {
  handled = true;
}

void Tbtabfrm::button_endeClick(ui::Control& /*sender*/) {
  // Gives the same LastKey, 27, as FormCreate's default for any other way of closing.
  G.LastKey = 27;
  Close();
}

void Tbtabfrm::button_druckClick(ui::Control& /*sender*/) {
  Run(G.ViewerPrintRoutine);
  button_ende.SetFocus();
}

void Tbtabfrm::button_hilfeClick(ui::Control& /*sender*/) {
  runtime::ShowHelp();
}

void Tbtabfrm::button_dbClick(ui::Control& /*sender*/) {
  Run(G.ViewerDbRoutine);
  // The modal result is set back to none after the routine, so the window stays open.
  SetModalResult(ui::mrNone);
  button_ende.SetFocus();
}

void Tbtabfrm::button_mailClick(ui::Control& /*sender*/) {
  Run(G.ViewerMailRoutine);
  button_ende.SetFocus();
}

void Tbtabfrm::button_extraClick(ui::Control& /*sender*/) {
  // ShowTable reports no selection for LastKey 30, because only 13 counts as a choice.
  G.LastKey = 30;
  Close();
}

}  // namespace viewer
