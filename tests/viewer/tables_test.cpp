// The routines that fill the table viewer: descriptors, row texts, tab
// expansion, nested levels and the empty table.
#include "viewer/tables.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/row_file_format.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "tests/runtime/runtime_env.h"

namespace viewer_test {
namespace {

using runtime::G;
using Ends = std::array<uint8_t, 22>;

// Each test starts with a folder DIVEVAVOR on drive C and C: as the data drive, so the row file of
// level N is expected as C:\DIVEVAVOR\bbbN.
class Tables : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    MakeFolder('C', "DIVEVAVOR");
    G.DataDrive = "C:";
  }
  // Levels count from 1, so level n is read from G.TableDescriptors[n - 1]. The bytes are copied
  // into a view so that its fields can be checked.
  static formats::TableDescriptorView Level(int n) {
    formats::TableDescriptorView d;
    d.bytes() = G.TableDescriptors[n - 1].bytes();
    return d;
  }
  // Reads the text of the row record that G.TableRecord currently holds.
  static std::string RowText() {
    formats::RowRecordView r;
    r.bytes() = G.TableRecord.bytes();
    return r.RowText().str();
  }
};

TEST_F(Tables, NewTableFillsTheDescriptorAndCreatesTheRowFile) {
  struct Case {
    const char* what;
    uint8_t line_length;
    Ends ends;
    int count;
    std::vector<int> widths;
  } cases[] = {
      {"one column of the whole line", 50, Ends{}, 1, {50}},
      {"three columns, the last to the line's end", 30, Ends{10, 20}, 3, {9, 9, 10}},
      {"adjacent separators give an empty column", 12, Ends{4, 5}, 3, {3, 0, 7}},
  };
  // The ends are 3, 6, …, 66 and contain no 0. Column 22 therefore ends at its separator 66 and
  // has width 66 - 63 - 1 = 2, not up to the line end at 70.
  Ends all{};
  for (int k = 0; k < 22; ++k) all[k] = static_cast<uint8_t>(3 * (k + 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting to level 0 makes each case build level 1 again, so the row file is always bbb1.
    G.CurrentTable = 0;
    viewer::NewTable(c.line_length, c.ends, "Titelzeile, die l\xe4nger ist als manche Zeile");
    ASSERT_EQ(G.CurrentTable, 1);
    const auto d = Level(1);
    EXPECT_EQ(d.RowFileName().view(), "C:\\DIVEVAVOR\\bbb1");
    EXPECT_EQ(d.RowCount(), 0);
    EXPECT_EQ(d.TableMark(), 1);
    EXPECT_EQ(d.CurrentRow(), 1);
    EXPECT_EQ(d.LineLength(), c.line_length);
    // The 43-character title is cut to the line length: 50 keeps all 43 characters, while 30 and
    // 12 keep 30 and 12.
    EXPECT_EQ(d.Title().size(), std::min<size_t>(c.line_length, 43));
    EXPECT_EQ(d.ColumnCount(), c.count);
    // Widths follow the ends. The first column is end1 - 1, a middle column is end_k - end_{k-1} -
    // 1, and the last is line_length - last end. For example, 12 with ends {4, 5} gives 3, 5 - 4 -
    // 1 = 0 and 12 - 5 = 7.
    for (int k = 1; k <= c.count; ++k) EXPECT_EQ(d.ColumnWidth(k), c.widths[k - 1]) << k;
    EXPECT_TRUE(G.TableFile.IsOpen());
    EXPECT_TRUE(std::filesystem::exists(Drive('C') / "DIVEVAVOR" / "bbb1"));
    viewer::CloseTable();
  }
  // Without a 0 among the ends all 22 columns count.
  G.CurrentTable = 0;
  viewer::NewTable(70, all, "x");
  EXPECT_EQ(Level(1).ColumnCount(), 22);
  EXPECT_EQ(Level(1).ColumnWidth(22), 2);
  viewer::CloseTable();
}

TEST_F(Tables, NewRowAndRowTexts) {
  viewer::NewTable(30, Ends{10, 20}, "T");
  viewer::NewTableRow();
  viewer::NewTableRow();
  EXPECT_EQ(Level(1).RowCount(), 2);
  formats::RowRecordView r;
  r.bytes() = G.TableRecord.bytes();
  EXPECT_EQ(r.TextColour().view(), "1");
  EXPECT_EQ(r.BackColour().view(), "4");
  EXPECT_FALSE(r.Italic());
  EXPECT_FALSE(r.StrikeOut());
  EXPECT_EQ(r.RowValue(), 0);
  std::string blank(164, ' ');
  // A new row is 164 blanks with the separator character at the ends 10 and 20, which are indices
  // 9 and 19.
  blank[9] = blank[19] = '\xb3';
  EXPECT_EQ(RowText(), blank);

  struct Case {
    uint8_t column;
    std::string text;
    std::string want_start;  // the first characters of the row afterwards
  } cases[] = {
      {1, "    3", "    3    \xb3"},
      {10, "Stand:", "    3    Stand:    \xb3"},  // over the separator, the rest stays
      {3, "ab", "  ab3    Stand:"},
      {1, "\tx", "        x"},  // tabs are expanded before writing
  };
  // Columns are 1-based and the text overwrites in place. Column 10 writes over the separator at
  // index 9, and later writes leave the characters outside their range untouched.
  for (const Case& c : cases) {
    viewer::PutRowText(c.column, c.text);
    EXPECT_EQ(RowText().substr(0, c.want_start.size()), c.want_start) << c.column << c.text;
    EXPECT_EQ(RowText().size(), 164u);
  }
  // A text reaching past the end is cut to 164 characters.
  viewer::PutRowText(160, "0123456789");
  // Starting at column 160 (index 159), only 5 of the 10 characters fit.
  EXPECT_EQ(RowText().size(), 164u);
  EXPECT_EQ(RowText().substr(159), "01234");
  viewer::CloseTable();
}

// Tab stops fall every 8 characters. A tab after 7 characters adds one blank, and a tab after 8
// characters adds a full 8.
TEST_F(Tables, ExpandTabs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\tb", "a       b"},
      {"\t", "        "},
      {"abcdefgh\tx", "abcdefgh        x"},
      {"abcdefg\tx", "abcdefg x"},
      {"a\t\tb", "a               b"},
      {"kein Tab", "kein Tab"},
  };
  for (const Case& c : cases) {
    base::ShortString<164> s(c.in);
    viewer::ExpandTabs(s);
    EXPECT_EQ(s.view(), c.out) << c.in;
  }
  // After 160 characters, the tab fills up to the 164-character limit, and the "y" is dropped.
  base::ShortString<164> long_text(std::string(160, 'x') + "\ty");
  viewer::ExpandTabs(long_text);
  EXPECT_EQ(long_text.view(), std::string(160, 'x') + "    ");
}

