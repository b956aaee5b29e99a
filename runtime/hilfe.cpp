/*
 * Builds the help form that ShowHelp fills with the ten catalog lines of page G.HelpNumber, joined
 * by '\r', and shows modally. Its single button closes the form, and the button's caption is
 * fetched from the catalog each time the form is activated.
 */
#include "runtime/hilfe.h"

#include "formats/text_numbers.h"
#include "runtime/rout.h"

namespace runtime {

Thilfefrm::Thilfefrm() : MessageDialog("Thilfefrm", "hilfefrm") {
  SetClientSize(633, 341);
  SetCaption("Hilfe");
  OnActivate = [this](ui::Control& s) { FormActivate(s); };

  button_ende.SetBounds(264, 296, 113, 33);
  button_ende.OnClick = [this](ui::Control& s) { button_endeClick(s); };

  StaticText1.SetBounds(8, 72, 601, 201);
  // Fixed bounds, so the ten lines fit the box.
  StaticText1.auto_size = false;
  ChangeFont(StaticText1, {.name = "Lucida Console", .height = 13});

  PlacePicture(Image1, "hilfe.bmp");

  Created();
}

void Thilfefrm::button_endeClick(ui::Control&) {
  Close();
}

void Thilfefrm::FormActivate(ui::Control&) {
  button_ende.SetCaption(ButtonCaption(texts::kLabelCloseButton));
}

}  // namespace runtime
