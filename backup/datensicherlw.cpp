/*
 * Checks that the backup drive can be used and lets the user name another one. CheckBackupMedium
 * creates and removes a probe file through Probe and ProbeFileName, and on failure shows
 * information texts or hands over to OfferOtherDrive. OfferOtherDrive opens the drive dialog
 * Tdatensicherlwfrm, which writes the chosen letter into G.BackupDrive. In restore mode the dialog
 * first runs FindBackupFolderDrives and, when several drives hold the backup folder, the chooser
 * Tinputzeiglwsfrm. G.LastKey 27 is the signal of cancelling throughout.
 */
#include "backup/datensicherlw.h"

#include <exception>
#include <memory>
#include <string>

#include "backup/inputzeiglws.h"
#include "backup/state.h"
#include "base/ascii.h"
#include "base/cp1252.h"
#include "formats/installation_layout.h"
#include "formats/text_numbers.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/typed_file.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace backup {

using runtime::G;

namespace {

char DriveLetter() {
  return static_cast<char>(G.BackupDrive);
}

// Creates the probe file with record size 128 and removes it again; the
// result of the creation. The probe is made exclusively: a name that exists
// (a file of the user's, a link, one made since ProbeFileName looked) is
// never opened but passed over, and only the file made here is removed.
uint32_t Probe() {
  const std::string base = std::string(1, DriveLetter()) + ":xxx";
  const std::string first = ProbeFileName(DriveLetter());
  // The number behind "xxx" of the first name free at a glance (0: none).
  int number = first.size() > base.size() ? std::stoi(first.substr(base.size())) : 0;
  uint32_t result = platform::kErrFileExists;
  // A name that turns up between the check and the creation reports kErrFileExists, so the next
  // number is tried, up to 999. If ProbeFileName fell back to "X:xxx999", only that one name is
  // tried.
  for (; number < 1000 && result == platform::kErrFileExists; ++number) {
    platform::TypedFile probe;
    probe.Assign(number == 0 ? base : base + std::to_string(number));
    probe.RewriteNew(128);
    result = platform::IoResult();
    if (result == 0) {
      probe.Close();
      probe.Erase();
    }
  }
  platform::DiscardIoResult();
  return result;
}

}  // namespace

std::string ProbeFileName(char drive) {
  const std::string base = std::string(1, drive) + ":xxx";
  if (!platform::FileExists(base)) return base;
  for (int i = 1; i < 1000; ++i) {
    const std::string name = base + std::to_string(i);
    if (!platform::FileExists(name)) return name;
  }
  return base + "999";
}

// Any text that is cancelled returns false at once. Answer 1 opens the drive dialog; any other
// answer keeps the same drive for the caller's next try.
bool OfferOtherDrive(uint16_t info_text, char drive) {
  G.InfoTextParam = std::string(1, drive);
  runtime::ShowInfo(info_text, 0, 1);
  if (G.LastKey == 27) return false;
  runtime::AskQuestion(texts::kQuestionOtherDrive, 0, 0, 1);
  if (G.LastKey == 27) return false;
  if (G.Answer == 1) {
    auto dialog = std::make_unique<Tdatensicherlwfrm>(G.DialogOwner);
    dialog->ShowModal();
    dialog.reset();
    if (G.LastKey == 27) return false;
    // Drive letters map to numbers from 1: 'A' (65) gives 1 and 'D' gives 4.
    Backup.DriveNumber = static_cast<uint8_t>(G.BackupDrive - 64);
  }
  return true;
}

void CheckBackupMedium(bool read_mode) {
  // LastKey is cleared first so that the caller sees 27 only when one of the prompts in this loop
  // was cancelled.
  G.LastKey = 0;
  for (;;) {
    uint32_t result = 0;
    try {
      result = Probe();
    } catch (const std::exception&) {
      // The probe's result stays 0 after an exception, so in write mode the directory search below
      // decides.
      ui::MessageBox("Diskettenproblem");
    }
    if (result == platform::kErrPathNotFound || result == platform::kErrNotReady) {
      if (!OfferOtherDrive(texts::kInfoBackupDriveNotReady, DriveLetter())) return;
      continue;
    }
    if (read_mode) return;
    // With BackupNoCancel set, the information texts are shown with cancel flag 0.
    const uint8_t cancel = G.BackupNoCancel == 1 ? 0 : 1;
    if (result == platform::kErrWriteProtect) {
      runtime::ShowInfo(texts::kInfoBackupWriteProtected, 0, cancel);
      if (G.LastKey == 27) return;
      continue;
    }
    // Any result other than 162 goes on to a directory search of the drive's current folder. With
    // 162 the medium is reported as unusable.
    if (result != 162) {
      platform::SearchRec rec;
      const uint32_t found =
          platform::FindFirst(std::string(1, DriveLetter()) + ":*.*", platform::kAttrAnyFile, rec);
      platform::FindClose(rec);
      // Something found, or nothing there at all: the medium can be used.
      if (found == 0 || found == platform::kErrFileNotFound || found == platform::kErrNoMoreFiles)
        return;
    }
    runtime::ShowInfo(texts::kInfoBackupMediumUnusable, 0, cancel);
    if (G.LastKey == 27) return;
  }
}

