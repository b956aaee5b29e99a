// What the three message dialogs share: the form design around their
// controls, their embedded pictures, the help key, the button captions taken
// from the catalog, and the font changes of their labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What the two drive choosers (earlier installations, backup folders) have
// in common: a heading, the question, a radio item a drive and a close
// button that is enabled once a drive is picked. A chooser class passes its
// names and the widths of its design, sets its handlers and ends its
// constructor with Created().
class DriveChooserForm : public ui::Form {
 public:
  ui::Label Label1{this, "Label1"};
  ui::Button button_ok{this, "button_ok", ui::ButtonKind::Close};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  ui::Label Label3{this, "Label3"};

  void button_okClick(ui::Control& sender);

  // Layout of the designed form; the group grows by 20 pixels a drive and,
  // from seven drives on, the close button and the form move down so that
  // both stay usable.
  static constexpr int kGroupTop = 88;
  static constexpr int kButtonTop = 256;
  static constexpr int kClientHeight = 315;

 protected:
  struct Design {
    int client_width;
    int heading_width;
    bool question_centered;
  };
  DriveChooserForm(std::string class_name, std::string name, ui::Form* owner, Design design);

  // On activation: the heading, the group fitted to the drives (one radio
  // item each, as given) and no drive picked.
  void ShowDrives(std::string_view heading, const std::vector<std::string>& items);
  // On a click in the group: the 1-based number of the picked drive goes to
  // chosen and the close button is enabled.
  void PickDrive(uint8_t& chosen);
};

}  // namespace runtime
