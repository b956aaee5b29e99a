#include "runtime/dialog_support.h"

#include <algorithm>
#include <string>
#include <utility>

#include "assets/assets.h"
#include "runtime/rout.h"

namespace runtime {

void LoadDialogPicture(ui::Image& image, std::string_view name) {
  const assets::Blob blob = assets::Find(name);
  if (!blob) return;
  ui::Picture picture;
  if (picture.Load(blob.data, blob.size, name)) image.SetPicture(std::move(picture));
}

base::ShortString<81> ButtonCaption(uint16_t label_number) {
  std::string caption = "&";
  caption += GetLabelText(label_number).view();
  return caption;
}

void ChangeFont(ui::Control& control, const FontChange& change) {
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
  OnKeyDown = [this](ui::Control& s, uint16_t& key) { FormKeyDown(s, key); };
  OnKeyUp = [this](ui::Control& s, uint16_t& key) { FormKeyDown(s, key); };
}

void MessageDialog::FormKeyDown(ui::Control&, uint16_t& key) {
  if (key == ui::VK_F1 && help_button_ != nullptr) help_button_->Click();
}

void FitDriveChooser(ui::Form& form, ui::RadioGroup& group, ui::Button& close_button,
                     int drive_count, int designed_button_top, int designed_client_height) {
  const int height = drive_count * 20 + 32;
  group.SetHeight(height);
  const int button_top = std::max(designed_button_top, group.Top() + height + 16);
  if (button_top == close_button.Top()) return;
  close_button.SetTop(button_top);
  form.SetClientSize(form.ClientWidth(),
                     designed_client_height + (button_top - designed_button_top));
  form.SetTop((ui::Screen().Height() - form.Height()) / 2);
}

}  // namespace runtime
