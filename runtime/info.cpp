/*
 * Builds the message form that ShowInfo, ShowError and ShowStopMessage fill with caption, text,
 * font and enabled buttons before showing it modally. OK and cancel report the choice only through
 * G.LastKey, while help opens a nested help dialog for G.HelpNumber.
 */
#include "runtime/info.h"

#include "formats/text_numbers.h"
#include "runtime/rout.h"

namespace runtime {

Tinfofrm::Tinfofrm() : MessageDialog("Tinfofrm", "infofrm") {
  SetClientSize(588, 145);
  border_icons = ui::BorderIcons::None();
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  HelpOnF1(button_Hilfe);

  button_ok.SetBounds(56, 96, 113, 33);
  button_ok.SetCaption("&OK");
  button_ok.OnClick = [this](ui::Control& s) { button_okClick(s); };

  button_esc.SetBounds(224, 96, 113, 33);
  button_esc.SetCaption("&Abbrechen");
  button_esc.OnClick = [this](ui::Control& s) { button_escClick(s); };

  Label1.SetBounds(56, 16, 513, 57);
  ChangeFont(Label1, {.name = "Arial", .height = 15});
  Label1.auto_size = false;
  Label1.word_wrap = true;
  Label1.layout = ui::Layout::Center;

  button_Hilfe.SetBounds(392, 96, 113, 33);
  button_Hilfe.OnClick = [this](ui::Control& s) { button_HilfeClick(s); };

  PlacePicture(Image1, "info.bmp");

  Created();
}

void Tinfofrm::button_okClick(ui::Control&) {
  // 13 is the Enter code; ShowInfo's callers read 13 as confirmed and 27 as cancelled.
  G.LastKey = 13;
}

void Tinfofrm::button_escClick(ui::Control&) {
  G.LastKey = 27;
}

void Tinfofrm::button_HilfeClick(ui::Control&) {
  ShowHelp();
}

void Tinfofrm::FormActivate(ui::Control&) {
  // Caption texts come from the catalog on activation; OK keeps the fixed caption from the
  // constructor.
  button_esc.SetCaption(ButtonCaption(texts::kLabelCancelButton));
  button_Hilfe.SetCaption(ButtonCaption(texts::kLabelHelpButton));
  // Reset on every activation, so a result set before this point does not end the modal loop.
  SetModalResult(ui::mrNone);
}

}  // namespace runtime
