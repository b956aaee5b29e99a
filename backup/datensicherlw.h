// The check of the backup medium and the dialog in which the user names the
// backup drive.
#pragma once

#include <cstdint>

#include "ui/ui.h"

namespace backup {

// Makes sure that the drive in BackupDrive can be used: in read mode that it
// can be reached, in write mode also that it can be written. Lets the user
// put in a medium, retry or name another drive. LastKey 27: the user gave up;
// anything else: the drive is usable.
void CheckBackupMedium(bool read_mode);

// The probe file of the check on a drive: "X:xxx", or, when a file of that
// name is there already, the first of "X:xxx1", "X:xxx2", ... that is not,
// so that the probe never touches a file of the user's.
std::string ProbeFileName(char drive);

class Tdatensicherlwfrm : public ui::Form {
 public:
  explicit Tdatensicherlwfrm(ui::Form* owner);

  ui::Label Label1{this, "Label1"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Button ok{this, "ok", ui::ButtonKind::OK};
  ui::Button abbrechen{this, "abbrechen", ui::ButtonKind::Cancel};

  void FormCreate(ui::Control& sender);
  void abbrechenClick(ui::Control& sender);
  void okClick(ui::Control& sender);
  void FormActivate(ui::Control& sender);
};

// The information text info_text with the drive letter, then the question
// whether to take another drive, and on yes the drive dialog. false when the
// user cancelled one of them (LastKey 27); true to try again, on the same
// drive or on the one the dialog set in BackupDrive and DriveNumber.
bool OfferOtherDrive(uint16_t info_text, char drive);

// Looks on drives C to Z for the backup folder and records up to 10 drives in
// BackupFolderDrives.
void FindBackupFolderDrives();

}  // namespace backup
