// What the three message dialogs share: their embedded pictures and the
// button captions taken from the catalog.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_string.h"
#include "ui/ui.h"

namespace runtime {

// Puts the embedded JPEG of that name into image; an image whose picture is
// missing or unreadable stays empty.
void LoadDialogPicture(ui::Image& image, std::string_view name);

// "&" + label text number (the ampersand marks the access key).
base::ShortString<81> ButtonCaption(uint16_t label_number);

}  // namespace runtime
