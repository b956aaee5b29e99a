#include "runtime/hilfe.h"

#include "runtime/dialog_support.h"
#include "runtime/rout.h"

namespace runtime {

Thilfefrm* hilfefrm = nullptr;

Thilfefrm::Thilfefrm() : ui::Form("Thilfefrm", "hilfefrm", G.DialogOwner) {
  SetClientSize(633, 341);
  SetCaption("Hilfe");
  border_style = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  scaled = false;
  key_preview = true;
  OnActivate = [this](ui::Control& s) { FormActivate(s); };

  button_ende.SetBounds(264, 296, 113, 33);
  button_ende.OnClick = [this](ui::Control& s) { button_endeClick(s); };

  StaticText1.SetBounds(8, 72, 601, 201);
  StaticText1.auto_size = false;
  ui::Font font = StaticText1.GetFont();
  font.name = "Lucida Console";
  font.height = 13;
  StaticText1.SetFont(font);

  Image1.SetBounds(0, 0, 65, 105);
  Image1.proportional = true;
  Image1.transparent = true;
  LoadDialogPicture(Image1, "hilfe.jpg");

  Created();
}

void Thilfefrm::button_endeClick(ui::Control&) {
  Close();
}

void Thilfefrm::FormActivate(ui::Control&) {
  button_ende.SetCaption(ButtonCaption(9604));
}

}  // namespace runtime
