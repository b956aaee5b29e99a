// The question dialog: yes, no, cancel and help.
#pragma once

#include <cstdint>

#include "runtime/dialog_support.h"
#include "ui/ui.h"

namespace runtime {

// Question form; each AskQuestion call creates one, and R.fragefrm points to the innermost
// instance while it is shown.
class Tfragefrm : public MessageDialog {
 public:
  Tfragefrm();

  ui::Label Label1{this, "Label1"};
  ui::Button button_ja{this, "button_ja", ui::ButtonKind::OK};
  ui::Button button_nein{this, "button_nein", ui::ButtonKind::No};
  // Custom kind, so its caption, cancel flag and modal result come from the constructor.
  ui::Button button_esc{this, "button_esc", ui::ButtonKind::Custom};
  ui::Button button_Hilfe{this, "button_Hilfe", ui::ButtonKind::Help};
  ui::Image Image1{this, "Image1"};

  // The three answer handlers write only G.Answer and G.LastKey, which the caller reads after the
  // modal loop ends.
  void button_jaClick(ui::Control& sender);
  void button_neinClick(ui::Control& sender);
  void button_escClick(ui::Control& sender);
  void button_HilfeClick(ui::Control& sender);
  void FormActivate(ui::Control& sender);
};

}  // namespace runtime
