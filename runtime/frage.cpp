/*
 * Builds the yes/no/cancel/help question form that AskQuestion fills with catalog captions and
 * shows modally, and records the user's choice in the shared state G. AskQuestion stores its
 * default answer in G.Answer before showing the form, FormActivate reads it to choose the focused
 * button, and each answer button then overwrites G.Answer and G.LastKey. AnswerOf reads both after
 * the form closes to log the outcome.
 */
#include "runtime/frage.h"

#include "runtime/rout.h"

namespace runtime {

Tfragefrm::Tfragefrm() : MessageDialog("Tfragefrm", "fragefrm") {
  SetClientSize(621, 131);
  SetCaption("Frage");
  border_icons = ui::BorderIcons::None();
  OnActivate = [this](ui::Control& s) { FormActivate(s); };
  HelpOnF1(button_Hilfe);

  Label1.SetBounds(56, 16, 537, 49);
  ChangeFont(Label1, {.name = "Arial", .height = 15});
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
  // This button's modal result ends the loop as a cancel; AskQuestion overwrites the caption set
  // above with the catalog's cancel text.
  button_esc.modal_result = ui::mrCancel;
  button_esc.OnClick = [this](ui::Control& s) { button_escClick(s); };

  button_Hilfe.SetBounds(464, 88, 113, 33);
  button_Hilfe.OnClick = [this](ui::Control& s) { button_HilfeClick(s); };

  PlacePicture(Image1, "frage.bmp");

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
  // 27 is the Escape code; AnswerOf logs this as a cancel whatever Answer holds.
  G.LastKey = 27;
}

void Tfragefrm::button_HilfeClick(ui::Control&) {
  // Opens a nested help dialog for the G.HelpNumber that AskQuestion set.
  ShowHelp();
}

void Tfragefrm::FormActivate(ui::Control&) {
  // Answer still holds AskQuestion's default_answer here, so a default of 1 focuses yes and 0
  // focuses no.
  if (G.Answer != 0) {
    button_ja.SetFocus();
  } else {
    button_nein.SetFocus();
  }
}

}  // namespace runtime
