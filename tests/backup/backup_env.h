// Test environment of the backup component: the runtime environment (drive C
// with a placeholder catalog, so every message shows as "I9410 <insertion>"),
// a backup drive D, the backup state reset, data files on drive C and a
// person who confirms every dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "tests/runtime/runtime_env.h"
#include "tools/lib/backup_tool.h"

namespace backup_test {

namespace fs = std::filesystem;

// The whole content of a host file (empty when it cannot be read).
std::string ReadHost(const fs::path& p);

class BackupTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the files into C:\DIVEVAVOR\ZELM.
  void WriteData(const std::vector<tools::DataFile>& files);
  // The set the backup of these files must write, as the tool builds it.
  static formats::EncodedSet ExpectedSet(const std::vector<tools::DataFile>& files);
  // Host path of a file of the backup folder on a drive.
  fs::path SetFolderFile(char drive, const std::string& name) const;
  // Every file name in the backup folder of a drive, sorted (empty when none).
  std::vector<std::string> SetFolder(char drive) const;
  // The backup-state record of drive C, or empty.
  std::string StateBytes() const;
  void WriteState(int32_t last_set_number);

  // The layers as a new process finds them after the last one ended (by a
  // crash, too): every layer reset, the catalog loaded again, the files on
  // the drives as they are.
  void RestartProcess();

  // Runs fn with a person who presses Enter at every dialog (up to presses
  // times, Escape after that); returns the transcript.
  std::vector<std::string> RunConfirming(const std::function<void()>& fn, int presses = 200);
  // A backup of drive C's data onto drive under the given script.
  std::vector<std::string> Backup(char drive, const ui::automation::Script& script);
};

// The script that confirms the final message of a backup.
ui::automation::Script ConfirmResult(std::string_view text);

}  // namespace backup_test
