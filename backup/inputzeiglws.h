// The chooser among the drives on which the backup folder was found.
#pragma once

#include "runtime/dialog_support.h"
#include "ui/ui.h"

namespace backup {

class Tinputzeiglwsfrm : public runtime::DriveChooserForm {
 public:
  explicit Tinputzeiglwsfrm(ui::Form* owner);

  void FormActivate(ui::Control& sender);
  void RadioGroup1Click(ui::Control& sender);
};

}  // namespace backup
