// The information dialog: information, error and stop messages.
#pragma once

#include <cstdint>

#include "runtime/dialog_support.h"
#include "ui/ui.h"

namespace runtime {

// Message form; each message call creates one, and R.infofrm points to the innermost instance,
// with the outer one restored when a nested message ends.
class Tinfofrm : public MessageDialog {
 public:
  Tinfofrm();

  ui::Button button_ok{this, "button_ok", ui::ButtonKind::OK};
  // ShowError and ShowStopMessage disable it; only ShowInfo with cancel_enabled offers it.
  ui::Button button_esc{this, "button_esc", ui::ButtonKind::Cancel};
  ui::Label Label1{this, "Label1"};
  ui::Button button_Hilfe{this, "button_Hilfe", ui::ButtonKind::Help};
  ui::Image Image1{this, "Image1"};

  void button_okClick(ui::Control& sender);
  void button_escClick(ui::Control& sender);
  void button_HilfeClick(ui::Control& sender);
  void FormActivate(ui::Control& sender);
};

}  // namespace runtime
