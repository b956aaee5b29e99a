#include "backup/inputzeiglws.h"

#include <algorithm>

#include "backup/state.h"
#include "base/cp1252.h"
#include "runtime/dialog_support.h"
#include "runtime/global.h"

namespace backup {

Tinputzeiglwsfrm::Tinputzeiglwsfrm(ui::Form* owner)
    : ui::Form("Tinputzeiglwsfrm", "inputzeiglwsfrm", owner) {
  SetCaption("");
  border_icons = ui::BorderIcons::None();
  border_style = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  SetClientSize(478, kClientHeight);
  ui::Font f;
  f.name = "MS Sans Serif";
  f.height = 11;
  SetFont(f);

  ui::Font arial;
  arial.name = "Arial";
  arial.height = 15;

  Label1.SetBounds(20, 16, 437, 25);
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
  Label3.layout = ui::Layout::Center;
  Label3.SetFont(arial);
  Label3.SetCaption("Bitte wählen Sie das entsprechende Laufwerk aus"_cp);

  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  Created();
}

void Tinputzeiglwsfrm::FormActivate(ui::Control& /*sender*/) {
  SetModalResult(ui::mrNone);
  B.ChosenBackupFolderDrive = 0;
  Label1.SetCaption(std::string(runtime::BackupFolderName.substr(1)) +
                    " auf verschiedenen Laufwerken gefunden");
  runtime::FitDriveChooser(*this, RadioGroup1, button_ok, B.BackupFolderDriveCount, kButtonTop,
                           kClientHeight);
  RadioGroup1.ClearItems();
  for (int i = 0; i < B.BackupFolderDriveCount; ++i)
    RadioGroup1.AddItem(B.BackupFolderDrives[i] + "   ");
}

void Tinputzeiglwsfrm::RadioGroup1Click(ui::Control& /*sender*/) {
  if (RadioGroup1.ItemIndex() >= 0) {
    B.ChosenBackupFolderDrive = static_cast<uint8_t>(RadioGroup1.ItemIndex() + 1);
    button_ok.SetEnabled(true);
  }
}

void Tinputzeiglwsfrm::button_okClick(ui::Control& /*sender*/) {
  Close();
}

}  // namespace backup
