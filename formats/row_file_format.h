// The table viewer's tables: a table descriptor in memory (one of 100,
// selected by the current table number) and a row file on disk,
// RowFilePath(n) of formats/installation_layout.h, holding one 177-byte record
// per row (row i is record i - 1). Numbers little-endian; a short string of
// room n takes n + 1 bytes (length byte, then the characters, CP1252).
//
// Table descriptor, 259 bytes:
//   off  width  field
//     0  1+40   RowFileName    path of the row file
//    41  2      RowCount       number of rows
//    43  2      TableMark      1 when the table is begun
//    45  2      CurrentRow     row shown selected (1-based); after a choice, the chosen row
//    47  22     ColumnEnds     text position (1-based) of the separator behind column k;
//                              the first 0 ends the list
//    69  22     ColumnWidths   width of column k in characters
//    91  1      ColumnCount    1..22
//    92  1      LineLength     length of the title and row lines
//    93  1      (not used)
//    94  1+164  Title          the title line, cut into column titles like a row
//
// Row record, 177 bytes:
//   off  width  field
//     0  1+1    TextColour     colour code of the row's text ("1".."9")
//     2  1+1    BackColour     colour code of the row's background
//     4  1      StrikeOut      flag
//     5  1      Italic         flag
//     6  4 s    RowValue       a value for the caller (the backup set number, say)
//    10  2      RowWord        0 for a new row
//    12  1+164  RowText        the row's text line, separators (byte 179) at ColumnEnds
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/short_string.h"
#include "formats/installation_layout.h"

namespace formats {

inline constexpr int kTableCount = 100;
inline constexpr int kTableColumns = 22;
inline constexpr size_t kTableDescriptorSize = 259;
inline constexpr size_t kRowRecordSize = 177;
inline constexpr size_t kRowFileNameRoom = 40;
inline constexpr size_t kRowTextRoom = 164;
inline constexpr uint8_t kColumnSeparator = 179;
class TableDescriptorView : public base::Record<kTableDescriptorSize> {
 public:
  static constexpr size_t kRowFileName = 0;
  static constexpr size_t kRowCount = 41;
  static constexpr size_t kTableMark = 43;
  static constexpr size_t kCurrentRow = 45;
  static constexpr size_t kColumnEnds = 47;
  static constexpr size_t kColumnWidths = kColumnEnds + kTableColumns;
  static constexpr size_t kColumnCount = kColumnWidths + kTableColumns;
  static constexpr size_t kLineLength = kColumnCount + 1;
  static constexpr size_t kUnused = kLineLength + 1;
  static constexpr size_t kTitle = kUnused + 1;

  base::ShortString<kRowFileNameRoom> RowFileName() const {
    return str<kRowFileNameRoom>(kRowFileName);
  }
  void SetRowFileName(std::string_view v) { set_str<kRowFileNameRoom>(kRowFileName, v); }
  uint16_t RowCount() const { return le16(kRowCount); }
  void SetRowCount(uint16_t v) { set_le16(kRowCount, v); }
  uint16_t TableMark() const { return le16(kTableMark); }
  void SetTableMark(uint16_t v) { set_le16(kTableMark, v); }
  uint16_t CurrentRow() const { return le16(kCurrentRow); }
  void SetCurrentRow(uint16_t v) { set_le16(kCurrentRow, v); }

  // Columns k = 1..22. A column outside that range names nothing: it reads
  // as 0 (which also ends the list of ColumnEnds) and writing it does nothing.
  static constexpr bool ValidColumn(int k) { return k >= 1 && k <= kTableColumns; }
  uint8_t ColumnEnd(int k) const {
    return ValidColumn(k) ? u8(kColumnEnds + static_cast<size_t>(k - 1)) : 0;
  }
  void SetColumnEnd(int k, uint8_t v) {
    if (ValidColumn(k)) set_u8(kColumnEnds + static_cast<size_t>(k - 1), v);
  }
  uint8_t ColumnWidth(int k) const {
    return ValidColumn(k) ? u8(kColumnWidths + static_cast<size_t>(k - 1)) : 0;
  }
  void SetColumnWidth(int k, uint8_t v) {
    if (ValidColumn(k)) set_u8(kColumnWidths + static_cast<size_t>(k - 1), v);
  }
  uint8_t ColumnCount() const { return u8(kColumnCount); }
  void SetColumnCount(uint8_t v) { set_u8(kColumnCount, v); }
  uint8_t LineLength() const { return u8(kLineLength); }
  void SetLineLength(uint8_t v) { set_u8(kLineLength, v); }
  base::ShortString<kRowTextRoom> Title() const { return str<kRowTextRoom>(kTitle); }
  void SetTitle(std::string_view v) { set_str<kRowTextRoom>(kTitle, v); }
};
static_assert(TableDescriptorView::kRowFileName + 1 + kRowFileNameRoom ==
              TableDescriptorView::kRowCount);
static_assert(TableDescriptorView::kColumnEnds == 47 && TableDescriptorView::kTitle == 94);
static_assert(TableDescriptorView::kTitle + 1 + kRowTextRoom == kTableDescriptorSize);

class RowRecordView : public base::Record<kRowRecordSize> {
 public:
  static constexpr size_t kTextColour = 0;
  static constexpr size_t kBackColour = 2;
  static constexpr size_t kStrikeOut = 4;
  static constexpr size_t kItalic = 5;
  static constexpr size_t kRowValue = 6;
  static constexpr size_t kRowWord = 10;
  static constexpr size_t kRowText = 12;

  base::ShortString<1> TextColour() const { return str<1>(kTextColour); }
  void SetTextColour(std::string_view v) { set_str<1>(kTextColour, v); }
  base::ShortString<1> BackColour() const { return str<1>(kBackColour); }
  void SetBackColour(std::string_view v) { set_str<1>(kBackColour, v); }
  bool StrikeOut() const { return u8(kStrikeOut) != 0; }
  void SetStrikeOut(bool v) { set_u8(kStrikeOut, v ? 1 : 0); }
  bool Italic() const { return u8(kItalic) != 0; }
  void SetItalic(bool v) { set_u8(kItalic, v ? 1 : 0); }
  int32_t RowValue() const { return le32s(kRowValue); }
  void SetRowValue(int32_t v) { set_le32s(kRowValue, v); }
  uint16_t RowWord() const { return le16(kRowWord); }
  void SetRowWord(uint16_t v) { set_le16(kRowWord, v); }
  base::ShortString<kRowTextRoom> RowText() const { return str<kRowTextRoom>(kRowText); }
  void SetRowText(std::string_view v) { set_str<kRowTextRoom>(kRowText, v); }
};
static_assert(RowRecordView::kBackColour == RowRecordView::kTextColour + 2);
static_assert(RowRecordView::kRowText + 1 + kRowTextRoom == kRowRecordSize);

// Whether a row file of file_size bytes holds the rows a descriptor promises:
// at least row_count whole records (the viewer reads rows 1..row_count and
// stops the program at a failed read). Bytes after the last whole record are
// never read.
constexpr bool RowFileHoldsRows(uint64_t file_size, uint16_t row_count) {
  return file_size / kRowRecordSize >= row_count;
}

}  // namespace formats
