// What the three message dialogs share: the form design around their
// controls, their embedded pictures, the help key, the button captions taken
// from the catalog, and the font changes of their labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/short_string.h"
#include "ui/ui.h"

namespace runtime {

// Puts the embedded JPEG of that name into image; an image whose picture is
// missing or unreadable stays empty.
void LoadDialogPicture(ui::Image& image, std::string_view name);

// "&" + label text number (the ampersand marks the access key).
base::ShortString<81> ButtonCaption(uint16_t label_number);

// A change of a control's font: the fields given replace those of the
// control's font, the others stay.
struct FontChange {
  std::optional<std::string> name = std::nullopt;
  std::optional<int> height = std::nullopt;
  std::optional<ui::Color> color = std::nullopt;
  std::optional<bool> bold = std::nullopt;
};
void ChangeFont(ui::Control& control, const FontChange& change);

// The base of the information, question and help dialogs: a form with a
// single fixed border, centred on the screen, not scaled, that sees the keys
// before its controls and belongs to DialogOwner. Each dialog declares its
// own controls (their order is the tab order) and hands the shared ones to
// the helpers below from its constructor.
class MessageDialog : public ui::Form {
 public:
  // Runs on key down and on key up: F1 clicks the help button, even when it
  // is disabled.
  void FormKeyDown(ui::Control& sender, uint16_t& key);

 protected:
  MessageDialog(std::string class_name, std::string name);

  // The dialog's picture in the top left corner.
  static void PlacePicture(ui::Image& image, std::string_view picture_name);
  // F1 opens help through this button (FormKeyDown).
  void HelpOnF1(ui::Button& help_button);

 private:
  ui::Button* help_button_ = nullptr;
};

// The drive choosers (earlier installations, backup folders) list one radio
// item a drive: the group grows by 20 px an item. From seven drives on it
// would reach into the close button, which then moves 16 px below the group
// while the form grows by as much and is centred again for its new height
// (it was centred for its designed height when it was shown).
void FitDriveChooser(ui::Form& form, ui::RadioGroup& group, ui::Button& close_button,
                     int drive_count, int designed_button_top, int designed_client_height);

}  // namespace runtime
