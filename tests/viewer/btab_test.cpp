// The table viewer under a scripted user: the window's geometry from the
// work area and the table, the cells as drawn (texts, colours, styles), and
// choosing, row actions and buttons in and outside select mode.
#include "viewer/btab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp1252.h"
#include "formats/row_file_format.h"
#include "platform/errors.h"
#include "runtime/global.h"
#include "tests/runtime/runtime_env.h"
#include "tests/ui/fixture.h"
#include "viewer/state.h"
#include "viewer/tables.h"

namespace viewer_test {
namespace {

using runtime::G;
using ui::automation::Script;
using ui_test::JsonValue;
using Ends = std::array<uint8_t, 22>;

struct Row {
  std::string text;  // CP1252, put from position 1
  std::string fg = "1", bg = "4";
  bool italic = false, strike = false;
};

// Rows "Zeile 1".. with the row number as their value.
std::vector<Row> Numbered(int n) {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) rows.push_back(Row{"Zeile " + std::to_string(i)});
  return rows;
}

// What the transcript shows of one showing of the viewer.
struct Shown {
  JsonValue show;  // the "show" event
  JsonValue grid;  // the first "grid" event after it
  const JsonValue* Control(std::string_view name) const {
    for (const auto& c : show.Get("controls")->items)
      if (c.Get("name")->str == name) return &c;
    return nullptr;
  }
  std::vector<int> Bounds(std::string_view name) const {
    std::vector<int> v;
    for (const auto& n : Control(name)->Get("bounds")->items) v.push_back(int(n.number));
    return v;
  }
  std::vector<int> Outer() const {
    std::vector<int> v;
    for (const auto& n : show.Get("outer")->items) v.push_back(int(n.number));
    return v;
  }
  // A drawn cell's field ("cells", "fill", "color", "style") by position in
  // the drawn rows.
  std::string Cell(const char* what, size_t drawn_row, size_t col) const {
    return grid.Get(what)->items.at(drawn_row).items.at(col).str;
  }
  int Int(const char* what) const { return int(grid.Get(what)->number); }
};

class Viewer : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    MakeFolder('C', "DIVEVAVOR");
    LoadCatalog(runtime_test::StandardRecords());
    G.DataDrive = "C:";
    G.DialogTitle = "Vorhandene Sicherungen";
    calls = 0;
    seen_value = 0;
  }
  void TearDown() override {
    while (G.CurrentTable > 0) viewer::CloseTable();
    RuntimeTest::TearDown();
  }

  // A table of one level: rows written to the row file as the callers do.
  void Build(const std::vector<Row>& rows, uint8_t line_length = 50, Ends ends = Ends{},
             std::string_view title = "Titel") {
    viewer::NewTable(line_length, ends, title);
    int value = 0;
    for (const Row& r : rows) {
      viewer::NewTableRow();
      viewer::PutRowText(1, r.text);
      formats::RowRecordView rec;
      rec.bytes() = G.TableRecord.bytes();
      rec.SetTextColour(r.fg);
      rec.SetBackColour(r.bg);
      rec.SetItalic(r.italic);
      rec.SetStrikeOut(r.strike);
      rec.SetRowValue(++value);
      G.TableRecord.bytes() = rec.bytes();
      G.TableFile.Write(G.TableRecord.data());
      ASSERT_EQ(platform::IoResult(), 0u);
    }
  }
  static void SetCurrentRow(int row) {
    formats::TableDescriptorView d;
    d.bytes() = G.TableDescriptors[G.CurrentTable - 1].bytes();
    d.SetCurrentRow(static_cast<uint16_t>(row));
    G.TableDescriptors[G.CurrentTable - 1].bytes() = d.bytes();
  }
  static int CurrentRow() {
    formats::TableDescriptorView d;
    d.bytes() = G.TableDescriptors[G.CurrentTable - 1].bytes();
    return d.CurrentRow();
  }
  static int32_t ChosenValue() {
    formats::RowRecordView r;
    r.bytes() = G.TableRecord.bytes();
    return r.RowValue();
  }

  // Shows the table (select mode or not) on a screen whose work area is
  // width x height, under the script; the script should close the window.
  Shown Show(const Script& script, uint8_t select_mode, int work_height = 740,
             int work_width = 1024, uint8_t db_button = 0, uint16_t help = 0,
             uint8_t grid_lines = 0) {
    ui::headless::Options o;
    o.script = script;
    std::ostringstream transcript;
    o.transcript = &transcript;
    o.work_area = ui::Rect{0, 0, work_width, work_height};
    o.screen_width = work_width;
    o.screen_height = work_height + 28;
    {
      ui::headless::Session session(std::move(o));
      const auto exit = ui_test::ExitCodeOf(
          [&] { viewer::ShowTable(help, select_mode, 0, grid_lines, db_button); });
      EXPECT_FALSE(exit.has_value());
      EXPECT_EQ(session.Failure(), "") << runtime_test::Dump(session.Lines());
      EXPECT_EQ(session.RemainingSteps(), 0u) << runtime_test::Dump(session.Lines());
      lines = session.Lines();
    }
    Shown s;
    bool have_show = false, have_grid = false;
    for (const auto& l : lines) {
      JsonValue v;
      if (!ui_test::ParseJson(l, v) || v.Get("form") == nullptr || v.Get("form")->str != "Tbtabfrm")
        continue;
      if (!have_show && v.Get("ev")->str == "show") {
        s.show = v;
        have_show = true;
      } else if (have_show && !have_grid && v.Get("ev")->str == "grid") {
        s.grid = v;
        have_grid = true;
      }
    }
    EXPECT_TRUE(have_show && have_grid) << runtime_test::Dump(lines);
    return s;
  }

  std::vector<std::string> lines;
  static inline int calls = 0;
  static inline int32_t seen_value = 0;
  static void CountingRoutine() {
    ++calls;
    seen_value = ChosenValue();
  }
};

