#include "runtime/dialog_support.h"

#include <string>
#include <utility>

#include "assets/assets.h"
#include "runtime/rout.h"

namespace runtime {

void LoadDialogPicture(ui::Image& image, std::string_view name) {
  const assets::Blob blob = assets::Find(name);
  if (!blob) return;
  ui::Picture picture;
  if (picture.LoadJpeg(blob.data, blob.size, name)) image.SetPicture(std::move(picture));
}

base::ShortString<81> ButtonCaption(uint16_t label_number) {
  std::string caption = "&";
  caption += GetLabelText(label_number).view();
  return caption;
}

}  // namespace runtime