void FindBackupFolderDrives() {
  const std::string folder(formats::kBackupFolderName);
  Backup.BackupFolderDriveCount = 0;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    // Set again for each letter, so that a missing drive or an empty slot gives a result code
    // instead of a system error box.
    platform::SetErrorMode(platform::kSemFailCriticalErrors | platform::kSemNoOpenFileErrorBox);
    platform::SearchRec rec;
    const std::string path = formats::BackupFolderOn(letter);
    uint32_t r = platform::FindFirst(path, platform::kAttrDirectory, rec);
    while (r == 0) {
      // Only the first match per drive is recorded. Drives past the tenth match are skipped, which
      // keeps the index inside BackupFolderDrives.
      if (base::UpperAscii(rec.name) == folder && Backup.BackupFolderDriveCount < 10) {
        Backup.BackupFolderDrives[Backup.BackupFolderDriveCount] = std::string(1, letter);
        ++Backup.BackupFolderDriveCount;
        break;
      }
      r = platform::FindNext(rec);
    }
    platform::FindClose(rec);
  }
  platform::DiscardIoResult();
}

Tdatensicherlwfrm::Tdatensicherlwfrm(ui::Form* owner)
    : ui::Form("Tdatensicherlwfrm", "datensicherlwfrm", owner) {
  SetCaption("Sicherungslaufwerk");
  SetClientSize(366, 214);
  border_style = ui::BorderStyle::Single;
  border_icons = ui::BorderIcons::None();
  position = ui::Position::ScreenCenter;
  SetFont({.name = "MS Sans Serif", .height = 11});

  Label1.SetBounds(209, 56, 48, 20);
  Label1.auto_size = false;
  Label1.alignment = ui::Alignment::Right;
  Label1.layout = ui::Layout::Center;
  Label1.SetFont({.name = "MS Sans Serif", .height = 16, .color = ui::clBlack});

  Edit1.SetBounds(264, 56, 25, 25);
  Edit1.upper_case = true;
  Edit1.max_length = 1;
  Edit1.SetFont({.name = "Arial", .height = 15});

  ok.SetBounds(40, 128, 113, 33);
  ok.SetCaption("&OK");
  ok.OnClick = [this](ui::Control& s) { okClick(s); };

  abbrechen.SetBounds(208, 128, 113, 33);
  abbrechen.OnClick = [this](ui::Control& s) { abbrechenClick(s); };

  OnCreate = [this](ui::Control& s) { FormCreate(s); };
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  Created();
}

void Tdatensicherlwfrm::FormCreate(ui::Control& /*sender*/) {
  Label1.SetCaption(runtime::GetLabelText(texts::kLabelBackupDriveLabel).view());
  Edit1.SetText("");
  abbrechen.SetCaption("&" + runtime::GetLabelText(texts::kLabelCancelButton));
  // Preset to 27 so that closing the dialog by any way other than OK reads as cancelled; okClick
  // clears it.
  G.LastKey = 27;
}

void Tdatensicherlwfrm::FormActivate(ui::Control& /*sender*/) {
  SetModalResult(ui::mrNone);
  const std::string current = platform::GetCurrentDirectory();
  // The drive of the current directory is the default until OK takes the letter that was typed.
  G.BackupDrive = current.empty() ? 0 : static_cast<uint8_t>(current[0]);
  // The found drives are offered only in restore mode. ChosenBackupFolderDrive counts from 1, and
  // 0 means that no drive was picked, which leaves the entry empty.
  if (G.BackupMode == 0) {
    FindBackupFolderDrives();
    if (Backup.BackupFolderDriveCount == 1) {
      Edit1.SetText(Backup.BackupFolderDrives[0].view());
    } else if (Backup.BackupFolderDriveCount > 1) {
      Edit1.SetText("");
      auto chooser = std::make_unique<Tinputzeiglwsfrm>(this);
      chooser->ShowModal();
      chooser.reset();
      if (Backup.ChosenBackupFolderDrive >= 1 &&
          Backup.ChosenBackupFolderDrive <= Backup.BackupFolderDriveCount)
        Edit1.SetText(Backup.BackupFolderDrives[Backup.ChosenBackupFolderDrive - 1].view());
    }
  }
  Edit1.SetFocus();
}

void Tdatensicherlwfrm::okClick(ui::Control& /*sender*/) {
  SetModalResult(ui::mrNone);
  // The drive letter is taken only when the one-character entry passes the check against A to Z.
  // Otherwise the dialog stays open with the entry focused.
  if (runtime::CheckCharInSet(Edit1.Text(), runtime::CharRange('A', 'Z'), 0,
                              texts::kErrorDriveLetter)) {
    G.BackupDrive = static_cast<uint8_t>(Edit1.Text()[0]);
    G.LastKey = 0;
    SetModalResult(ui::mrOk);
  } else {
    Edit1.SetFocus();
  }
}

void Tdatensicherlwfrm::abbrechenClick(ui::Control& /*sender*/) {
  // An error message about the entry has set LastKey meanwhile; the caller
  // must still learn that the dialog was cancelled.
  G.LastKey = 27;
  Close();
}

}  // namespace backup
