#include "backup/state.h"

#include "platform/typed_file.h"
#include "runtime/rout.h"

namespace backup {

BackupVars B;

void ResetState() {
  for (platform::TypedFile* f :
       {&B.BackupStateFile, &B.MemberFile, &B.ArchiveFile, &B.SetHeaderFile})
    runtime::CloseQuietly(*f);
  B = BackupVars{};
}

}  // namespace backup
