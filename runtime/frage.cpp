#include "runtime/frage.h"

#include "runtime/dialog_support.h"
#include "runtime/rout.h"

namespace runtime {

Tfragefrm* fragefrm = nullptr;

Tfragefrm::Tfragefrm() : ui::Form("Tfragefrm", "fragefrm", G.DialogOwner) {
  SetClientSize(621, 131);
  SetCaption("Frage");
  border_style = ui::BorderStyle::Single;
  border_icons = ui::BorderIcons::None();
  position = ui::Position::ScreenCenter;
  scaled = false;
  key_preview = true;
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  OnKeyDown = [this](ui::Control& s, uint16_t& key) { FormKeyDown(s, key); };
  OnKeyUp = [this](ui::Control& s, uint16_t& key) { FormKeyDown(s, key); };

  Label1.SetBounds(56, 16, 537, 49);
  ui::Font font = Label1.GetFont();
  font.name = "Arial";
  font.height = 15;
  Label1.SetFont(font);
  Label1.auto_size = false;
  Label1.word_wrap = true;
  Label1.layout = ui::Layout::Center;

  button_ja.SetBounds(32, 88, 113, 33);
  button_ja.OnClick = [this](ui::Control& s) { button_jaClick(s); };

  // The no button is a cancel button of the dialog too: Escape answers no
  // when the cancel button is disabled.
  button_nein.SetBounds(176, 88, 113, 33);
  button_nein.cancel = true;
  button_nein.OnClick = [this](ui::Control& s) { button_neinClick(s); };

  button_esc.SetBounds(320, 88, 113, 33);
  button_esc.SetCaption("&Abbrechen");
  button_esc.cancel = true;
  button_esc.modal_result = ui::mrCancel;
  button_esc.OnClick = [this](ui::Control& s) { button_escClick(s); };

  button_Hilfe.SetBounds(464, 88, 113, 33);
  button_Hilfe.OnClick = [this](ui::Control& s) { button_HilfeClick(s); };

  Image1.SetBounds(0, 0, 65, 105);
  Image1.proportional = true;
  Image1.transparent = true;
  LoadDialogPicture(Image1, "frage.jpg");

  Created();
}

void Tfragefrm::button_jaClick(ui::Control&) {
  G.Answer = 1;
  G.LastKey = 0;
}

void Tfragefrm::button_neinClick(ui::Control&) {
  G.Answer = 0;
  G.LastKey = 0;
}

void Tfragefrm::button_escClick(ui::Control&) {
  G.Answer = 0;
  G.LastKey = 27;
}

void Tfragefrm::button_HilfeClick(ui::Control&) {
  ShowHelp();
}

void Tfragefrm::FormActivate(ui::Control&) {
  if (G.Answer != 0) {
    button_ja.SetFocus();
  } else {
    button_nein.SetFocus();
  }
}

void Tfragefrm::FormKeyDown(ui::Control&, uint16_t& key) {
  // F1 opens help even when the help button is disabled.
  if (key == ui::VK_F1) button_Hilfe.Click();
}

}  // namespace runtime
