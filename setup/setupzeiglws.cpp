/*
 * Looks for earlier installations on drives C to Z and lets the setup form propose a drive from
 * them. FindEarlierInstallations fills the global InstallDrives table and InstallDriveCount, and
 * ProposeDrive reads them afterwards, so the search must run first. With one hit, ProposeDrive
 * puts that drive in the field. With two or more, it opens the chooser form modally: the chooser's
 * activation clears ChosenInstallDrive and lists the drives, and a click in its radio group hands
 * ChosenInstallDrive to PickDrive.
 */
#include "setup/setupzeiglws.h"

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "formats/installation_layout.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "runtime/dialog_support.h"
#include "runtime/global.h"
#include "setup/setupunit.h"

namespace setup {

using runtime::G;

void FindEarlierInstallations() {
  G.InstallDriveCount = 0;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    // No error box for a drive without a medium; the mode stays for the run.
    platform::SetErrorMode(platform::kSemFailCriticalErrors | platform::kSemNoOpenFileErrorBox);
    platform::SearchRec rec;
    const std::string path = std::string(1, letter) + ":" + std::string(formats::kProgramFolder);
    // A drive counts only when the search succeeds and the upper-cased name it found equals the
    // program folder's name; drives after the tenth hit are passed over.
    if (platform::FindFirst(path, platform::kAttrDirectory, rec) == 0 &&
        base::UpperAscii(rec.name) == formats::kProgramFolderName && G.InstallDriveCount < 10) {
      G.InstallDrives[G.InstallDriveCount] = std::string(1, letter);
      ++G.InstallDriveCount;
    }
    // Closed for every letter, whether the search found something or not.
    platform::FindClose(rec);
  }
  // Clears the I/O result that probing drives without the folder may leave behind.
  platform::DiscardIoResult();
}

void ProposeDrive(Tsetupfrm& form) {
  if (G.InstallDriveCount == 1) {
    form.Edit1.SetText(G.InstallDrives[0]);
  } else if (G.InstallDriveCount >= 2) {
    // Cleared first, so that without a valid pick the field stays empty.
    form.Edit1.SetText("");
    auto chooser = std::make_unique<Tsetupzeiglwsfrm>(&form);
    chooser->ShowModal();
    chooser.reset();
    // The chooser cannot be left without a pick; should it be, the field
    // stays empty and the drive test rejects it.
    if (G.ChosenInstallDrive >= 1 && G.ChosenInstallDrive <= G.InstallDriveCount)
      form.Edit1.SetText(G.InstallDrives[G.ChosenInstallDrive - 1]);
  }
}

Tsetupzeiglwsfrm::Tsetupzeiglwsfrm(ui::Form* owner)
    : DriveChooserForm("Tsetupzeiglwsfrm", "setupzeiglwsfrm", owner,
                       {.client_width = 416, .heading_width = 381, .question_centered = false}) {
  RadioGroup1.OnClick = [this](ui::Control& s) { RadioGroup1Click(s); };
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  Created();
}

void Tsetupzeiglwsfrm::FormActivate(ui::Control& /*sender*/) {
  // Reset on each activation so that an earlier pick is not taken again.
  G.ChosenInstallDrive = 0;
  std::vector<std::string> drives;
  for (int i = 0; i < G.InstallDriveCount; ++i) drives.push_back(G.InstallDrives[i].str());
  ShowDrives("DIVEVAVOR auf verschiedenen Laufwerken gefunden", drives);
}

void Tsetupzeiglwsfrm::RadioGroup1Click(ui::Control& /*sender*/) {
  PickDrive(G.ChosenInstallDrive);
}

}  // namespace setup
