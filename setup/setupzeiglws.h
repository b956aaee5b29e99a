// The search for earlier installations and the chooser among the drives
// on which one was found.
#pragma once

#include "ui/ui.h"

namespace setup {

class Tsetupfrm;

// Looks on drives C to Z for the folder \DIVEVAVOR (a plain file of that
// name counts too) and records up to 10 drives in InstallDrives.
void FindEarlierInstallations();

// Fills the drive field of the setup form from the search: the one drive
// found, or the drive picked in the chooser when there are several.
void ProposeDrive(Tsetupfrm& form);

class Tsetupzeiglwsfrm : public ui::Form {
 public:
  explicit Tsetupzeiglwsfrm(ui::Form* owner);

  ui::Label Label1{this, "Label1"};
  ui::Button button_ok{this, "button_ok", ui::ButtonKind::Close};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  ui::Label Label3{this, "Label3"};

  void FormActivate(ui::Control& sender);
  void RadioGroup1Click(ui::Control& sender);
  void button_okClick(ui::Control& sender);

  // Layout of the designed form; the group grows by 20 pixels a drive and
  // the close button and the form move down so that both stay usable.
  static constexpr int kGroupTop = 88;
  static constexpr int kButtonTop = 256;
  static constexpr int kClientHeight = 315;
};

}  // namespace setup
