#include "setup/setupunit.h"

#include "assets/assets.h"
#include "backup/datensicher.h"
#include "backup/keep_data.h"
#include "base/cp1252.h"
#include "convert/umsetzrout.h"
#include "formats/installation_layout.h"
#include "formats/text_numbers.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "runtime/setup_log.h"
#include "setup/endebild.h"
#include "setup/package.h"
#include "setup/setupzeiglws.h"
#include "setup/state.h"

namespace setup {

using runtime::G;

// ---- Start-up guard -----------------------------------------------------------

void SetupUnitStartup() {
  for (const GuardedProgram& p : kGuardedPrograms) {
    uint32_t last_error = 0;
    // Each creation overwrites the handle; the earlier ones stay open and are
    // released by the system when the process ends.
    Setup.InstanceMutex = platform::CreateMutex(p.mutex_name, last_error);
    if (last_error == platform::kErrAlreadyExists) {
      ui::MessageBox(p.message);
      platform::Halt(0);
    }
    // Any other failure is ignored: the guard is a courtesy, not a lock.
  }
}

void SetupUnitShutdown() {
  if (Setup.InstanceMutex != 0) {
    platform::CloseHandle(Setup.InstanceMutex);
    Setup.InstanceMutex = 0;
  }
}

// ---- Setup form ------------------------------------------------------------------

namespace {
// The data come from a backup set that the user chooses on drive C, where
// the unpacking has put the set of the medium.
void RestoreFromBackup() {
  backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, 'C');
}

// Opens stamm.dat as the master data file and closes it again; IoStatus =
// the result of the open. True when it opened but holds no whole master
// record (left by an interrupted write or a damaged disk).
bool MasterFileIsShort() {
  G.MasterFile.Assign(formats::DataFilePath(formats::kMasterFileName));
  G.MasterFile.Reset(formats::kMasterRecordSize);
  runtime::StoreIoResult();
  bool is_short = false;
  if (G.IoStatus == 0) {
    const int64_t records = G.MasterFile.FileSize();
    // A size that cannot be learnt is left to the reading of the record.
    is_short = platform::IoResult() == 0 && records < 1;
  }
  runtime::CloseQuietly(G.MasterFile);
  return is_short;
}
}  // namespace

namespace {

ui::Font SetupFont(int height, bool bold = false, ui::Color color = ui::clWindowText) {
  return {.name = "MS Sans Serif", .height = height, .bold = bold, .color = color};
}

void ShowFolderTree() {
  // A folder that cannot be created (usually because it exists) is passed over.
  for (std::string_view folder : formats::kInstallationFolders) {
    const uint32_t code = platform::CreateDirectory(folder);
    runtime::Log("Ordner " + std::string(folder) +
                 (code == 0 ? std::string(" angelegt")
                            : " nicht angelegt, Code " + std::to_string(code) +
                                  (code == platform::kErrAlreadyExists ? " (vorhanden)" : "")));
  }
}

// How the letter in the drive field came there, in the log's words.
std::string HowChosen(char letter) {
  const std::string_view typed(&letter, 1);
  const uint8_t count = G.InstallDriveCount;
  const uint8_t chosen = G.ChosenInstallDrive;
  if (count >= 2 && chosen >= 1 && chosen <= count && G.InstallDrives[chosen - 1].view() == typed)
    return std::string("in der Auswahl der Laufwerke gewählt"_cp);
  if (count == 1 && G.InstallDrives[0].view() == typed)
    return std::string("vorgeschlagen, frühere Installation"_cp);
  if (count == 0 && letter == 'C') return "vorgeschlagen";
  return "eingegeben";
}

}  // namespace

