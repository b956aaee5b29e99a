// The help dialog: ten lines of a help page.
#pragma once

#include "runtime/dialog_support.h"
#include "ui/ui.h"

namespace runtime {

class Thilfefrm : public MessageDialog {
 public:
  Thilfefrm();

  ui::Button button_ende{this, "button_ende", ui::ButtonKind::Close};
  ui::StaticText StaticText1{this, "StaticText1"};
  ui::Image Image1{this, "Image1"};

  void button_endeClick(ui::Control& sender);
  void FormActivate(ui::Control& sender);
};

}  // namespace runtime
