// Fuzz target: the table viewer's row file and table descriptor. Input: one
// byte of settings (bit 0 select mode, bit 1 grid lines, bit 2 the database
// button), the 259-byte table descriptor of table 1, then the row file
// C:\DIVEVAVOR\bbb1. The descriptor lives in memory and always names the row
// file of its own level, so that name is put in place whatever the input
// says. The viewer is shown headless and drawn; a person pages and scrolls
// through it, then chooses a row (select mode) or closes it. The viewer only
// reads the row file: it stays as it was. A row is chosen only in select
// mode, and a chosen row is one of the row file's records, whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/row_file_format.h"
#include "fuzz/sandbox.h"
#include "runtime/global.h"
#include "ui/ui.h"
#include "viewer/tables.h"

namespace {

constexpr size_t kMaxInput = 1 + formats::kTableDescriptorSize + 400 * formats::kRowRecordSize;

using runtime::G;

ui::automation::Script Browse(bool select_mode) {
  ui::automation::Script s;
  s.ExpectForm("Tbtabfrm")
      .Press(ui::VK_NEXT)
      .Press(ui::VK_END)
      .WheelUp("tab")
      .Press(ui::VK_PRIOR)
      .Press(ui::VK_DOWN)
      .Press(ui::VK_HOME)
      .WheelDown("tab")
      .Press(ui::VK_UP)
      .SelectRow("tab", 2);
  if (select_mode) {
    s.DoubleClick("tab", 1);
  } else {
    s.Click("button_ende");
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + formats::kTableDescriptorSize || size > kMaxInput) return 0;
  static fuzz::Sandbox sandbox({'C'}, "C:\\");
  const uint8_t settings = data[0];
  const std::string rows(reinterpret_cast<const char*>(data) + 1 + formats::kTableDescriptorSize,
                         size - 1 - formats::kTableDescriptorSize);
  sandbox.Begin();
  sandbox.WriteFile('C', "DIVEVAVOR/bbb1", rows);
  fuzz::LoadGermanCatalog(sandbox, 'C');
  G.DataDrive = "C:";
  G.DialogTitle = "Vorhandene Sicherungen";
  formats::TableDescriptorView d;
  std::copy_n(data + 1, formats::kTableDescriptorSize, d.bytes().begin());
  d.SetRowFileName("C:" + formats::RowFilePath(1));
  G.CurrentTable = 1;
  G.TableDescriptors[0].bytes() = d.bytes();
  G.TableFile.Assign(d.RowFileName().view());
  G.TableFile.Reset(formats::kRowRecordSize);
  const bool select_mode = (settings & 1) != 0;
  const fuzz::Outcome run = sandbox.RunScripted(Browse(select_mode), [&] {
    viewer::ShowTable(0, select_mode ? 1 : 0, 0, (settings & 2) != 0 ? 1 : 0,
                      (settings & 4) != 0 ? 1 : 0);
  });
  if (!run.exited && G.ViewerSelected != 0) {
    if (!select_mode) fuzz::Finding("a row was chosen outside select mode");
    if (G.LastKey != 13) fuzz::Finding("a row was chosen without Enter's key code");
    const std::string chosen(reinterpret_cast<const char*>(G.TableRecord.data()),
                             formats::kRowRecordSize);
    bool found = false;
    for (size_t at = 0; !found && at + formats::kRowRecordSize <= rows.size();
         at += formats::kRowRecordSize)
      found = rows.compare(at, formats::kRowRecordSize, chosen) == 0;
    if (!found) fuzz::Finding("the chosen row is no record of the row file");
  }
  while (G.CurrentTable > 0) viewer::CloseTable();
  if (sandbox.ReadFile('C', "DIVEVAVOR/bbb1") != rows) fuzz::Finding("the row file was changed");
  sandbox.End();
  return 0;
}
