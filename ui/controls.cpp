// The controls of the toolkit model beyond the common base: edit fields,
// buttons, radio groups, progress bars, pictures and the string grid.
#include <algorithm>

#include "base/cp1252.h"
#include "ui/ui.h"

namespace ui {

// ---- Edit ----------------------------------------------------------------------

void Edit::SetSel(int start, int length) {
  // Clamps the selection into the text. With a 5-character text, SetSel(3, 10) becomes start 3,
  // length 2, and SetSel(-1, 2) becomes 0, 2. A Selection change is signalled only when the result
  // differs.
  const int size = static_cast<int>(Text().size());
  start = std::clamp(start, 0, size);
  length = std::clamp(length, 0, size - start);
  if (start == sel_start_ && length == sel_length_) return;
  sel_start_ = start;
  sel_length_ = length;
  Changed(Property::Selection);
}

// Resets the selection to the start without signalling a Selection change.
void Edit::TextReplaced() {
  sel_start_ = 0;
  sel_length_ = 0;
}

// Replaces the selection with the typed text and puts the caret after it. For example, with old
// text "abcdef", selection 2+2, typed "XYZ" and max_length 6: kept = 4, room = 2, so the result is
// "abXYef" with the caret at 4.
void Edit::TypeText(std::string_view typed) {
  const std::string& old = Text();
  const auto start = static_cast<size_t>(sel_start_);
  const auto length = static_cast<size_t>(sel_length_);
  std::string insert(typed);
  if (upper_case) {
    for (char& c : insert) c = base::FoldCase(c);
  }
  const size_t kept = old.size() - length;
  if (max_length > 0) {
    // room is 0 when the kept text already reaches max_length, so nothing is inserted; a
    // max_length of 0 sets no limit.
    const size_t room = static_cast<size_t>(max_length) > kept ? max_length - kept : 0;
    if (insert.size() > room) insert.resize(room);
  }
  // The new text is built in full before SetText, because old refers to the current text.
  const std::string text = old.substr(0, start) + insert + old.substr(start + length);
  SetText(text);
  SetSel(static_cast<int>(start + insert.size()), 0);
}

// ---- Button --------------------------------------------------------------------

Button::Button(Form* form, std::string name, ButtonKind kind)
    : Control(form, std::move(name)), kind_(ButtonKind::Custom) {
  // kind_ starts as Custom, and SetKind runs only for the other kinds, so a custom button keeps
  // its plain defaults.
  if (kind != ButtonKind::Custom) SetKind(kind);
}

void Button::SetKind(ButtonKind kind) {
  kind_ = kind;
  // Each standard kind sets its caption, with '&' marking the access key, plus its default or
  // cancel role and its modal result.
  switch (kind) {
    case ButtonKind::Custom:
      return;
    case ButtonKind::OK:
      SetText("OK");
      is_default = true;
      modal_result = mrOk;
      return;
    case ButtonKind::Cancel:
      SetText("Abbrechen");
      cancel = true;
      modal_result = mrCancel;
      return;
    case ButtonKind::Yes:
      SetText("&Ja");
      is_default = true;
      modal_result = mrYes;
      return;
    case ButtonKind::No:
      SetText("&Nein");
      cancel = true;
      cancel_order = 1;
      modal_result = mrNo;
      return;
    case ButtonKind::Help:
      SetText("&Hilfe");
      modal_result = mrNone;
      return;
    case ButtonKind::Close:
      SetText("S&chließen"_cp);
      modal_result = mrClose;
      return;
  }
}

void Button::Click() {
  Form* form = OwnerForm();
  // The modal result comes first, so that a handler can take it back.
  if (modal_result != mrNone && form != nullptr) form->SetModalResult(modal_result);
  if (OnClick) OnClick(*this);
  // A Close button closes its form only after its handler has run.
  if (kind_ == ButtonKind::Close && form != nullptr) form->Close();
}

// ---- RadioGroup ------------------------------------------------------------------

void RadioGroup::AddItem(std::string_view item) {
  // Duplicate items are allowed, and the selected index is left as it is.
  items_.emplace_back(item);
  Changed(Property::Items);
}

void RadioGroup::ClearItems() {
  // Does nothing, and signals nothing, when the group is already empty with no selection.
  if (items_.empty() && item_index_ == -1) return;
  items_.clear();
  item_index_ = -1;
  Changed(Property::Items);
}

void RadioGroup::SetItemIndex(int index) {
  // Any out-of-range index means "no selection" (-1). OnClick fires only for a real item and only
  // when the index actually changed.
  if (index < -1 || index >= static_cast<int>(items_.size())) index = -1;
  if (index == item_index_) return;
  item_index_ = index;
  Changed(Property::Index);
  if (index >= 0 && OnClick) OnClick(*this);
}

// ---- ProgressBar -----------------------------------------------------------------

void ProgressBar::SetRange(int min, int max) {
  // An inverted range collapses to min. The following SetPosition re-clamps the current position
  // into the new range: position 50 with range 0..30 becomes 30.
  if (max < min) max = min;
  if (min == min_ && max == max_) return;
  min_ = min;
  max_ = max;
  Changed(Property::Range);
  SetPosition(position_);
}

void ProgressBar::SetPosition(int position) {
  position = std::clamp(position, min_, max_);
  if (position == position_) return;
  position_ = position;
  Changed(Property::Position);
}

// ---- Image -----------------------------------------------------------------------

void Image::SetPicture(Picture picture) {
  picture_ = std::move(picture);
  // With auto_size, the control takes the picture's size and keeps its left and top. An empty
  // picture leaves the size unchanged.
  if (auto_size && picture_.width > 0 && picture_.height > 0) {
    SetBounds(Left(), Top(), picture_.width, picture_.height);
  }
  Changed(Property::Picture);
}

// Empty pictures give an empty Rect. Without stretch, proportional only shrinks a picture that is
// too large. Example: a 200x100 picture in a 100x100 control with proportional and center: 100*100
// <= 100*200, so h = 100*100/200 = 50 and w = 100. The result is Rect{0, 25, 100, 75}.
Rect Image::DrawRect() const {
  int w = picture_.width, h = picture_.height;
  const int cw = Width(), ch = Height();
  if (w <= 0 || h <= 0) return Rect{};
  const bool too_large = w > cw || h > ch;
  if (stretch || (proportional && too_large)) {
    if (proportional) {
      // The larger of the two scale factors that fit, as integers.
      if (static_cast<int64_t>(cw) * h <= static_cast<int64_t>(ch) * w) {
        h = static_cast<int>(static_cast<int64_t>(h) * cw / w);
        w = cw;
      } else {
        w = static_cast<int>(static_cast<int64_t>(w) * ch / h);
        h = ch;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  int left = 0, top = 0;
  if (center) {
    left = (cw - w) / 2;
    top = (ch - h) / 2;
  }
  return Rect{left, top, left + w, top + h};
}

// ---- StringGrid ------------------------------------------------------------------

namespace {
constexpr int kBorder = 2;      // the grid's sunken border, each side
constexpr int kScrollBar = 17;  // width of a scroll bar
}  // namespace

int StringGrid::ColWidth(int col) const {
  // col_widths may be shorter than col_count; columns beyond it use default_col_width.
  if (col >= 0 && static_cast<size_t>(col) < col_widths.size()) return col_widths[col];
  return default_col_width;
}

void StringGrid::SetColWidth(int col, int width) {
  if (col < 0) return;
  if (ColWidth(col) == width) return;
  // New entries are filled with the current default_col_width, so those columns keep that width
  // even if the default changes later.
  const size_t need = std::max(static_cast<size_t>(col) + 1, static_cast<size_t>(col_count));
  if (col_widths.size() < need) col_widths.resize(need, default_col_width);
  col_widths[col] = width;
  Changed(Property::ColWidths);
}

int StringGrid::ScrollableRows() const {
  return std::max(0, row_count - fixed_rows);
}

namespace {
struct GridMetrics {
  int pitch;  // a row with its line
  int fit;    // whole scrollable rows that fit below the fixed rows
};

// Decides the vertical bar first and lets it narrow the width for the horizontal check, but not
// the other way round. Example: height 200, row height 18 with lines gives pitch 19; 30 rows need
// 570 > 196, so a vertical bar appears. With no horizontal bar, client = 196, and one fixed row
// leaves 177, so fit = 9.
GridMetrics Measure(const StringGrid& g) {
  const int line = g.grid_lines ? 1 : 0;
  const int pitch = std::max(1, g.default_row_height + line);
  int total_width = 0;
  for (int c = 0; c < g.col_count; ++c) total_width += g.ColWidth(c) + line;
  const bool vertical_allowed =
      g.scroll_bars == ScrollBars::Vertical || g.scroll_bars == ScrollBars::Both;
  const bool horizontal_allowed =
      g.scroll_bars == ScrollBars::Horizontal || g.scroll_bars == ScrollBars::Both;
  const bool vertical = vertical_allowed && g.row_count * pitch > g.Height() - 2 * kBorder;
  const bool horizontal =
      horizontal_allowed && total_width > g.Width() - 2 * kBorder - (vertical ? kScrollBar : 0);
  const int client = g.Height() - 2 * kBorder - (horizontal ? kScrollBar : 0);
  const int avail = client - std::min(g.fixed_rows, g.row_count) * pitch;
  return GridMetrics{pitch, std::max(0, avail / pitch)};
}
}  // namespace

int StringGrid::VisibleRowCount() const {
  const int fit = Measure(*this).fit;
  // Never more than the rows left below top_row_.
  return std::max(0, std::min(fit, row_count - top_row_));
}

std::vector<int> StringGrid::DrawnRows() const {
  std::vector<int> rows;
  for (int r = 0; r < std::min(fixed_rows, row_count); ++r) rows.push_back(r);
  const int visible = VisibleRowCount();
  for (int r = top_row_; r < top_row_ + visible; ++r) rows.push_back(r);
  return rows;
}

void StringGrid::SetTopRow(int row) {
  const int fit = Measure(*this).fit;
  // With 30 rows and fit 9, max_top = 21. std::max(1, fit) keeps at least one row reachable. The
  // outer max keeps max_top >= fixed_rows, which std::clamp requires.
  const int max_top = std::max(fixed_rows, row_count - std::max(1, fit));
  row = std::clamp(row, fixed_rows, max_top);
  if (row == top_row_) return;
  top_row_ = row;
  Changed(Property::TopRow);
}

void StringGrid::SetRow(int row) {
  // A grid with no rows below the fixed ones ignores row changes.
  if (ScrollableRows() == 0) return;
  row = std::clamp(row, fixed_rows, row_count - 1);
  if (row == row_) return;
  bool can_select = true;
  // OnSelectCell sees the clamped target row and can refuse it by clearing can_select.
  if (OnSelectCell) OnSelectCell(*this, col_, row, can_select);
  if (!can_select) return;
  row_ = row;
  Changed(Property::Row);
  // Scrolls just enough to show the new row. With top 1 and fit 9, row 12 sets the top row to
  // 12-9+1 = 4, and row 0 would set it to the row itself.
  const int fit = std::max(1, Measure(*this).fit);
  if (row_ < top_row_) {
    SetTopRow(row_);
  } else if (row_ >= top_row_ + fit) {
    SetTopRow(row_ - fit + 1);
  }
}

std::string StringGrid::Cell(int col, int row) const {
  // Cells are stored sparsely, and reads outside the stored area give an empty string.
  if (row < 0 || col < 0 || static_cast<size_t>(row) >= cells_.size()) return {};
  const auto& r = cells_[row];
  if (static_cast<size_t>(col) >= r.size()) return {};
  return r[col];
}

void StringGrid::SetCell(int col, int row, std::string_view text) {
  if (row < 0 || col < 0) return;
  // Grows the storage on demand. A Cells change is signalled only when the text actually differs.
  if (cells_.size() <= static_cast<size_t>(row)) cells_.resize(static_cast<size_t>(row) + 1);
  auto& r = cells_[row];
  if (r.size() <= static_cast<size_t>(col)) r.resize(static_cast<size_t>(col) + 1);
  if (r[col] == text) return;
  r[col] = std::string(text);
  Changed(Property::Cells);
}

void StringGrid::Invalidate() {
  // Only tells the backend that the grid's look changed; no property change is signalled.
  if (HasBackend()) CurrentBackend().GridInvalidated(*this);
}

Rect StringGrid::CellRect(int col, int row) const {
  // Returns an empty Rect for cells outside the grid and for rows scrolled out of view.
  if (col < 0 || col >= col_count || row < 0 || row >= row_count) return Rect{};
  const GridMetrics m = Measure(*this);
  const int line = grid_lines ? 1 : 0;
  int x = 0;
  for (int c = 0; c < col; ++c) x += ColWidth(c) + line;
  int y = 0;
  if (row < fixed_rows) {
    y = row * m.pitch;
  } else if (row >= top_row_ && row < top_row_ + VisibleRowCount()) {
    // Example: with one fixed row, pitch 19 and top row 4, row 6 lies at y = 19 + 2*19 = 57.
    y = fixed_rows * m.pitch + (row - top_row_) * m.pitch;
  } else {
    return Rect{};
  }
  return Rect{x, y, x + ColWidth(col), y + default_row_height};
}

void StringGrid::DrawCell(int col, int row, Canvas& canvas) {
  GridDrawState state;
  // Fixed cells are never selected or focused. With row_select, the whole selected row is
  // highlighted, not just the current column.
  state.fixed = row < fixed_rows || col < fixed_cols;
  state.selected = !state.fixed && row == row_ && (row_select || col == col_);
  state.focused = !state.fixed && row == row_ && col == col_ && Focused();
  // Each cell starts from the grid's own look; nothing carries over.
  canvas.font = GetFont();
  if (state.fixed) {
    canvas.brush_color = clBtnFace;
  } else if (state.selected) {
    canvas.brush_color = clHighlight;
    canvas.font.color = clHighlightText;
  } else {
    canvas.brush_color = GetColor();
  }
  const Rect r = CellRect(col, row);
  // With default_drawing off, painting is left to OnDrawCell. The handler runs after the default
  // painting, so it can draw over it.
  if (default_drawing) {
    canvas.FillRect(r);
    canvas.TextRect(r, r.left + 2, r.top + 2, Cell(col, row));
  }
  if (OnDrawCell) OnDrawCell(*this, col, row, r, state, canvas);
}

void StringGrid::DblClick() {
  if (OnDblClick) OnDblClick(*this);
}

void StringGrid::WheelDown() {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(*this, handled);
  // The wheel moves the selected row by one unless the handler sets handled.
  if (!handled) SetRow(row_ + 1);
}

void StringGrid::WheelUp() {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(*this, handled);
  if (!handled) SetRow(row_ - 1);
}

void StringGrid::KeyDown(uint16_t& key) {
  // The handler runs first and can change the key; setting it to 0 skips all of the navigation
  // below.
  if (OnKeyDown) OnKeyDown(*this, key);
  // A page is the number of scrollable rows that fit, at least 1.
  const int page = std::max(1, Measure(*this).fit);
  switch (key) {
    case VK_UP:
      SetRow(row_ - 1);
      break;
    case VK_DOWN:
      SetRow(row_ + 1);
      break;
    case VK_PRIOR:
      SetRow(row_ - page);
      break;
    case VK_NEXT:
      SetRow(row_ + page);
      break;
    case VK_HOME:
      SetRow(fixed_rows);
      break;
    case VK_END:
      SetRow(row_count - 1);
      break;
    default:
      return;
  }
  // A handled key is cleared to 0; any other key returns unchanged.
  key = 0;
}

}  // namespace ui
