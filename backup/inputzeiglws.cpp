/*
 * Chooser dialog that lists the drives found by FindBackupFolderDrives as options of the shared
 * DriveChooserForm. The option that is clicked becomes ChosenBackupFolderDrive, which the drive
 * dialog reads once this dialog has closed.
 */
#include "backup/inputzeiglws.h"

#include <algorithm>

#include "backup/state.h"
#include "base/cp1252.h"
#include "formats/installation_layout.h"
#include "runtime/dialog_support.h"
#include "runtime/global.h"

namespace backup {

Tinputzeiglwsfrm::Tinputzeiglwsfrm(ui::Form* owner)
    : DriveChooserForm("Tinputzeiglwsfrm", "inputzeiglwsfrm", owner,
                       {.client_width = 478, .heading_width = 437, .question_centered = true}) {
  RadioGroup1.OnClick = [this](ui::Control& s) { RadioGroup1Click(s); };
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  Created();
}

void Tinputzeiglwsfrm::FormActivate(ui::Control& /*sender*/) {
  SetModalResult(ui::mrNone);
  // Reset on each activation, so that closing without a click leaves 0 and the drive dialog fills
  // in no drive.
  Backup.ChosenBackupFolderDrive = 0;
  std::vector<std::string> drives;
  for (int i = 0; i < Backup.BackupFolderDriveCount; ++i)
    drives.push_back(Backup.BackupFolderDrives[i] + "   ");
  ShowDrives(std::string(formats::kBackupFolderName) + " auf verschiedenen Laufwerken gefunden",
             drives);
}

void Tinputzeiglwsfrm::RadioGroup1Click(ui::Control& /*sender*/) {
  // PickDrive writes the pick into ChosenBackupFolderDrive, which the caller reads as a position
  // counting from 1 in BackupFolderDrives.
  PickDrive(Backup.ChosenBackupFolderDrive);
}

}  // namespace backup
