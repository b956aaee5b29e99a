#include "backup/state.h"

#include "platform/errors.h"
#include "platform/typed_file.h"

namespace backup {

BackupVars B;

void ResetState() {
  for (platform::TypedFile* f :
       {&B.BackupStateFile, &B.MemberFile, &B.ArchiveFile, &B.SetHeaderFile})
    if (f->IsOpen()) f->Close();
  (void)platform::IoResult();
  B = BackupVars{};
}

}  // namespace backup
