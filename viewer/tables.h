// The routines through which a caller fills the table viewer: a new table
// level with its descriptor and row file, rows built in TableRecord and
// written by the caller as the next record of TableFile, the viewer shown
// over the current table, and the level closed again. The descriptor, the
// row file and the viewer itself belong to the viewer (viewer/btab.h,
// formats/row_file_format.h); the state lives in runtime's shared variables
// (CurrentTable, TableDescriptors, TableFile, TableRecord, the Viewer* ones).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/short_string.h"

namespace viewer {

// Opens a new table level: the descriptor gets the line length, the 22
// column ends as given and the title; its row file is created.
void NewTable(uint8_t line_length, const std::array<uint8_t, 22>& column_ends,
              std::string_view title);
// Starts a new row in TableRecord (blank text with the column marks).
void NewTableRow();
// Writes text into the row text of TableRecord from position column on,
// without moving the rest.
void PutRowText(uint8_t column, std::string_view text);
// Expands tab characters so that the character after a tab starts at a
// column 8k + 1; keeps at most 164 characters.
void ExpandTabs(base::ShortString<164>& text);
// Shows the current table in the viewer. ViewerSelected = 1 when a row was
// chosen (it is then in TableRecord).
void ShowTable(uint16_t help_number, uint8_t select_mode, uint8_t print_enabled, uint8_t grid_lines,
               uint8_t db_button);
// Closes the current table level and reopens the one below, if any.
void CloseTable();

}  // namespace viewer