Script Close() {
  Script s;
  s.ExpectForm("Tbtabfrm").Click("button_ende");
  return s;
}

// The window's and the grid's size and place from the work area and the
// table. A grid row takes 21 pixels, 100 more for the buttons and frame.
TEST_F(Viewer, GeometryFollowsTheWorkAreaAndTheTable) {
  struct Case {
    const char* what;
    int work_height, rows;
    uint8_t line_length;
    Ends ends;
    int visible;
    std::vector<int> outer, tab, button_ende;
  } cases[] = {
      {"50 rows: 30 in view, vertical bar",
       740,
       50,
       50,
       Ends{},
       30,
       {796, 730},
       {186, 48, 424, 634},
       {176, 8, 113, 33}},
      {"2 rows: fewer than 5 in view add 100 pixels",
       740,
       2,
       50,
       Ends{},
       3,
       {796, 263},
       {196, 48, 404, 67},
       {176, 8, 113, 33}},
      {"columns wider than the window: the work area's full width",
       740,
       10,
       160,
       Ends{80},
       11,
       {1024, 331},
       {2, 48, 1004, 256},
       {198, 8, 113, 33}},
      {"a low work area",
       300,
       50,
       50,
       Ends{},
       9,
       {796, 289},
       {186, 48, 424, 193},
       {176, 8, 113, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(Numbered(c.rows), c.line_length, c.ends);
    const Shown s = Show(Close(), 1, c.work_height);
    EXPECT_EQ(viewer::Viewer.VisibleRows, c.visible);
    EXPECT_EQ(s.Outer(), c.outer);
    EXPECT_EQ(s.Bounds("tab"), c.tab);
    EXPECT_EQ(s.Bounds("button_ende"), c.button_ende);
    // Centred on the screen.
    EXPECT_EQ(int(s.show.Get("pos")->items[0].number), (1024 - c.outer[0]) / 2);
    viewer::CloseTable();
  }
}

// At the first paint of the last column the grid's width is fitted to the
// cells as drawn (grid lines take a pixel each), with room for the vertical
// bar when not all rows fit.
TEST_F(Viewer, FirstPaintFitsTheGridToItsCells) {
  struct Case {
    int rows;
    uint8_t grid_lines;
    std::vector<int> designed, painted;
  } cases[] = {
      {50, 1, {268, 48, 260, 634}, {268, 48, 261, 634}},
      {50, 0, {268, 48, 260, 634}, {268, 48, 260, 634}},
      {3, 1, {278, 48, 240, 88}, {278, 48, 241, 88}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, lines " + std::to_string(c.grid_lines));
    Build(Numbered(c.rows), 30, Ends{10});
    const Shown s = Show(Close(), 1, 740, 1024, 0, 0, c.grid_lines);
    EXPECT_EQ(s.Bounds("tab"), c.designed);
    std::vector<int> last = c.designed;
    for (const auto& l : lines) {
      JsonValue v;
      if (!ui_test::ParseJson(l, v) || v.Get("ev")->str != "change" ||
          v.Get("control") == nullptr || v.Get("control")->str != "tab" ||
          v.Get("prop")->str != "bounds")
        continue;
      last.clear();
      for (const auto& n : v.Get("value")->items) last.push_back(int(n.number));
    }
    EXPECT_EQ(last, c.painted);
    viewer::CloseTable();
  }
}

// The two width rules at their edges. Each column takes its characters times
// 8 plus 4 pixels, so the columns' sum is a multiple of 4: 768 keeps the
// window's own width, 772 is wider than 770 and takes the work area's. At
// the first paint a grid narrower than 779 pixels is fitted to its cells; one
// of 779 (a work area of 799 less 20) keeps its width.
TEST_F(Viewer, WidthRulesAtTheirEdges) {
  struct Case {
    const char* what;
    int rows;
    uint8_t line_length;
    Ends ends;
    int work_width;
    int outer_width;
    std::vector<int> designed, painted;
  } cases[] = {
      {"columns of 768 pixels: the window keeps its width",
       3,
       96,
       Ends{50},
       1024,
       796,
       {10, 48, 776, 109},
       {10, 48, 768, 109}},
      // The full width, then narrowed to the grid and the buttons again.
      {"columns of 772 pixels: the work area's width",
       3,
       96,
       Ends{},
       1024,
       817,
       {2, 48, 772, 88},
       {2, 48, 772, 88}},
      {"a grid of 778 pixels is fitted at the first paint",
       3,
       96,
       Ends{},
       798,
       798,
       {10, 48, 778, 109},
       {10, 48, 772, 109}},
      {"a grid of exactly 779 pixels keeps its width",
       3,
       96,
       Ends{},
       799,
       799,
       {10, 48, 779, 109},
       {10, 48, 779, 109}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(Numbered(c.rows), c.line_length, c.ends);
    const Shown s = Show(Close(), 1, 740, c.work_width);
    EXPECT_EQ(s.Outer()[0], c.outer_width);
    EXPECT_EQ(s.Bounds("tab"), c.designed);
    std::vector<int> last = c.designed;
    for (const auto& l : lines) {
      JsonValue v;
      if (!ui_test::ParseJson(l, v) || v.Get("ev")->str != "change" ||
          v.Get("control") == nullptr || v.Get("control")->str != "tab" ||
          v.Get("prop")->str != "bounds")
        continue;
      last.clear();
      for (const auto& n : v.Get("value")->items) last.push_back(int(n.number));
    }
    EXPECT_EQ(last, c.painted);
    viewer::CloseTable();
  }
}

// The row shown selected, and the top row so that a current row near the
// end brings the last rows into view.
TEST_F(Viewer, CurrentRowIsSelectedAndInView) {
  struct Case {
    int current, top;
    bool last_in_view;
  } cases[] = {{1, 1, false}, {20, 20, false}, {48, 21, true}, {50, 21, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    Build(Numbered(50));
    SetCurrentRow(c.current);
    const Shown s = Show(Close(), 1);
    EXPECT_EQ(s.Int("row"), c.current);
    EXPECT_EQ(s.Int("top_row"), c.top);
    const auto& rows = s.grid.Get("rows")->items;
    EXPECT_EQ(int(rows.back().number) == 50, c.last_in_view);
    viewer::CloseTable();
  }
}

// Colours, styles and texts as drawn. The current row (1) is selected in
// select mode: its text stays red, its fill the selection colour.
TEST_F(Viewer, CellsAreDrawnWithTheRowsColoursAndStyles) {
  const std::vector<Row> rows = {
      {"rot", "3", "6"},
      {"navy auf gelb", "2", "6"},
      {"beides", "8", "4", true, true},
      {"kursiv", "9", "9", true, false},
      {"weiss auf hellblau", "5", "7"},
      {"ohne Eintrag", "4", "8"},
      {"rot auf rot", "3", "3"},
      {"schwarz", "1", "1", false, true},
  };
  struct Want {
    const char* color;
    const char* fill;
    const char* style;
  } want[] = {
      {"#FF0000", "#000080", ""},  // selected: red text on the selection colour
      {"#000080", "#FFFF00", ""},       {"#800000", "#FFFFFF", "strike"},
      {"#008000", "#008000", "italic"}, {"#FFFFFF", "#A6CAF0", ""},
      {"#000000", "#FFFFFF", ""},       {"#FF0000", "#FF0000", ""},
      {"#000000", "#000000", "strike"},
  };
  Build(rows);
  const Shown s = Show(Close(), 1);
  ASSERT_EQ(s.grid.Get("rows")->items.size(), rows.size() + 1);
  // The title row keeps the grid's look for fixed rows.
  EXPECT_EQ(s.Cell("fill", 0, 0), "#D4D0C8");
  EXPECT_EQ(s.Cell("cells", 0, 0).substr(0, 5), "Titel");
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].text);
    EXPECT_EQ(s.Cell("cells", i + 1, 0).substr(0, rows[i].text.size()), rows[i].text)
        << "the row number in front is not drawn";
    EXPECT_EQ(s.Cell("color", i + 1, 0), want[i].color);
    EXPECT_EQ(s.Cell("fill", i + 1, 0), want[i].fill);
    EXPECT_EQ(s.Cell("style", i + 1, 0), want[i].style);
  }
}

// Outside select mode a selected cell takes the row's own colours, and the
// grid shows single cells.
TEST_F(Viewer, OutsideSelectModeTheCurrentRowShowsItsOwnColours) {
  Build({{"rot", "3", "6"}});
  const Shown s = Show(Close(), 0);
  EXPECT_EQ(s.Cell("color", 1, 0), "#FF0000");
  EXPECT_EQ(s.Cell("fill", 1, 0), "#FFFF00");
  EXPECT_FALSE(s.Control("tab")->Get("row_select")->b);
}

// The first "~" and the first separator of the title become blanks; in rows
// the first "~" (unless kept), every separator and every character 221.
TEST_F(Viewer, TildesAndSpecialCharactersInTitleAndRows) {
  const std::string title = "~Titel~ab\xb3Spalte\xb3~2";
  struct Case {
    uint8_t keep;
    const char* first;
    const char* second;
  } cases[] = {{0, " a~b_    ", " x_~      "}, {1, "~a~b_    ", " x_~      "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.keep));
    Build({}, 20, Ends{10}, title);
    viewer::NewTableRow();
    viewer::PutRowText(1, "~a~b\xdd");
    viewer::PutRowText(11, "\xb3x\xdd~");
    G.TableFile.Write(G.TableRecord.data());
    G.ViewerKeepTilde = c.keep;
    const Shown s = Show(Close(), 1);
    EXPECT_EQ(s.Cell("cells", 0, 0), " Titel~ab");
    EXPECT_EQ(s.Cell("cells", 0, 1), base::ToUtf8("Spalte\xb3~2"));
    EXPECT_EQ(s.Cell("cells", 1, 0), c.first);
    EXPECT_EQ(s.Cell("cells", 1, 1), c.second);
    viewer::CloseTable();
  }
}

// Choosing in select mode: Enter and a double click close the window with
// the row chosen; the wheel does not move the selection.
TEST_F(Viewer, ChoosingARowInSelectMode) {
  struct Case {
    const char* what;
    Script script;
    int row;
  } cases[] = {
      {"Enter", Script().SelectRow("tab", 3).Press(ui::VK_RETURN), 3},
      {"double click", Script().DoubleClick("tab", 4), 4},
      {"wheel, then Enter", Script().SelectRow("tab", 2).WheelDown("tab").Press(ui::VK_RETURN), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(Numbered(6));
    Show(c.script, 1);
    EXPECT_EQ(G.LastKey, 13);
    EXPECT_EQ(G.ViewerSelected, 1);
    EXPECT_EQ(CurrentRow(), c.row);
    EXPECT_EQ(ChosenValue(), c.row);
    viewer::CloseTable();
  }
}

// With a row action a double click hands the row to the routine and the
// window stays open; Enter still chooses.
TEST_F(Viewer, RowActionKeepsTheWindowOpen) {
  Build(Numbered(6));
  G.ViewerRowAction = 1;
  G.ViewerRowRoutine = CountingRoutine;
  Script s;
  s.DoubleClick("tab", 2).ExpectForm("Tbtabfrm").SelectRow("tab", 5).Press(ui::VK_RETURN);
  Show(s, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_value, 2);
  EXPECT_EQ(G.LastKey, 13);
  EXPECT_EQ(CurrentRow(), 5);
  EXPECT_EQ(ChosenValue(), 5);
}

// Outside select mode the focus starts on the close button; Enter on the
// grid, F1 and a double click have no effect.
TEST_F(Viewer, OutsideSelectModeNothingIsChosen) {
  Build(Numbered(6));
  G.ViewerRowAction = 1;
  G.ViewerRowRoutine = CountingRoutine;
  Script s;
  s.ExpectForm("Tbtabfrm")
      .SelectRow("tab", 3)
      .Press(ui::VK_RETURN)
      .Press(ui::VK_F1)
      .DoubleClick("tab", 4)
      .ExpectForm("Tbtabfrm")
      .Click("button_ende");
  const Shown shown = Show(s, 0, 740, 1024, 0, 17);
  EXPECT_EQ(shown.show.Get("focus")->str, "button_ende");
  EXPECT_EQ(G.LastKey, 27);
  EXPECT_EQ(G.ViewerSelected, 0);
  EXPECT_EQ(CurrentRow(), 1);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(runtime_test::Contains(lines, "Thilfefrm"));
}

// In select mode F1 opens the help, page 962 when the caller gave none.
TEST_F(Viewer, F1InSelectModeShowsTheChoosingHelp) {
  Build(Numbered(3));
  Script s;
  s.Press(ui::VK_F1).ExpectForm("Thilfefrm").Press(ui::VK_RETURN).Click("button_ende");
  const Shown shown = Show(s, 1);
  EXPECT_EQ(G.HelpNumber, 962);
  EXPECT_TRUE(runtime_test::Contains(lines, "(962)")) << runtime_test::Dump(lines);
  EXPECT_EQ(runtime_test::CountLines(lines, "\"ev\":\"show\",\"form\":\"Thilfefrm\""), 1);
  EXPECT_TRUE(shown.Control("button_hilfe")->Get("enabled")->b);
  EXPECT_EQ(G.LastKey, 27);
}

// The database button runs its routine and the window stays open; the extra
// button replaces it and closes with 30.
TEST_F(Viewer, DatabaseAndExtraButtons) {
  Build(Numbered(3));
  G.ViewerDbRoutine = CountingRoutine;
  G.ViewerCorrespondenceDb = 0;
  Script s;
  s.Click("button_db").ExpectForm("Tbtabfrm").Click("button_ende");
  const Shown shown = Show(s, 0, 740, 1024, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(G.LastKey, 27);
  EXPECT_EQ(shown.Control("button_db")->Get("text")->str, "Daten für &Export-DB");
  EXPECT_EQ(shown.Control("button_mail"), nullptr);
  viewer::CloseTable();

  Build(Numbered(3));
  G.ViewerDbRoutine = CountingRoutine;
  G.ViewerExtraButton = 1;
  G.ViewerExtraCaption = "&Neu";
  const Shown extra = Show(Script().Click("button_extra"), 0, 740, 1024, 1);
  EXPECT_EQ(G.LastKey, 30);
  EXPECT_EQ(G.ViewerSelected, 0);
  EXPECT_EQ(extra.Control("button_db"), nullptr);
  EXPECT_EQ(extra.Control("button_extra")->Get("text")->str, "&Neu");
}

}  // namespace
}  // namespace viewer_test
