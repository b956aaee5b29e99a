#include "runtime/info.h"

#include "runtime/dialog_support.h"
#include "runtime/rout.h"

namespace runtime {

Tinfofrm* infofrm = nullptr;

Tinfofrm::Tinfofrm() : ui::Form("Tinfofrm", "infofrm", G.DialogOwner) {
  SetClientSize(588, 145);
  border_style = ui::BorderStyle::Single;
  border_icons = ui::BorderIcons::None();
  position = ui::Position::ScreenCenter;
  scaled = false;
  key_preview = true;
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  OnKeyDown = [this](ui::Control& s, uint16_t& key) { FormKeyDown(s, key); };
  OnKeyUp = [this](ui::Control& s, uint16_t& key) { FormKeyDown(s, key); };

  button_ok.SetBounds(56, 96, 113, 33);
  button_ok.SetCaption("&OK");
  button_ok.OnClick = [this](ui::Control& s) { button_okClick(s); };

  button_esc.SetBounds(224, 96, 113, 33);
  button_esc.SetCaption("&Abbrechen");
  button_esc.OnClick = [this](ui::Control& s) { button_escClick(s); };

  Label1.SetBounds(56, 16, 513, 57);
  ui::Font font = Label1.GetFont();
  font.name = "Arial";
  font.height = 15;
  Label1.SetFont(font);
  Label1.auto_size = false;
  Label1.word_wrap = true;
  Label1.layout = ui::Layout::Center;

  button_Hilfe.SetBounds(392, 96, 113, 33);
  button_Hilfe.OnClick = [this](ui::Control& s) { button_HilfeClick(s); };

  Image1.SetBounds(0, 0, 65, 105);
  Image1.proportional = true;
  Image1.transparent = true;
  LoadDialogPicture(Image1, "info.jpg");

  Created();
}

void Tinfofrm::button_okClick(ui::Control&) {
  G.LastKey = 13;
}

void Tinfofrm::button_escClick(ui::Control&) {
  G.LastKey = 27;
}

void Tinfofrm::button_HilfeClick(ui::Control&) {
  ShowHelp();
}

void Tinfofrm::FormActivate(ui::Control&) {
  button_esc.SetCaption(ButtonCaption(9603));
  button_Hilfe.SetCaption(ButtonCaption(9608));
  SetModalResult(ui::mrNone);
}

void Tinfofrm::FormKeyDown(ui::Control&, uint16_t& key) {
  // F1 opens help even when the help button is disabled.
  if (key == ui::VK_F1) button_Hilfe.Click();
}

}  // namespace runtime
