// The chooser among the drives on which the backup folder was found.
#pragma once

#include "ui/ui.h"

namespace backup {

class Tinputzeiglwsfrm : public ui::Form {
 public:
  explicit Tinputzeiglwsfrm(ui::Form* owner);

  ui::Label Label1{this, "Label1"};
  ui::Button button_ok{this, "button_ok", ui::ButtonKind::Close};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  ui::Label Label3{this, "Label3"};

  void button_okClick(ui::Control& sender);
  void FormActivate(ui::Control& sender);
  void RadioGroup1Click(ui::Control& sender);

  // Layout of the designed form; the group grows by 20 pixels a drive and,
  // from seven drives on, the close button and the form move down so that
  // both stay usable.
  static constexpr int kGroupTop = 88;
  static constexpr int kButtonTop = 256;
  static constexpr int kClientHeight = 315;
};

}  // namespace backup
