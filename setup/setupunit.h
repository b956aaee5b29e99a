// The setup unit: start-up guard and the setup form with the installation
// sequence. The unpacking of the program package is in setup/package.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_program.h"
#include "base/short_string.h"
#include "formats/package_format.h"
#include "ui/ui.h"

namespace setup {

// ---- Start-up guard -----------------------------------------------------------

// The three programs that must not run beside the setup program, in the order
// in which their mutexes are created: the one table that the backup mode
// guards with as well.
using backup::GuardedProgram;
inline const std::array<GuardedProgram, 3>& kGuardedPrograms = backup::kBackupGuardedPrograms;

// Creates the three mutexes; when one exists, shows its message and halts.
void SetupUnitStartup();
// Closes the handle of the last mutex (run at an orderly halt).
void SetupUnitShutdown();

// ---- The data test ---------------------------------------------------------------

// What the data folder of the current drive holds, as the installation
// decides between keeping the data, taking them from a backup set, asking,
// and the I/O stop of check point 1.
struct DataTestResult {
  enum Kind {
    kData,     // STAMM.DAT holds a whole master record
    kNoData,   // STAMM.DAT not found (2, 3) and none of the data-file table's files there
    kDamaged,  // STAMM.DAT without a whole record, or not found beside other data files
    kIoError,  // STAMM.DAT cannot be opened otherwise, the data folder cannot be
               // searched, or a file stands in the data folder's place
  };
  Kind kind = kData;
  int32_t code = 0;                // the I/O result of the open (or of the search)
  std::vector<std::string> found;  // the data files found beside a missing STAMM.DAT
};
// Opens STAMM.DAT and closes it again (IoStatus: the result of the open);
// when it is not found, searches the data folder for the other data files.
[[nodiscard]] DataTestResult TestForData();

// ---- Setup form ------------------------------------------------------------------

class Tsetupfrm : public ui::Form {
 public:
  Tsetupfrm();

  ui::Label Label2{this, "Label2"};
  ui::Edit Edit1{this, "Edit1"};
  ui::Label Label1{this, "Label1"};
  ui::Label Label3{this, "Label3"};
  ui::Label Label3a{this, "Label3a"};
  ui::Button k_ok{this, "k_ok", ui::ButtonKind::OK};
  ui::Button k_esc{this, "k_esc", ui::ButtonKind::Cancel};
  ui::Label Label5{this, "Label5"};
  ui::Image Image1{this, "Image1"};

  void FormActivate(ui::Control& sender);
  void k_okClick(ui::Control& sender);
  void k_escClick(ui::Control& sender);

 private:
  // The installation sequence on the drive entered: drive and space tests,
  // folder tree, unpacking, data test and conversion. Returns where the run
  // goes on to its end; OperationOk says whether it succeeded.
  void InstallOnDrive(const base::ShortString<1>& DriveLetter);
};

}  // namespace setup