Tsetupfrm::Tsetupfrm() : ui::Form("Tsetupfrm", "setupfrm") {
  SetCaption("Installationsprogramm für QUARTOL Das Buchführungsprogramm für Vereine"_cp);
  SetClientSize(555, 382);
  border_style = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  SetFont(SetupFont(11));

  Label2.SetBounds(16, 200, 281, 49);
  Label2.word_wrap = true;
  Label2.auto_size = false;
  Label2.SetFont(SetupFont(13));
  Label2.SetCaption(
      "Bitte geben Sie das Festplattenlaufwerk an, auf dem QUARTOL installiert werden soll; i.a. \"c\""_cp);

  Edit1.SetBounds(312, 208, 25, 21);
  Edit1.upper_case = true;
  Edit1.hide_selection = false;
  Edit1.SetText("C");

  // Fixed at its designed size, with room for the faces systems draw it with.
  Label1.SetBounds(363, 248, 173, 13);
  Label1.auto_size = false;
  Label1.SetCaption("Ida Beispiel, Ihre Setup-Assistentin");

  Label3.SetBounds(16, 88, 337, 25);
  Label3.auto_size = false;
  Label3.SetFont(SetupFont(13, true));
  Label3.SetCaption("Demo-Version");
  Label3.SetVisible(false);

  Label3a.SetBounds(16, 120, 337, 73);
  Label3a.word_wrap = true;
  Label3a.auto_size = false;
  Label3a.SetFont(SetupFont(13));
  Label3a.SetCaption(
      "Das Buchführungsprogramm QUARTOL steht allen Mitgliedern Ihres Vereines zur Verfügung. "_cp);
  Label3a.SetVisible(false);

  k_ok.SetBounds(96, 332, 113, 33);
  k_ok.OnClick = [this](ui::Control& s) { k_okClick(s); };

  k_esc.SetBounds(304, 332, 113, 33);
  k_esc.OnClick = [this](ui::Control& s) { k_escClick(s); };

  Label5.SetBounds(16, 272, 521, 25);
  Label5.auto_size = false;
  Label5.SetFont(SetupFont(13, true, ui::clNavy));

  Image1.SetBounds(376, 24, 153, 217);
  Image1.stretch = true;
  if (assets::Blob b = assets::Find("setup.jpg")) {
    ui::Picture pic;
    if (pic.LoadJpeg(b.data, b.size, "setup.jpg")) Image1.SetPicture(std::move(pic));
  }

  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  Setup.setupfrm = this;
  Created();
}

void Tsetupfrm::FormActivate(ui::Control& /*sender*/) {
  Setup.SetupFolder = platform::GetCurrentDirectory() + "\\";
  FindEarlierInstallations();
  std::string found;
  for (uint8_t i = 0; i < G.InstallDriveCount; ++i)
    found += std::string(i == 0 ? "" : ", ") + std::string(G.InstallDrives[i].view());
  runtime::Log(std::string("Frühere Installationen: "_cp) + (found.empty() ? "keine" : found));
  ProposeDrive(*this);
  Edit1.SetFocus();
  Label3.SetVisible(true);
  Label3a.SetVisible(true);
}

void Tsetupfrm::k_escClick(ui::Control& /*sender*/) {
  Close();
}

DataTestResult TestForData() {
  DataTestResult out;
  const bool is_short = MasterFileIsShort();
  out.code = G.IoStatus;
  if (out.code == 0) {
    out.kind = is_short ? DataTestResult::kDamaged : DataTestResult::kData;
    return out;
  }
  if (out.code != platform::kErrFileNotFound && out.code != platform::kErrPathNotFound) {
    // A file held by another program for a moment (a virus scanner, a
    // backup program), a read error or a drive not ready is an I/O error of
    // the data, never their absence.
    out.kind = DataTestResult::kIoError;
    return out;
  }
  // A file in the place of the data folder: no data can ever be put there,
  // and what lies there is no one's to replace.
  if (platform::FileExists(formats::kDataFolder)) {
    out.kind = DataTestResult::kIoError;
    return out;
  }
  // Not found, or its path not: the data are absent only when the folder
  // holds none of the data files. STAMM.DAT deleted by mistake or taken
  // away by a virus scanner beside a whole journal, or an open that failed
  // once, is no empty folder.
  backup::DataFilesFound found = backup::FindDataFiles();
  if (found.code != 0) {
    out.kind = DataTestResult::kIoError;
    out.code = static_cast<int32_t>(found.code);
    return out;
  }
  out.found = std::move(found.names);
  out.kind = out.found.empty() ? DataTestResult::kNoData : DataTestResult::kDamaged;
  G.IoStatus = out.code;
  return out;
}

void Tsetupfrm::k_okClick(ui::Control& /*sender*/) {
  // Every way through the sequence ends in the final message and the program end.
  InstallOnDrive(base::Cut(Edit1.Text(), 1));
  if (G.OperationOk != 0) {
    runtime::ShowInfo(texts::kInfoInstallationFinished, 0, 0);
  } else {
    ui::MessageBox("Installation abgebrochen");
  }
  EndProgram(Caption());
}

