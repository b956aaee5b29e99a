/*
 * Loads embedded pictures into dialog images, builds access-key captions from label texts, and
 * merges partial font changes into a control's font. MessageDialog sets the shared form style in
 * its constructor, and HelpOnF1 wires both key events to FormKeyDown, which clicks the stored help
 * button. DriveChooserForm builds a fixed design in its constructor. ShowDrives then resizes the
 * radio group for the drives given and moves the close button and form when needed, and PickDrive
 * turns the picked item into a drive number.
 */
#include "runtime/dialog_support.h"

#include <algorithm>
#include <string>
#include <utility>

#include "assets/assets.h"
#include "base/cp1252.h"
#include "runtime/rout.h"

namespace runtime {

// The picture is moved into image only after Load succeeds, so a failed load leaves whatever image
// held before.
void LoadDialogPicture(ui::Image& image, std::string_view name) {
  const assets::Blob blob = assets::Find(name);
  if (!blob) return;
  ui::Picture picture;
  if (picture.Load(blob.data, blob.size, name)) image.SetPicture(std::move(picture));
}

base::ShortString<81> ButtonCaption(uint16_t label_number) {
  // The ampersand comes first, so the label text's first character becomes the access key.
  std::string caption = "&";
  caption += GetLabelText(label_number).view();
  return caption;
}

void ChangeFont(ui::Control& control, const FontChange& change) {
  // Starts from the control's current font, so fields left empty in change keep their values; the
  // font is set back even when change is empty.
  ui::Font font = control.GetFont();
  if (change.name) font.name = *change.name;
  if (change.height) font.height = *change.height;
  if (change.color) font.color = *change.color;
  if (change.bold) font.bold = *change.bold;
  control.SetFont(font);
}

MessageDialog::MessageDialog(std::string class_name, std::string name)
    : ui::Form(std::move(class_name), std::move(name), G.DialogOwner) {
  border_style = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  scaled = false;
  key_preview = true;
}

void MessageDialog::PlacePicture(ui::Image& image, std::string_view picture_name) {
  image.SetBounds(0, 0, 65, 105);
  image.proportional = true;
  image.transparent = true;
  LoadDialogPicture(image, picture_name);
}

void MessageDialog::HelpOnF1(ui::Button& help_button) {
  help_button_ = &help_button;
  // Replaces any earlier OnKeyDown and OnKeyUp of the form; key_preview, set in the constructor,
  // lets these handlers see keys before the focused control does.
  OnKeyDown = [this](ui::Control& s, uint16_t& key) { FormKeyDown(s, key); };
  OnKeyUp = [this](ui::Control& s, uint16_t& key) { FormKeyDown(s, key); };
}

void MessageDialog::FormKeyDown(ui::Control&, uint16_t& key) {
  // help_button_ stays null until HelpOnF1 runs, so a dialog without a help button ignores F1.
  if (key == ui::VK_F1 && help_button_ != nullptr) help_button_->Click();
}

DriveChooserForm::DriveChooserForm(std::string class_name, std::string name, ui::Form* owner,
                                   Design design)
    : ui::Form(std::move(class_name), std::move(name), owner) {
  SetCaption("");
  border_icons = ui::BorderIcons::None();
  border_style = ui::BorderStyle::Single;
  position = ui::Position::ScreenCenter;
  SetClientSize(design.client_width, kClientHeight);
  SetFont({.name = "MS Sans Serif", .height = 11});
  const ui::Font arial{.name = "Arial", .height = 15};

  Label1.SetBounds(20, 16, design.heading_width, 25);
  Label1.auto_size = false;
  Label1.layout = ui::Layout::Center;
  Label1.SetFont(arial);

  button_ok.SetBounds(128, kButtonTop, 113, 33);
  button_ok.SetCaption("S&chließen"_cp);
  // Stays disabled until PickDrive sees a picked item.
  button_ok.SetEnabled(false);
  button_ok.OnClick = [this](ui::Control& s) { button_okClick(s); };

  RadioGroup1.SetBounds(96, kGroupTop, 185, 105);
  RadioGroup1.SetCaption("Laufwerke");

  Label3.SetBounds(20, 48, 333, 25);
  Label3.auto_size = false;
  if (design.question_centered) Label3.layout = ui::Layout::Center;
  Label3.SetFont(arial);
  Label3.SetCaption("Bitte wählen Sie das entsprechende Laufwerk aus"_cp);
}

void DriveChooserForm::button_okClick(ui::Control& /*sender*/) {
  Close();
}

// The group grows by 20 px an item. From seven drives on it would reach into
// the close button, which then moves 16 px below the group while the form
// grows by as much and is centred again for its new height (it was centred
// for its designed height when it was shown).
void DriveChooserForm::ShowDrives(std::string_view heading, const std::vector<std::string>& items) {
  Label1.SetCaption(heading);
  const int height = static_cast<int>(items.size()) * 20 + 32;
  RadioGroup1.SetHeight(height);
  // RadioGroup1.Top() is kGroupTop (88). With six drives the height is 152 and 88+152+16 = 256,
  // the designed top. With seven the height is 172, the top becomes 276, and the client height
  // 315+20 = 335.
  const int button_top = std::max(kButtonTop, RadioGroup1.Top() + height + 16);
  // Compared with the current top, so a later call with fewer drives moves the button back to
  // kButtonTop and shrinks the form again.
  if (button_top != button_ok.Top()) {
    button_ok.SetTop(button_top);
    SetClientSize(ClientWidth(), kClientHeight + (button_top - kButtonTop));
    // Only the vertical position is recomputed; the horizontal one stays.
    SetTop((ui::Screen().Height() - Height()) / 2);
  }
  RadioGroup1.ClearItems();
  // Items are rebuilt on each call in the order given; PickDrive reports an item's index plus one.
  for (const std::string& item : items) RadioGroup1.AddItem(item);
}

void DriveChooserForm::PickDrive(uint8_t& chosen) {
  // A click that picks nothing leaves chosen and the button as they were.
  if (RadioGroup1.ItemIndex() >= 0) {
    chosen = static_cast<uint8_t>(RadioGroup1.ItemIndex() + 1);
    button_ok.SetEnabled(true);
  }
}

}  // namespace runtime
