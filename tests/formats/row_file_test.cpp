// Byte positions of the table descriptor and the row record, and which row
// files hold their rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/row_file_format.h"
#include "tests/formats/field_cases.h"

namespace {

using formats::RowRecordView;
using formats::TableDescriptorView;
using formats_test::FieldCase;
using formats_test::RunCases;

using formats::RowRecordView;
using formats::TableDescriptorView;

// Each case sets one field and names the offset of its bytes: strings start with a count byte, and
// two-byte numbers come low byte first, so 0x0102 gives 2, 1. Column n's end lies at 46+n and its
// width at 68+n, so column 22 gives 68 and 90.
TEST(RowFile, DescriptorFieldsAtTheirBytes) {
  RunCases<TableDescriptorView>({
      {"RowFileName",
       [](TableDescriptorView& d) { d.SetRowFileName("\\DIVEVAVOR\\bbb7"); },
       0,
       {15, '\\', 'D', 'I', 'V', 'E', 'V', 'A', 'V', 'O', 'R', '\\', 'b', 'b', 'b', '7'}},
      {"RowCount", [](TableDescriptorView& d) { d.SetRowCount(0x0102); }, 41, {2, 1}},
      {"TableMark", [](TableDescriptorView& d) { d.SetTableMark(1); }, 43, {1, 0}},
      {"CurrentRow", [](TableDescriptorView& d) { d.SetCurrentRow(0x0304); }, 45, {4, 3}},
      {"ColumnEnd 1", [](TableDescriptorView& d) { d.SetColumnEnd(1, 9); }, 47, {9}},
      {"ColumnEnd 22", [](TableDescriptorView& d) { d.SetColumnEnd(22, 9); }, 68, {9}},
      {"ColumnWidth 1", [](TableDescriptorView& d) { d.SetColumnWidth(1, 8); }, 69, {8}},
      {"ColumnWidth 22", [](TableDescriptorView& d) { d.SetColumnWidth(22, 8); }, 90, {8}},
      {"ColumnCount", [](TableDescriptorView& d) { d.SetColumnCount(22); }, 91, {22}},
      {"LineLength", [](TableDescriptorView& d) { d.SetLineLength(80); }, 92, {80}},
      {"Title", [](TableDescriptorView& d) { d.SetTitle("Nr"); }, 94, {2, 'N', 'r'}},
      {"Title of 200 characters keeps 164",
       [](TableDescriptorView& d) { d.SetTitle(std::string(200, 'x')); }, 94,
       [] {
         // A title of 200 characters is cut to 164: the count byte holds 164 and 164 'x' follow,
         // 165 bytes from offset 94, which ends at 259, the descriptor's size.
         std::vector<uint8_t> v(165, 'x');
         v[0] = 164;
         return v;
       }()},
      // A column outside 1..22 would alias the widths or the count.
      {"ColumnEnd 23", [](TableDescriptorView& d) { d.SetColumnEnd(23, 9); }, 0, {}},
      {"ColumnWidth 0", [](TableDescriptorView& d) { d.SetColumnWidth(0, 9); }, 0, {}},
  });
  EXPECT_EQ(TableDescriptorView::kSize, 259u);
  TableDescriptorView d;
  d.SetColumnWidth(1, 7);
  EXPECT_EQ(d.ColumnEnd(23), 0);  // reads as the end of the list
  EXPECT_EQ(formats::RowFilePath(100), "\\DIVEVAVOR\\bbb100");
}

TEST(RowFile, RowFieldsAtTheirBytes) {
  // Colours are one-character strings with a count byte at 0 and 2. The two flags take a byte
  // each. The value takes four bytes, low byte first, so -2 gives FE FF FF FF. The word takes two
  // bytes, and the text has its count byte at 12.
  RunCases<RowRecordView>({
      {"TextColour", [](RowRecordView& r) { r.SetTextColour("3"); }, 0, {1, '3'}},
      {"BackColour", [](RowRecordView& r) { r.SetBackColour("4"); }, 2, {1, '4'}},
      {"StrikeOut", [](RowRecordView& r) { r.SetStrikeOut(true); }, 4, {1}},
      {"Italic", [](RowRecordView& r) { r.SetItalic(true); }, 5, {1}},
      {"RowValue", [](RowRecordView& r) { r.SetRowValue(-2); }, 6, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"RowWord", [](RowRecordView& r) { r.SetRowWord(0x0102); }, 10, {2, 1}},
      {"RowText", [](RowRecordView& r) { r.SetRowText("a\xB3"); }, 12, {2, 'a', 0xB3}},
  });
  // 177 leaves 165 bytes from the text's offset 12.
  EXPECT_EQ(RowRecordView::kSize, 177u);
  // A colour code of two characters keeps its first: codes compare as a whole.
  RowRecordView r;
  r.SetTextColour("35");
  EXPECT_EQ(r.TextColour(), "3");
}

TEST(RowFile, HoldsTheRowsOnlyWithWholeRecords) {
  struct Case {
    uint64_t size;
    uint16_t rows;
    bool holds;
  };
  // A size holds its rows when it reaches rows × 177 bytes. Bytes beyond that pass: 359 still
  // holds 2 rows (354). Falling short by one fails: 176 for 1 row, 353 for 2. 17700 bytes cover 99
  // rows, and an empty file holds zero rows.
  const Case cases[] = {{0, 0, true},       {177, 1, true},  {176, 1, false},
                        {354 + 5, 2, true}, {353, 2, false}, {177 * 100, 99, true}};
  for (const Case& c : cases)
    EXPECT_EQ(formats::RowFileHoldsRows(c.size, c.rows), c.holds) << c.size << " " << c.rows;
}

}  // namespace
