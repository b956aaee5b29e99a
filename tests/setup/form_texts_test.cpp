// What every form of the program sets up by itself: the texts of its labels
// leave room in their boxes, and the pictures it shows transparent have a
// ground that can be left out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/datensicher.h"
#include "backup/datensicherlw.h"
#include "backup/inputzeiglws.h"
#include "convert/umsetzrout.h"
#include "runtime/frage.h"
#include "runtime/hilfe.h"
#include "runtime/info.h"
#include "setup/endebild.h"
#include "setup/setupunit.h"
#include "setup/setupzeiglws.h"
#include "setup/state.h"
#include "viewer/btab.h"

namespace setup_test {
namespace {

struct FormCase {
  const char* name;
  std::function<std::unique_ptr<ui::Form>()> make;
};

std::vector<FormCase> EveryForm() {
  return {
      {"Tsetupfrm", [] { return std::make_unique<setup::Tsetupfrm>(); }},
      {"Tsetupzeiglwsfrm", [] { return std::make_unique<setup::Tsetupzeiglwsfrm>(nullptr); }},
      {"Tendebildfrm", [] { return std::make_unique<setup::Tendebildfrm>(nullptr); }},
      {"Tinfofrm", [] { return std::make_unique<runtime::Tinfofrm>(); }},
      {"Tfragefrm", [] { return std::make_unique<runtime::Tfragefrm>(); }},
      {"Thilfefrm", [] { return std::make_unique<runtime::Thilfefrm>(); }},
      {"Tdatensicherfrm", [] { return std::make_unique<backup::Tdatensicherfrm>(nullptr); }},
      {"Tdatensicherlwfrm", [] { return std::make_unique<backup::Tdatensicherlwfrm>(nullptr); }},
      {"Tinputzeiglwsfrm", [] { return std::make_unique<backup::Tinputzeiglwsfrm>(nullptr); }},
      {"Tumsetzroutfrm", [] { return std::make_unique<convert::Tumsetzroutfrm>(nullptr); }},
      {"Tbtabfrm", [] { return std::make_unique<viewer::Tbtabfrm>(nullptr); }},
  };
}

// A label of fixed size keeps its text inside with a face a tenth wider than
// the toolkit's metrics (the fonts a system draws with differ that much);
// an auto-sized one takes the size of its text anyway.
TEST(FormTexts, FixedSizeLabelsLeaveRoomForAWiderFace) {
  setup::ResetAllLayers();
  int checked = 0;
  for (const FormCase& f : EveryForm()) {
    SCOPED_TRACE(f.name);
    auto form = f.make();
    for (const ui::Control* c : form->Controls()) {
      const auto* label = dynamic_cast<const ui::Label*>(c);
      if (label == nullptr || label->auto_size || c->Text().empty()) continue;
      SCOPED_TRACE(c->Name() + ": " + c->Text());
      const ui::Font& font = c->GetFont();
      if (label->word_wrap) {
        const ui::Size s = ui::MeasureWrappedText(font, c->Text(), true, c->Width() * 10 / 11);
        EXPECT_LE(s.height, c->Height());
      } else {
        const ui::Size s = ui::MeasureText(font, c->Text(), true);
        EXPECT_LE(s.width * 11 / 10, c->Width());
        EXPECT_LE(s.height, c->Height());
      }
      ++checked;
    }
  }
  EXPECT_GE(checked, 3);  // the closing screen's maker labels at least
}

// A picture shown transparent carries its own alpha, and its corners are
// clear: the window's colour shows around it, not a box.
TEST(FormTexts, TransparentPicturesHaveAClearGround) {
  setup::ResetAllLayers();
  int checked = 0;
  for (const FormCase& f : EveryForm()) {
    SCOPED_TRACE(f.name);
    auto form = f.make();
    for (const ui::Control* c : form->Controls()) {
      const auto* image = dynamic_cast<const ui::Image*>(c);
      if (image == nullptr || !image->transparent) continue;
      const ui::Picture& pic = image->GetPicture();
      SCOPED_TRACE(c->Name() + " " + pic.source);
      ASSERT_GT(pic.width, 0);
      EXPECT_TRUE(pic.HasAlpha());
      const size_t w = static_cast<size_t>(pic.width), h = static_cast<size_t>(pic.height);
      for (size_t at : {size_t{0}, w - 1, (h - 1) * w, h * w - 1})
        EXPECT_EQ(pic.rgba[at * 4 + 3], 0) << "corner pixel " << at;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 4);  // three dialogs and the closing screen
}

}  // namespace
}  // namespace setup_test
