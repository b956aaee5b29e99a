// The process-wide state of the backup component: the shared values of the
// backup window and its runs, the drives found by the restore drive search,
// and the variables of the unit datensicher. Everything starts zero or empty.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/short_string.h"
#include "formats/backup_set_format.h"
#include "platform/typed_file.h"

namespace ui {
class Form;
}

namespace backup {

using base::ShortString;

struct BackupVars {
  // Shared values of the component.
  int32_t ProgressCount = 0;  // records handled so far
  int32_t ProgressTotal = 0;  // records per percent
  platform::TypedFile BackupStateFile;
  formats::BackupStateView BackupState;
  int32_t BackupStamp = 0;  // copied into a set; never assigned here

  // Drive search of the restore drive dialog.
  std::array<ShortString<1>, 10> BackupFolderDrives{};
  uint8_t BackupFolderDriveCount = 0;
  uint8_t ChosenBackupFolderDrive = 0;  // 1-based, 0 = none

  // Unit datensicher.
  platform::TypedFile MemberFile;
  platform::TypedFile ArchiveFile;
  platform::TypedFile SetHeaderFile;
  std::vector<uint8_t> RecordBuffer = std::vector<uint8_t>(formats::kBackupBufferSize);
  formats::SetHeaderView SetHeader;
  ShortString<80> SetName;
  int32_t SetNumber = 0;
  uint8_t DriveNumber = 0;  // BackupDrive - 64
  uint8_t FirstRecordPending = 0;
  int32_t ProgressPercent = 0;
  // The set in work: its number and whether this run created its files.
  int32_t WorkSetNumber = 0;
  uint8_t WorkFilesCreated = 0;
  // The backup window while it is shown (ShowProgress draws into it).
  ui::Form* Window = nullptr;
};

extern BackupVars Backup;

// Puts every variable of the backup layer back to its start value, closing
// open files first.
void ResetState();

}  // namespace backup
