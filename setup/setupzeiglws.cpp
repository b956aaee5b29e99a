#include "setup/setupzeiglws.h"

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "platform/platform.h"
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
    const std::string path = std::string(1, letter) + ":\\DIVEVAVOR";
    if (platform::FindFirst(path, platform::kAttrDirectory, rec) == 0 &&
        base::UpperAscii(rec.name) == "DIVEVAVOR" && G.InstallDriveCount < 10) {
      G.InstallDrives[G.InstallDriveCount] = std::string(1, letter);
      ++G.InstallDriveCount;
    }
    platform::FindClose(rec);
  }
  (void)platform::IoResult();
}

void ProposeDrive(Tsetupfrm& form) {
  if (G.InstallDriveCount == 1) {
    form.Edit1.SetText(G.InstallDrives[0]);
  } else if (G.InstallDriveCount >= 2) {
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
    : ui::Form("Tsetupzeiglwsfrm", "setupzeiglwsfrm", owner) {
  SetCaption("");
  border_icons = ui::BorderIcons::None();
  border_style = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  SetClientSize(416, kClientHeight);
  ui::Font f;
  f.name = "MS Sans Serif";
  f.height = 11;
  SetFont(f);

  ui::Font arial;
  arial.name = "Arial";
  arial.height = 15;

  Label1.SetBounds(20, 16, 381, 25);
  Label1.auto_size = false;
  Label1.layout = ui::Layout::Center;
  Label1.SetFont(arial);

  button_ok.SetBounds(128, kButtonTop, 113, 33);
  button_ok.SetCaption("S&chließen"_cp);
  button_ok.SetEnabled(false);
  button_ok.OnClick = [this](ui::Control& s) { button_okClick(s); };

  RadioGroup1.SetBounds(96, kGroupTop, 185, 105);
  RadioGroup1.SetCaption("Laufwerke");
  RadioGroup1.OnClick = [this](ui::Control& s) { RadioGroup1Click(s); };

  Label3.SetBounds(20, 48, 333, 25);
  Label3.auto_size = false;
  Label3.SetFont(arial);
  Label3.SetCaption("Bitte wählen Sie das entsprechende Laufwerk aus"_cp);

  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  Created();
}

void Tsetupzeiglwsfrm::FormActivate(ui::Control& /*sender*/) {
  G.ChosenInstallDrive = 0;
  Label1.SetCaption("DIVEVAVOR auf verschiedenen Laufwerken gefunden");
  runtime::FitDriveChooser(*this, RadioGroup1, button_ok, G.InstallDriveCount, kButtonTop,
                           kClientHeight);
  RadioGroup1.ClearItems();
  for (int i = 0; i < G.InstallDriveCount; ++i) RadioGroup1.AddItem(G.InstallDrives[i].view());
}

void Tsetupzeiglwsfrm::RadioGroup1Click(ui::Control& /*sender*/) {
  if (RadioGroup1.ItemIndex() >= 0) {
    G.ChosenInstallDrive = static_cast<uint8_t>(RadioGroup1.ItemIndex() + 1);
    button_ok.SetEnabled(true);
  }
}

void Tsetupzeiglwsfrm::button_okClick(ui::Control& /*sender*/) {
  Close();
}

}  // namespace setup
