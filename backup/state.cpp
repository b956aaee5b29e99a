/*
 * Defines the shared Backup state; ResetState closes its four files before resetting every field
 * to its default.
 */
#include "backup/state.h"

#include "platform/typed_file.h"
#include "runtime/rout.h"

namespace backup {

BackupVars Backup;

void ResetState() {
  for (platform::TypedFile* f :
       {&Backup.BackupStateFile, &Backup.MemberFile, &Backup.ArchiveFile, &Backup.SetHeaderFile})
    runtime::CloseQuietly(*f);
  Backup = BackupVars{};
}

}  // namespace backup
