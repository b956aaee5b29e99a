// Table routines for the time being: the table levels, descriptors, row files
// and rows as the viewer reads them. ShowTable has no viewer to show yet and
// takes the row that the table preselects (CurrentRow) as the choice.
#include <cstring>
#include <string>

#include "backup/tables.h"
#include "formats/row_file_format.h"
#include "platform/platform.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "ui/ui.h"

namespace backup {

using runtime::G;

namespace {

// Copies the descriptor of the current table level, which is 1-based. Callers must have
// CurrentTable at least 1, and NewTableRow, ShowTable and CloseTable check this first.
formats::TableDescriptorView Descriptor() {
  formats::TableDescriptorView d;
  std::memcpy(d.data(), G.TableDescriptors[G.CurrentTable - 1].data(),
              formats::kTableDescriptorSize);
  return d;
}
// Changes made to a copy from Descriptor take effect only when it is written back here.
void StoreDescriptor(const formats::TableDescriptorView& d) {
  std::memcpy(G.TableDescriptors[G.CurrentTable - 1].data(), d.data(),
              formats::kTableDescriptorSize);
}
// Row and StoreRow work on a copy of G.TableRecord, the single row being built.
formats::RowRecordView Row() {
  formats::RowRecordView r;
  std::memcpy(r.data(), G.TableRecord.data(), formats::kRowRecordSize);
  return r;
}
void StoreRow(const formats::RowRecordView& r) {
  std::memcpy(G.TableRecord.data(), r.data(), formats::kRowRecordSize);
}

}  // namespace

// Pushes a table level: closes the row file below, clears the viewer's choice and routines, fills
// a descriptor and creates an empty row file for it.
void NewTable(uint8_t line_length, const std::array<uint8_t, 22>& column_ends,
              std::string_view title) {
  if (G.TableFile.IsOpen()) G.TableFile.Close();
  (void)platform::IoResult();
  G.ViewerSelected = 0;
  G.ViewerPrintRoutine = nullptr;
  G.ViewerRowRoutine = nullptr;
  G.ViewerRowAction = 0;
  // At kTableCount levels the table is refused with a fatal error and nothing is pushed.
  if (G.CurrentTable >= formats::kTableCount) {
    runtime::FatalError(9101);
    return;
  }
  ++G.CurrentTable;
  formats::TableDescriptorView d;
  d.SetRowFileName(std::string(G.DataDrive.view()) + formats::RowFilePath(G.CurrentTable));
  d.SetRowCount(0);
  d.SetTableMark(1);
  d.SetCurrentRow(1);
  d.SetTitle(title.substr(0, line_length));
  d.SetLineLength(line_length);
  // count takes the first k whose end is 0, and that column runs to the line's end; with no zero,
  // all columns count. Ends 10, 25, 0 give count 3.
  uint8_t count = formats::kTableColumns;
  for (int k = 1; k <= formats::kTableColumns; ++k) {
    d.SetColumnEnd(k, column_ends[static_cast<size_t>(k - 1)]);
    if (column_ends[static_cast<size_t>(k - 1)] == 0 && count == formats::kTableColumns)
      count = static_cast<uint8_t>(k);
  }
  d.SetColumnCount(count);
  // A width is the room between two column ends, less one for the separator. With line_length 60
  // and ends 10, 25, 0, the widths are 9, 14 and 35.
  int previous = 0;
  for (int k = 1; k <= count; ++k) {
    const int end = d.ColumnEnd(k) == 0 ? line_length + 1 : d.ColumnEnd(k);
    const int width = end - previous - 1;
    // Ends that do not rise give a width of 0 instead of a wrapped byte.
    d.SetColumnWidth(k, static_cast<uint8_t>(width < 0 ? 0 : width));
    previous = end;
  }
  StoreDescriptor(d);
  G.TableFile.Assign(d.RowFileName().view());
  G.TableFile.Rewrite(formats::kRowRecordSize);
  runtime::CheckIo(9101);
}

// Counts one more row in the descriptor and builds a blank row with the separator byte at each
// column end that fits. Nothing is written to the row file here.
void NewTableRow() {
  if (G.CurrentTable == 0) return;
  formats::TableDescriptorView d = Descriptor();
  d.SetRowCount(static_cast<uint16_t>(d.RowCount() + 1));
  StoreDescriptor(d);
  formats::RowRecordView r;
  r.SetTextColour("1");
  r.SetBackColour("4");
  std::string text(formats::kRowTextRoom, ' ');
  for (int k = 1; k <= formats::kTableColumns && d.ColumnEnd(k) != 0; ++k)
    if (d.ColumnEnd(k) <= text.size()) text[d.ColumnEnd(k) - 1u] = static_cast<char>(0xB3);
  r.SetRowText(text);
  StoreRow(r);
}

// A tab at 0-based 3 becomes five blanks, so the next character lands at 0-based 8. The text is
// cut to kRowTextRoom after each tab, and the search restarts from the start.
void ExpandTabs(base::ShortString<164>& text) {
  std::string s(text.view());
  for (size_t p = s.find('\t'); p != std::string::npos; p = s.find('\t')) {
    s[p] = ' ';
    // p is 0-based: the character after the tab goes to a column 8k + 1.
    size_t inserted = 0;
    while ((p + 1 + inserted) % 8 != 0) ++inserted;
    s.insert(p, inserted, ' ');
    if (s.size() > formats::kRowTextRoom) s.resize(formats::kRowTextRoom);
  }
  text = s;
}

// Overwrites the row from the 1-based column on, pads a short row with blanks and keeps what lay
// behind. Old "abcdef", column 3 and "XY" give "abXYef".
void PutRowText(uint8_t column, std::string_view text) {
  // Column 0 is taken as 1, so column - 1 never wraps.
  if (column == 0) column = 1;
  base::ShortString<164> t = text.substr(0, formats::kRowTextRoom);
  ExpandTabs(t);
  formats::RowRecordView r = Row();
  const std::string old(r.RowText().view());
  std::string out = old.substr(0, std::min<size_t>(column - 1u, old.size()));
  out.resize(column - 1u, ' ');
  out += t.view();
  const size_t rest = column - 1u + t.size();
  if (rest < old.size()) out += old.substr(rest);
  if (out.size() > formats::kRowTextRoom) out.resize(formats::kRowTextRoom);
  r.SetRowText(out);
  StoreRow(r);
}

// With no rows, this shows a message and makes no choice. Otherwise it stores the viewer settings
// and, in select mode, reads row CurrentRow into G.TableRecord.
void ShowTable(uint16_t help_number, uint8_t select_mode, uint8_t print_enabled, uint8_t grid_lines,
               uint8_t db_button) {
  G.ViewerSelected = 0;
  if (G.CurrentTable == 0) return;
  const formats::TableDescriptorView d = Descriptor();
  if (d.RowCount() == 0) {
    ui::MessageBox("Keine Information vorhanden");
    return;
  }
  G.ViewerSelectMode = select_mode;
  G.ViewerPrintEnabled = print_enabled;
  G.ViewerGridLines = grid_lines;
  G.HelpNumber = help_number;
  G.ViewerDbButton = db_button;
  if (G.HelpNumber == 0 && select_mode != 0) G.HelpNumber = 962;
  G.LastKey = 13;
  if (select_mode != 0) {
    // File records are 0-based and CurrentRow is 1-based.
    G.TableFile.Seek(d.CurrentRow() - 1);
    G.TableFile.Read(G.TableRecord.data());
    // A failed read changes LastKey, which leaves ViewerSelected at 0.
    if (platform::IoResult() != 0) G.LastKey = 27;
  }
  G.ViewerSelected = G.LastKey == 13 ? 1 : 0;
}

// Pops a level and reopens the row file of the level below with Reset, so its rows can be read
// again.
void CloseTable() {
  if (G.CurrentTable == 0) return;
  if (G.TableFile.IsOpen()) G.TableFile.Close();
  (void)platform::IoResult();
  --G.CurrentTable;
  if (G.CurrentTable > 0) {
    G.TableFile.Assign(Descriptor().RowFileName().view());
    G.TableFile.Reset(formats::kRowRecordSize);
    runtime::CheckIo(9102);
  }
}

}  // namespace backup
