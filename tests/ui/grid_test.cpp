// The string grid: rows in view, selection, keys, wheel, cell places and
// owner drawing.
#include <gtest/gtest.h>

#include "tests/ui/fixture.h"

namespace ui_test {
namespace {

// A grid like the table viewer's: a fixed title row, rows of 21 pixels.
struct TableForm : ui::Form {
  explicit TableForm(int data_rows, int visible_rows) : Form("Tbtabfrm", "btabfrm") {
    // One more row than data rows, for the fixed title row 0.
    tab.row_count = data_rows + 1;
    tab.col_count = 3;
    tab.default_row_height = 20;
    tab.row_select = true;
    tab.scroll_bars = ui::ScrollBars::Vertical;
    // The height leaves room for visible_rows rows of 21 pixels (20 plus a grid line) and 4 pixels
    // more; e.g. visible_rows 6 gives 130.
    tab.SetBounds(2, 48, 400, visible_rows * 21 + 4);
    for (int r = 0; r <= data_rows; ++r)
      for (int c = 0; c < 3; ++c) tab.SetCell(c, r, std::to_string(r) + "/" + std::to_string(c));
  }
  ui::Button button_ende{this, "button_ende"};
  ui::StringGrid tab{this, "tab"};
};

class Grid : public ToolkitTest {};

TEST_F(Grid, RowsInViewFollowTheHeightAndTheScrollBars) {
  struct Case {
    int data_rows, visible, width;
    ui::ScrollBars bars;
    int want;
  } cases[] = {
      {50, 30, 400, ui::ScrollBars::Vertical, 29},  // title row + 29
      {2, 3, 400, ui::ScrollBars::Vertical, 2},     // capped by the rows there are
      {50, 30, 100, ui::ScrollBars::Both, 28},      // a horizontal bar takes 17 pixels
      {50, 30, 100, ui::ScrollBars::Vertical, 29},  // no horizontal bar allowed
      {50, 1, 400, ui::ScrollBars::Vertical, 0},    // only the title fits
  };
  for (const Case& c : cases) {
    TableForm f(c.data_rows, c.visible);
    f.tab.scroll_bars = c.bars;
    f.tab.SetWidth(c.width);
    EXPECT_EQ(f.tab.VisibleRowCount(), c.want) << c.data_rows << " " << c.visible << " " << c.width;
  }
}

TEST_F(Grid, SelectingARowKeepsItInViewAndWithinTheRows) {
  TableForm f(20, 6);  // 5 data rows in view
  ASSERT_EQ(f.tab.VisibleRowCount(), 5);
  EXPECT_EQ(f.tab.DrawnRows(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  struct Case {
    int select, row, top;
  } cases[] = {{3, 3, 1}, {10, 10, 6}, {8, 8, 6}, {5, 5, 5}, {0, 1, 1}, {99, 20, 16}, {-4, 1, 1}};
  for (const Case& c : cases) {
    f.tab.SetRow(c.select);
    EXPECT_EQ(f.tab.Row(), c.row) << c.select;
    EXPECT_EQ(f.tab.TopRow(), c.top) << c.select;
  }
  // 100 is capped at 16, the top row at which rows 16 to 20 fill the five places.
  f.tab.SetTopRow(100);
  EXPECT_EQ(f.tab.TopRow(), 16) << "the last rows fill the view";
  EXPECT_EQ(f.tab.DrawnRows(), (std::vector<int>{0, 16, 17, 18, 19, 20}));
  f.tab.SetTopRow(0);
  EXPECT_EQ(f.tab.TopRow(), 1) << "the title row does not scroll";
}

TEST_F(Grid, SelectCellMayRefuse) {
  TableForm f(5, 6);
  f.tab.OnSelectCell = [](ui::StringGrid&, int, int row, bool& ok) { ok = row != 3; };
  // The handler refuses row 3, so the selection stays on row 1, where it was.
  f.tab.SetRow(3);
  EXPECT_EQ(f.tab.Row(), 1);
  f.tab.SetRow(4);
  EXPECT_EQ(f.tab.Row(), 4);
}

TEST_F(Grid, KeysOnTheFocusedGridMoveTheRow) {
  TableForm f(20, 6);
  f.Show();
  f.tab.SetFocus();
  struct Case {
    uint16_t key;
    int row;
  } cases[] = {{ui::VK_DOWN, 2}, {ui::VK_NEXT, 7},   {ui::VK_END, 20}, {ui::VK_DOWN, 20},
               {ui::VK_UP, 19},  {ui::VK_PRIOR, 14}, {ui::VK_HOME, 1}, {ui::VK_UP, 1}};
  for (const Case& c : cases) {
    f.KeyDown(c.key);
    EXPECT_EQ(f.tab.Row(), c.row) << c.key;
  }
  // The grid's own handler comes first and may swallow the key.
  f.tab.OnKeyDown = [](ui::Control&, uint16_t& key) {
    // Setting the key to 0 swallows it before the grid moves the row.
    if (key == ui::VK_DOWN) key = 0;
  };
  f.KeyDown(ui::VK_DOWN);
  EXPECT_EQ(f.tab.Row(), 1);
  // Not focused: the grid hears nothing.
  f.button_ende.SetFocus();
  f.tab.OnKeyDown = nullptr;
  f.KeyDown(ui::VK_DOWN);
  EXPECT_EQ(f.tab.Row(), 1);
}

TEST_F(Grid, AHandledWheelDoesNotScroll) {
  TableForm f(20, 6);
  // Without a handler, each wheel step moves the selected row by one.
  f.tab.WheelDown();
  EXPECT_EQ(f.tab.Row(), 2);
  f.tab.WheelUp();
  EXPECT_EQ(f.tab.Row(), 1);
  int wheel = 0;
  f.tab.OnMouseWheelDown = [&](ui::StringGrid&, bool& handled) {
    ++wheel;
    // handled = true stops the grid's own move, so the row stays 1 while both handlers still run.
    handled = true;
  };
  f.tab.OnMouseWheelUp = f.tab.OnMouseWheelDown;
  f.tab.WheelDown();
  f.tab.WheelUp();
  EXPECT_EQ(wheel, 2);
  EXPECT_EQ(f.tab.Row(), 1);
}

TEST_F(Grid, CellPlacesAndColumnWidths) {
  TableForm f(20, 6);
  f.tab.SetColWidth(0, 44);
  f.tab.SetColWidth(2, 100);
  EXPECT_EQ(f.tab.ColWidth(1), 64) << "the default width";
  const ui::Rect title = f.tab.CellRect(1, 0);
  // 45 is column 0's width 44 plus a 1-pixel line.
  EXPECT_EQ(title.left, 45);
  EXPECT_EQ(title.top, 0);
  EXPECT_EQ(title.Width(), 64);
  EXPECT_EQ(title.Height(), 20);
  // The title row takes 21 pixels, and rows 1 and 2 take 21 each above row 3; left is 45 plus
  // column 1's 64 plus its line.
  EXPECT_EQ(f.tab.CellRect(2, 3).top, 21 + 2 * 21);
  EXPECT_EQ(f.tab.CellRect(2, 3).left, 45 + 65);
  f.tab.SetRow(10);  // top row 6
  EXPECT_EQ(f.tab.CellRect(0, 3).Width(), 0) << "scrolled out of view";
  // Row 6 is now the first scrolled row, drawn just below the title.
  EXPECT_EQ(f.tab.CellRect(0, 6).top, 21);
  EXPECT_EQ(f.tab.CellRect(5, 6).Width(), 0) << "no such column";
}

// Records each fill and text call as a string with its color, so the drawing state at every call
// can be compared; every character counts as 8 pixels wide.
class Recorder : public ui::Canvas {
 public:
  std::vector<std::string> ops;
  void FillRect(const ui::Rect& r) override {
    ops.push_back("fill " + internal(brush_color) + " " + std::to_string(r.top));
  }
  void TextOut(int x, int y, std::string_view t) override {
    ops.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + std::string(t) +
                  " " + internal(font.color));
  }
  void TextRect(const ui::Rect&, int x, int y, std::string_view t) override { TextOut(x, y, t); }
  int TextWidth(std::string_view t) override { return static_cast<int>(t.size()) * 8; }

 private:
  // Formats a color as r.g.b.
  static std::string internal(ui::Color c) {
    return std::to_string(c.r) + "." + std::to_string(c.g) + "." + std::to_string(c.b);
  }
};

TEST_F(Grid, DrawingGivesTheStateAndStartsEachCellAfresh) {
  TableForm f(5, 6);
  f.tab.SetColor(ui::clWhite);
  f.tab.SetRow(2);
  std::vector<std::string> states;
  f.tab.OnDrawCell = [&](ui::StringGrid& g, int c, int r, const ui::Rect& rect, ui::GridDrawState s,
                         ui::Canvas& canvas) {
    states.push_back(std::to_string(c) + "," + std::to_string(r) + (s.fixed ? " fixed" : "") +
                     (s.selected ? " selected" : "") + (s.focused ? " focused" : ""));
    if (r == 3) {
      canvas.brush_color = ui::clRed;
      canvas.font.italic = true;
    }
    canvas.FillRect(rect);
    canvas.TextOut(rect.left + 1, rect.top + 2, g.Cell(c, r));
  };
  Recorder rec;
  f.tab.DrawCell(0, 0, rec);
  f.tab.DrawCell(0, 2, rec);
  f.tab.DrawCell(1, 3, rec);
  f.tab.DrawCell(1, 4, rec);
  EXPECT_EQ(states, (std::vector<std::string>{"0,0 fixed", "0,2 selected", "1,3", "1,4"}));
  // The fill tops are 0, 42, 63 and 84, the rows' tops at 21 pixels each; the handler writes at
  // +1,+2, so column 1 (left 65) gives x 66.
  EXPECT_EQ(rec.ops, (std::vector<std::string>{
                         "fill 212.208.200 0", "text 1,2 0/0 0.0.0",       // title: button face
                         "fill 0.0.128 42", "text 1,44 2/0 255.255.255",   // selected row
                         "fill 255.0.0 63", "text 66,65 3/1 0.0.0",        // the handler's red
                         "fill 255.255.255 84", "text 66,86 4/1 0.0.0"}))  // white again
      << "nothing carries over from one cell to the next";
  // The handler's italic font on row 3 does not outlive the drawing.
  EXPECT_FALSE(rec.font.italic);

  // With default drawing the grid writes the text itself before the handler.
  f.tab.OnDrawCell = nullptr;
  f.tab.default_drawing = true;
  Recorder plain;
  f.tab.DrawCell(2, 1, plain);
  // With default widths, column 2 starts at 130 and row 1 at 21, so the grid's own text lands at
  // +2,+2, i.e. 132,23.
  EXPECT_EQ(plain.ops, (std::vector<std::string>{"fill 255.255.255 21", "text 132,23 1/2 0.0.0"}));
}

}  // namespace
}  // namespace ui_test
