// A sandbox for running the installer in-process: host folders mapped to
// drive letters, an installation medium on drive R, the headless toolkit with
// a scripted user, and the exit of the process intercepted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/backup_set_check.h"
#include "platform/faults.h"
#include "tools/lib/package_tool.h"
#include "ui/headless/headless.h"

namespace setup_test {

namespace fs = std::filesystem;

struct RunResult {
  uint32_t exit_code = 0;
  bool exited = false;
  std::vector<std::string> lines;    // transcript, UTF-8 JSON
  std::string failure;               // script failure, empty when none
  bool nth_operation_fired = false;  // the armed operation fault struck
  std::string nth_struck;            // the operation it struck and its path (in-process)
  bool crashed = false;              // a simulated crash or power cut ended the run

  // Transcript checks on the UTF-8 texts a person saw.
  bool Saw(std::string_view utf8) const;            // anywhere in the transcript
  bool SawJson(std::string_view fragment) const;    // a raw piece of a transcript line
  bool SawMessageBox(std::string_view utf8) const;  // a plain message box with this text
  int CountMessageBoxes() const;
  bool SawForm(std::string_view class_name) const;  // a form shown
  std::string Dump() const;                         // for failure output
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();

  // Host folder of a drive; MapDrive creates and maps it.
  fs::path MapDrive(char letter);
  fs::path Drive(char letter) const;
  // The medium folder (drive R unless moved); the program starts there.
  fs::path Medium() const { return medium_; }
  // Makes the program start in a sub-folder of the medium drive.
  void SetStartFolder(std::string_view cp1252_relative);

  // Writes a package to the medium folder.
  void WritePackage(const std::vector<tools::PackageFile>& entries);
  // The usual medium: the German catalog first, then two program files, and
  // backup set 0 with sample data of the current version (StandardSet).
  void WriteStandardPackage();
  // Writes a backup set onto the medium as set 0.
  void WriteMediumSet(const formats::EncodedSet& set);
  // Writes a file into the medium folder (UTF-8 host name).
  void WriteMediumFile(std::string_view utf8_name, std::string_view content);
  void WriteDocuments();
  // A file on a drive, path relative to the drive root (UTF-8, "/" separated).
  void WriteFile(char drive, std::string_view utf8_relative, std::string_view content);
  std::optional<std::string> ReadFile(char drive, std::string_view utf8_relative) const;
  bool Exists(char drive, std::string_view utf8_relative) const;

  // Runs a backup instead of an installation (quartol-setup --backup): the
  // program starts in the root of data_drive and writes a set onto
  // backup_drive.
  void RunBackupFrom(char data_drive, char backup_drive);

  // Drive faults to arm after the backend is installed.
  platform::DriveFaults& Faults(char letter);

  // The host's temporary folder as the program sees it in this sandbox.
  fs::path TempFolder() const { return root_ / "tmp"; }
  // The file the installation log goes to (--log); empty: the program's own
  // choice (the chosen drive's \DIVEVAVOR\SETUP.LOG, else TempFolder()).
  fs::path log_file;

  // Runs before the program starts, with the sandbox's backend installed.
  std::function<void()> before_run;
  // Runs in this process when the program has ended, before the layers are
  // reset (to look at the program's own variables).
  std::function<void()> after_run;

  // Runs the program with the script until the process ends: in this
  // process, or (QUARTOL_TEST_MODE=process) as the built quartol-setup with
  // the same drives, faults and script handed over through its environment.
  RunResult Run(const ui::automation::Script& script,
                ui::Rect work_area = ui::Rect{0, 0, 1024, 738});
  // Runs the program in this process with a person who types drive_letter
  // into the setup form and then confirms every dialog with Enter.
  RunResult RunConfirmingEverything(char drive_letter);
  // The same with the built program (whatever the test mode), a person
  // confirming at its terminal, and the QUARTOL_FAULTS entries given
  // ("op=12:5") armed besides the drives' faults.
  RunResult RunBuiltConfirmingEverything(char drive_letter, std::string_view faults);
  // Puts the platform on the sandbox's drives and resets every layer, for a
  // test that uses the program's pieces without a run.
  void InstallBackend();

 private:
  RunResult RunInProcess(const ui::automation::Script& script, ui::Rect work_area,
                         std::istream* console = nullptr);
  RunResult RunAsProcess(const ui::automation::Script& script, ui::Rect work_area);
  // The built program with a script, or (script null) at its terminal with
  // the console answers.
  RunResult RunBuilt(const ui::automation::Script* script, ui::Rect work_area,
                     std::string_view console_answers, std::string_view extra_faults);
  fs::path root_;
  fs::path medium_;
  char medium_drive_ = 'R';
  std::string start_dir_ = "R:\\";
  char backup_drive_ = 0;
  std::map<char, fs::path> drives_;
  std::map<char, platform::DriveFaults> faults_;
};

// True when the scenarios run the built program (QUARTOL_TEST_MODE=process).
bool ProcessMode();

// The script file form of a script, and the QUARTOL_FAULTS form of faults.
std::string ScriptText(const ui::automation::Script& script);
std::string FaultsText(const std::map<char, platform::DriveFaults>& faults);

// Backup set 0 of the usual medium, and the members it restores.
const formats::EncodedSet& StandardSet();
// Answers the message that set 0 of the medium was restored from drive C.
ui::automation::Script& ConfirmRestoreOfSetZero(ui::automation::Script& s);

// The script that installs on a drive and answers every dialog up to the
// final information message.
ui::automation::Script InstallOn(char drive);

}  // namespace setup_test