void Tsetupfrm::InstallOnDrive(const base::ShortString<1>& DriveLetter) {
  if (DriveLetter < "C" || DriveLetter > "Z") {
    ui::MessageBox("Ungültige Laufwerkbezeichnung"_cp);
    Edit1.SetText("");
    Edit1.SetFocus();
    return;
  }
  // From here on every path without a drive letter refers to the chosen drive.
  platform::ChDir(DriveLetter + ":\\");
  if (platform::IoResult() != 0) {
    ui::MessageBox("Ungültige Laufwerkbezeichnung"_cp);
    Edit1.SetText("");
    Edit1.SetFocus();
    return;
  }
  runtime::LogDrive(DriveLetter.view()[0], HowChosen(DriveLetter.view()[0]));
  const std::optional<uint64_t> free_space = platform::GetDiskFreeSpace(DriveLetter.view());
  runtime::Log("Freier Speicher auf Laufwerk " + std::string(DriveLetter.view()) + ": " +
               (free_space ? std::to_string(*free_space) + " Bytes" : std::string("unbekannt")));
  const uint64_t free_bytes = free_space.value_or(0);
  if (free_bytes / 1000000 < 15) {
    ui::MessageBox(std::string("Auf dem Laufwerk ist nicht genügend Speicherplatz frei. "_cp) +
                   std::string(runtime::ProgramName) + std::string(" benötigt mind. "_cp) +
                   runtime::NumToStr(15, 0).str() + " MB");
    return;
  }
  k_esc.SetEnabled(false);
  k_ok.SetEnabled(false);
  ShowFolderTree();
  Label2.SetVisible(false);
  Edit1.SetVisible(false);

  UnpackPackage();
  if (G.OperationOk == 0) return;

  Label5.SetCaption("Sie finden die Programme im Ordner \\DIVEVAVOR auf Laufwerk " + DriveLetter);

  // Data test: no data yet means that they come from a backup set. Data
  // that are there but not marked valid (STAMM.DAT missing beside other
  // data files, or without a whole record) would stop this and every later
  // installation at the reading of the record; the person is asked instead
  // whether a backup set is to be read back over them, and nothing is
  // restored over the data without that yes (and the restore keeps them
  // first).
  bool restore = false;
  const DataTestResult data = TestForData();
  switch (data.kind) {
    case DataTestResult::kData:
      break;
    case DataTestResult::kNoData:
      restore = true;
      break;
    case DataTestResult::kDamaged:
      if (data.code != 0)
        runtime::Log("Datenordner ohne lesbare STAMM.DAT (Code " + std::to_string(data.code) +
                     "), vorhanden: " + [&data] {
                       std::string names;
                       for (const std::string& n : data.found)
                         names += (names.empty() ? "" : ", ") + n;
                       return names;
                     }());
      runtime::AskQuestion(texts::kQuestionMasterFileDamaged, 0, 0, 1);
      if (G.Answer != 1) {
        G.OperationOk = 0;
        return;
      }
      restore = true;
      break;
    case DataTestResult::kIoError:
      // Reported as the reading of the record reports it; nothing is
      // restored over the data.
      runtime::FatalIoError(1, data.code);
  }
  if (restore) {
    G.StartedBySetup = 1;
    RestoreFromBackup();
    if (G.OperationOk == 0) return;
    const bool still_short = MasterFileIsShort();
    if (G.IoStatus != 0) return;
    // A set whose master data file holds no record restores no usable data.
    if (still_short) {
      G.OperationOk = 0;
      return;
    }
  }

  // Read the master record and convert old data. Opening and reading the
  // record are check point 1: a record that cannot be read is a damaged
  // disk, not old data.
  G.MasterFile.Reset(formats::kMasterRecordSize);
  runtime::CheckIo(1);
  G.MasterFile.Seek(0);
  G.MasterFile.Read(G.MasterRecord.data());
  const int32_t read_result = runtime::StoreIoResult();
  runtime::CloseQuietly(G.MasterFile);
  if (read_result != 0) runtime::FatalIoError(1, read_result);
  G.OperationOk = 1;
  if (G.MasterRecord.DataVersion() < formats::kCurrentDataVersion) {
    // A conversion that recomputes the balances rewrites the accounts: the
    // data are kept first, as a set on this drive, and when that fails
    // (message 9406) nothing is converted.
    const auto version = G.MasterRecord.DataVersion();
    if (!(version < formats::kOldestConvertibleDataVersion) &&
        version < formats::kBalancesKeptFromDataVersion &&
        !backup::KeepBeforeReplacing("der Umsetzung")) {
      G.OperationOk = 0;
      return;
    }
    // OperationOk stays 1 only when the conversion wrote the current version.
    convert::ShowConversionWindow(*this);
  }
}

}  // namespace setup
