/*
 * Keeps a stack of table levels in runtime's shared state. NewTable pushes a level with its
 * descriptor and an empty row file, and NewTableRow and PutRowText build a row in TableRecord.
 * ShowTable runs the viewer modally over the current level, and CloseTable pops back to the level
 * below and reopens its row file. Each descriptor is copied out of TableDescriptors by value, so a
 * change reaches the array only through Store.
 */
#include "viewer/tables.h"

#include <memory>
#include <string>

#include "formats/row_file_format.h"
#include "formats/text_numbers.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "ui/ui.h"
#include "viewer/btab.h"

namespace viewer {

namespace {

using runtime::G;

constexpr size_t kRoom = formats::kRowTextRoom;

formats::TableDescriptorView Descriptor(int table) {
  formats::TableDescriptorView d;
  d.bytes() = G.TableDescriptors[static_cast<size_t>(table - 1)].bytes();
  return d;
}

void Store(int table, const formats::TableDescriptorView& d) {
  G.TableDescriptors[static_cast<size_t>(table - 1)].bytes() = d.bytes();
}

bool ValidLevel(int table) {
  return table >= 1 && table <= formats::kTableCount;
}

}  // namespace

void NewTable(uint8_t line_length, const std::array<uint8_t, 22>& column_ends,
              std::string_view title) {
  // The open row file is closed and the per-show routines are cleared before the level changes, so
  // a previous table's routines do not carry over.
  runtime::CloseQuietly(G.TableFile);
  G.ViewerSelected = 0;
  G.ViewerPrintRoutine = runtime::NoRoutine;
  G.ViewerRowRoutine = runtime::NoRoutine;
  G.ViewerRowAction = 0;
  if (G.CurrentTable >= formats::kTableCount) {
    // No room for another level: the internal error is reported, and neither
    // a descriptor nor a row file is written beyond the hundredth.
    runtime::FatalError(9101);
    return;
  }
  G.CurrentTable = static_cast<uint8_t>(G.CurrentTable + 1);

  formats::TableDescriptorView d;
  d.SetRowFileName(std::string(G.DataDrive.view()) + formats::RowFilePath(G.CurrentTable));
  d.SetRowCount(0);
  d.SetTableMark(1);
  d.SetCurrentRow(1);
  // The title is cut to line_length characters.
  d.SetTitle(title.substr(0, std::min<size_t>(title.size(), line_length)));
  d.SetLineLength(line_length);
  for (int k = 1; k <= formats::kTableColumns; ++k)
    d.SetColumnEnd(k, column_ends[static_cast<size_t>(k - 1)]);
  // The first 0 among the ends counts as the end behind the line.
  int first_zero = 0;
  for (int k = 1; k <= formats::kTableColumns; ++k) {
    if (column_ends[static_cast<size_t>(k - 1)] == 0) {
      first_zero = k;
      break;
    }
  }
  // Without a zero, all kTableColumns columns count; with one, the zero's column is the last and
  // reaches to the line's end.
  const int count = first_zero == 0 ? formats::kTableColumns : first_zero;
  d.SetColumnCount(static_cast<uint8_t>(count));
  int previous = 0;
  for (int k = 1; k <= count; ++k) {
    // Example: line length 40 with ends 10, 25, 0 gives widths 9, 14 and 41 - 25 - 1 = 15, none of
    // them counting its separator.
    const int end = k == first_zero ? line_length + 1 : column_ends[static_cast<size_t>(k - 1)];
    d.SetColumnWidth(k, static_cast<uint8_t>(std::max(0, end - previous - 1)));
    previous = end;
  }
  Store(G.CurrentTable, d);

  // The row file is created empty with fixed-size records; the caller appends each built row as
  // the next record.
  G.TableFile.Assign(d.RowFileName().view());
  G.TableFile.Rewrite(formats::kRowRecordSize);
  runtime::CheckIo(9101);
}

void NewTableRow() {
  if (!ValidLevel(G.CurrentTable)) return;
  formats::TableDescriptorView d = Descriptor(G.CurrentTable);
  d.SetRowCount(static_cast<uint16_t>(d.RowCount() + 1));
  Store(G.CurrentTable, d);

  formats::RowRecordView row;
  // The defaults "1" and "4" are the codes that the viewer draws as black text on white.
  row.SetTextColour("1");
  row.SetBackColour("4");
  row.SetStrikeOut(false);
  row.SetItalic(false);
  row.SetRowValue(0);
  row.SetRowWord(0);
  // The blank text gets a separator at each column end up to the first 0; ends beyond kRoom are
  // skipped.
  std::string text(kRoom, ' ');
  for (int k = 1; k <= formats::kTableColumns; ++k) {
    const uint8_t end = d.ColumnEnd(k);
    if (end == 0) break;
    if (end <= kRoom) text[end - 1] = static_cast<char>(formats::kColumnSeparator);
  }
  row.SetRowText(text);
  G.TableRecord.bytes() = row.bytes();
}

void PutRowText(uint8_t column, std::string_view text) {
  base::ShortString<164> piece(text);
  ExpandTabs(piece);
  formats::RowRecordView row;
  row.bytes() = G.TableRecord.bytes();
  const std::string old(row.RowText().view());
  // Column 0 is treated as column 1. Example: old text "abcdefgh", column 3 and text "XY" give
  // start 2, so the line is "ab" + "XY" + "efgh" = "abXYefgh".
  const size_t start = column > 0 ? column - 1u : 0u;
  std::string line = old.substr(0, std::min(start, old.size()));
  // Old text shorter than start is padded with blanks.
  line.resize(start, ' ');
  line += piece.view();
  // The rest of the old text from position column + length on.
  const size_t rest = start + piece.size();
  if (rest < old.size()) line += old.substr(rest);
  row.SetRowText(line.substr(0, std::min(line.size(), kRoom)));
  G.TableRecord.bytes() = row.bytes();
}

void ExpandTabs(base::ShortString<164>& text) {
  std::string s(text.view());
  // Each search resumes at the blank that replaced the tab; that blank and the inserted ones are
  // not tabs, so the scan moves past them.
  for (size_t p = s.find('\t'); p != std::string::npos; p = s.find('\t', p)) {
    s[p] = ' ';
    // The character after the tab starts at a column 8k + 1 (1-based).
    size_t blanks = 0;
    while ((p + 1 + blanks) % 8 != 0) ++blanks;
    s.insert(p, blanks, ' ');
    if (s.size() > kRoom) s.resize(kRoom);
  }
  text = s;
}

void ShowTable(uint16_t help_number, uint8_t select_mode, uint8_t print_enabled, uint8_t grid_lines,
               uint8_t db_button) {
  G.ViewerSelected = 0;
  // With no valid level or an empty table, a message is shown and ViewerSelected stays 0.
  if (!ValidLevel(G.CurrentTable) || Descriptor(G.CurrentTable).RowCount() == 0) {
    ui::MessageBox("Keine Information vorhanden");
    return;
  }
  G.ViewerSelectMode = select_mode;
  G.ViewerPrintEnabled = print_enabled;
  G.ViewerGridLines = grid_lines;
  G.HelpNumber = help_number;
  G.ViewerDbButton = db_button;
  if (G.HelpNumber == 0 && select_mode != 0) G.HelpNumber = texts::kHelpChooseRow;
  {
    // The unique_ptr destroys the form when the block ends, after ShowModal returns.
    auto form = std::make_unique<viewer::Tbtabfrm>(G.DialogOwner);
    form->ShowModal();
  }
  // A LastKey of 13, set when a row is chosen, gives 1; any other value gives 0.
  G.ViewerSelected = G.LastKey == 13 ? 1 : 0;
}

void CloseTable() {
  // Level 0 means no table is open, so nothing happens.
  if (G.CurrentTable == 0) return;
  runtime::CloseQuietly(G.TableFile);
  G.CurrentTable = static_cast<uint8_t>(G.CurrentTable - 1);
  // The level below, if any, has its row file reopened with Reset, which keeps its rows for the
  // viewer.
  if (G.CurrentTable > 0) {
    G.TableFile.Assign(Descriptor(G.CurrentTable).RowFileName().view());
    G.TableFile.Reset(formats::kRowRecordSize);
    runtime::CheckIo(9102);
  }
}

}  // namespace viewer
