#include "backup/backup_program.h"

#include <string>

#include "backup/datensicher.h"
#include "base/cp1252.h"
#include "formats/text_numbers.h"
#include "platform/errors.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "ui/ui.h"

namespace backup {

const std::array<GuardedProgram, 3> kBackupGuardedPrograms = {{
    {"QUARTOL.EXE", "QUARTOL läuft bereits!"_cp},
    {"VAZIDUVE.EXE", "VAZIDUVE läuft bereits!"_cp},
    {"RAREZO.EXE", "RAREZO läuft bereits!"_cp},
}};

namespace {

// The start-up guard of a backup. The handles stay open until the process
// ends, which releases them.
void TakeProgramMutexes() {
  // The refusal is a plain box captioned with the program's file name, as
  // the installation's is; the title the program had is put back after.
  const std::string title = ui::App().Title();
  ui::App().SetTitle("SETUP");
  for (const GuardedProgram& p : kBackupGuardedPrograms) {
    uint32_t last_error = 0;
    (void)platform::CreateMutex(p.mutex_name, last_error);
    if (last_error == platform::kErrAlreadyExists) {
      ui::MessageBox(p.message);
      platform::ExitProcess(1);
    }
    // Any other failure is passed over, as at the start of an installation.
  }
  ui::App().SetTitle(title);
}

}  // namespace

void RunBackupProgram(char drive) {
  TakeProgramMutexes();
  runtime::StartRuntime(runtime::NoRoutine, runtime::NoRoutine);
  if (runtime::G.OperationOk == 0) platform::ExitProcess(1);
  StartBackupWindow(texts::kTitleBackupWindow, 1, 0, drive);
  platform::ExitProcess(runtime::G.OperationOk == 1 ? 0 : 1);
}

}  // namespace backup