TEST_F(Tables, LevelsNestAndCloseBackToTheOneBelow) {
  viewer::NewTable(10, Ends{}, "eins");
  viewer::NewTableRow();
  // One record goes into level 1's file, so its size shows whether closing level 2 kept it.
  G.TableFile.Write(G.TableRecord.data());
  viewer::NewTable(10, Ends{}, "zwei");
  EXPECT_EQ(G.CurrentTable, 2);
  EXPECT_EQ(G.TableFile.Name(), "C:\\DIVEVAVOR\\bbb2");
  viewer::CloseTable();
  EXPECT_EQ(G.CurrentTable, 1);
  EXPECT_EQ(G.TableFile.Name(), "C:\\DIVEVAVOR\\bbb1");
  EXPECT_EQ(G.TableFile.FileSize(), 1) << "the lower level's rows are kept";
  viewer::CloseTable();
  EXPECT_EQ(G.CurrentTable, 0);
  EXPECT_FALSE(G.TableFile.IsOpen());
  viewer::CloseTable();  // nothing open: nothing happens
  EXPECT_EQ(G.CurrentTable, 0);
}

// Beyond the hundredth level the internal error is shown, and nothing is
// written: neither a descriptor nor a row file.
TEST_F(Tables, NoLevelBeyondTheHundredth) {
  // Level 100 is set directly so the next NewTable would be the 101st.
  G.CurrentTable = 100;
  const auto before = G.TableDescriptors[99].bytes();
  ui::automation::Script script;
  // The script waits for the text "9101" on screen and confirms it with Enter.
  script.ExpectText("9101").Press(ui::VK_RETURN);
  const auto lines = RunScripted(script, [] { viewer::NewTable(20, Ends{}, "zu tief"); });
  EXPECT_EQ(G.CurrentTable, 100);
  EXPECT_EQ(G.TableDescriptors[99].bytes(), before);
  EXPECT_FALSE(std::filesystem::exists(Drive('C') / "DIVEVAVOR" / "bbb101"));
  EXPECT_FALSE(G.TableFile.IsOpen());
}

TEST_F(Tables, AnEmptyTableShowsAMessageInsteadOfTheViewer) {
  viewer::NewTable(20, Ends{}, "leer");
  // Set to 1 so the test can see ShowTable reset it for an empty table.
  G.ViewerSelected = 1;
  ui::automation::Script script;
  script.ExpectText("Keine Information vorhanden").Press(ui::VK_RETURN);
  const auto lines = RunScripted(script, [] { viewer::ShowTable(0, 1, 0, 0, 0); });
  EXPECT_FALSE(runtime_test::Contains(lines, "Tbtabfrm")) << runtime_test::Dump(lines);
  EXPECT_EQ(G.ViewerSelected, 0);
  EXPECT_EQ(G.HelpNumber, 0) << "settings are not taken for an empty table";
  viewer::CloseTable();
}

}  // namespace
}  // namespace viewer_test
