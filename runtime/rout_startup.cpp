// StartRuntime: the start-up check of an installation on the current drive
// and the working values of the shared state.
#include <optional>
#include <string>

#include "base/cp1252.h"
#include "formats/installation_layout.h"
#include "formats/text_numbers.h"
#include "platform/directories.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/rout.h"
#include "ui/ui.h"

namespace runtime {

void StartRuntime(Routine exit_routine, Routine aux_routine) {
  R.ExitRoutine = exit_routine;
  platform::AddHaltRoutine([exit_routine] {
    if (exit_routine != nullptr) exit_routine();
  });
  R.AuxRoutine = aux_routine;
  G.OperationOk = 0;
  G.DataDrive = base::Cut(platform::GetCurrentDirectory(), 2);

  // The installed folder, asked for as a directory (a plain file of that
  // name matches too; hidden and system entries do not).
  platform::SearchRec rec;
  G.IoStatus = static_cast<int32_t>(
      platform::FindFirst(G.DataDrive + formats::kProgramFolder, platform::kAttrDirectory, rec));
  platform::FindClose(rec);
  if (G.IoStatus != 0) {
    ui::MessageBox("Ordner \\DIVEVAVOR gelöscht oder in einen Unterordner verschoben."_cp);
    return;
  }

  LoadTextCatalog(formats::kCatalogFolder);
  if (R.TextFound == 0) {
    ui::MessageBox("DATEIEN fehlen; führen Sie bitte den SETUP-Lauf nochmals durch."_cp);
    return;
  }

  G.ErrorTextParam.clear();
  G.QuestionTextParam.clear();
  G.HelpTextParam.clear();
  G.InfoTextParam.clear();
  G.HelpNumber = 0;
  R.BusyCursorShown = 0;
  G.ViewerKeepTilde = 0;
  G.ViewerDbRoutine = NoRoutine;
  G.ViewerMailRoutine = NoRoutine;
  G.ViewerRowRoutine = NoRoutine;
  G.ViewerCorrespondenceDb = 1;
  G.ViewerRowAction = 0;
  G.ViewerSelected = 0;
  G.CurrentTable = 0;
  G.ViewerExtraButton = 0;
  G.ViewerExtraCaption.clear();
  G.ReportTextErrors = 1;

  // A failing query counts as no free space.
  const uint64_t free_bytes = platform::GetDiskFreeSpace(G.DataDrive).value_or(0);
  if (free_bytes < formats::kMinimumFreeBytes) {
    G.InfoTextParam = NumToStr(15, 0);
    ShowInfo(texts::kInfoStartupFreeSpace, 0, 0);
    return;
  }

  G.OperationOk = 1;
  G.DataModified = 0;
  G.BackupPending = 0;
  G.StartedBySetup = 0;
  G.LastKey = 0;
}

}  // namespace runtime
