// The backup window: one small progress window in which a backup set is
// written (backup mode) or read back (restore mode).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directories.h"
#include "runtime/global.h"
#include "ui/ui.h"

namespace backup {

// The only entry of the component: shows the window with the title text of
// that number and runs the backup (mode 1) or the restore (mode 0) onto or
// from drive. OperationOk = 1 when the run completed; BackupPending = 1 when
// it did not.
void StartBackupWindow(uint16_t title_text, uint8_t mode, uint8_t no_cancel, char drive);

// A file of the data folder as a set written without dialogs takes it.
struct QuietMember {
  runtime::DataFileEntry entry;  // name, record size and header-record flag of the member
  bool present = true;           // false: the file is not there; the set holds it empty
};
// What writing a set without dialogs came to.
struct QuietSetResult {
  bool written = false;  // the set is complete under its names and the state counts it
  int32_t number = 0;    // its number (0: none could be chosen)
  uint32_t code = 0;     // the I/O result of the failure
  std::string file;      // the data file whose reading failed, "" when another step failed
};
// Writes a set of these files of the data folder onto the backup folder of
// drive as a backup run writes one (leftovers of interrupted runs cleared
// first, the set under temporary names until it is complete, then its names,
// the state that counts it last), but without the window's dialogs and
// under a number that no set on the drive has yet: no set is replaced. The
// variables of a run around it (a restore) are left as they were. Nothing
// of it is left behind when it fails.
[[nodiscard]] QuietSetResult WriteSetWithoutDialogs(char drive,
                                                    const std::vector<QuietMember>& members);

class Tdatensicherfrm : public ui::Form {
 public:
  explicit Tdatensicherfrm(ui::Form* owner);
  ~Tdatensicherfrm() override;

  ui::ProgressBar ProgressBar1{this, "ProgressBar1"};
  ui::Timer Timer1{this, "Timer1"};
  ui::Label Label1{this, "Label1"};
  ui::Label Label2{this, "Label2"};
  ui::Label Label4{this, "Label4"};

  void FormActivate(ui::Control& sender);
  void Timer1Timer(ui::Timer& sender);
  void FormCreate(ui::Control& sender);
};

// One progress step of either run; final shows 100 % and waits a second.
void ShowProgress(bool final);

// Writes a new set onto BackupDrive (the window must be showing).
void RunBackup();
// Chooses and checks the medium, clears the leftovers of interrupted runs
// from its backup folder, then creates the archive of the next set under its
// temporary name (WorkFilesCreated = 1). Without it, the user gave up
// (LastKey 27) or a leftover could not be cleared.
void CreateArchive();
// Reads a set chosen by the user back into the data files (the window must
// be showing). OperationOk = 1 when every member was restored. The members
// are written under temporary names and put in place only when all are
// complete: a failure before that leaves the data files as they were, one
// while they are put in place leaves the master data file deleted.
void RunRestore();

// One set found in a backup folder.
struct FoundSet {
  int32_t number = 0;
  platform::FileTime time;
  std::string time_text;  // "05.03.2004 14:22:06"
};
// The sets in the backup folder of drive, oldest first; sets with one file
// time in the order the directory search returned them. At most
// kMaxListedSets, the newest kept.
inline constexpr size_t kMaxListedSets = 1000;
std::vector<FoundSet> ScanBackupSets(char drive);

// Lists the sets on BackupDrive, lets the user choose one and opens it:
// ArchiveFile open for reading, SetHeader read, SetNumber set. LastKey 27:
// cancelled, or the chosen set cannot be opened.
void ChooseBackupSet();

// Whether a member path from a set header names a file directly inside the
// data folder of the current drive (no drive, no other folder, no device, no
// byte without a character): formats::MemberPathFault finds no fault.
bool IsSafeMemberPath(std::string_view path);

}  // namespace backup
