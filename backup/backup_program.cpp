#include "backup/backup_program.h"

#include "backup/datensicher.h"
#include "formats/text_numbers.h"
#include "platform/process.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace backup {

void RunBackupProgram(char drive) {
  runtime::StartRuntime(runtime::NoRoutine, runtime::NoRoutine);
  if (runtime::G.OperationOk == 0) platform::ExitProcess(1);
  StartBackupWindow(texts::kTitleBackupWindow, 1, 0, drive);
  platform::ExitProcess(runtime::G.OperationOk == 1 ? 0 : 1);
}

}  // namespace backup
