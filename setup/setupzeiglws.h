// The search for earlier installations and the chooser among the drives
// on which one was found.
#pragma once

#include "runtime/dialog_support.h"
#include "ui/ui.h"

namespace setup {

class Tsetupfrm;

// Looks on drives C to Z for the folder \DIVEVAVOR (a plain file of that
// name counts too) and records up to 10 drives in InstallDrives.
void FindEarlierInstallations();

// Fills the drive field of the setup form from the search: the one drive
// found, or the drive picked in the chooser when there are several.
void ProposeDrive(Tsetupfrm& form);

class Tsetupzeiglwsfrm : public runtime::DriveChooserForm {
 public:
  explicit Tsetupzeiglwsfrm(ui::Form* owner);

  void FormActivate(ui::Control& sender);
  void RadioGroup1Click(ui::Control& sender);
};

}  // namespace setup
