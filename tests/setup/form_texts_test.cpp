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
#include "tests/setup/harness.h"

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
  };
}

// A one-line label of fixed size holds its text under the toolkit's metrics
// (an auto-sized one takes the size of its text anyway; the drawn heights of
// wrapped texts are checked against the system's fonts in the Windows tests).
TEST(FormTexts, FixedSizeLabelsHoldTheirLines) {
  Sandbox sb;
  sb.InstallBackend();
  int checked = 0;
  for (const FormCase& f : EveryForm()) {
    SCOPED_TRACE(f.name);
    auto form = f.make();
    for (const ui::Control* c : form->Controls()) {
      const auto* label = dynamic_cast<const ui::Label*>(c);
      if (label == nullptr || label->auto_size || label->word_wrap || c->Text().empty()) continue;
      SCOPED_TRACE(c->Name() + ": " + c->Text());
      EXPECT_LE(ui::MeasureText(c->GetFont(), c->Text(), true).width, c->Width());
      ++checked;
    }
  }
  EXPECT_GE(checked, 3);
}

// The maker's texts on the closing screen are ours: each of their lines
// leaves room for a face a tenth wider than the toolkit's metrics (the fonts
// a system draws Arial with differ that much), so no system cuts them.
TEST(FormTexts, TheMakersTextsLeaveRoomForAWiderFace) {
  Sandbox sb;
  sb.InstallBackend();
  setup::Tendebildfrm screen(nullptr);
  for (const ui::Label* label : {&screen.Label3, &screen.Label7, &screen.Label9}) {
    SCOPED_TRACE(label->Name() + ": " + label->Text());
    ASSERT_FALSE(label->auto_size);
    const ui::Size s = ui::MeasureText(label->GetFont(), label->Text(), true);
    EXPECT_LE(s.width * 11 / 10, label->Width());
    EXPECT_LE(s.height, label->Height());
  }
}

// A picture shown transparent carries its own alpha, and its corners are
// clear: the window's colour shows around it, not a box.
TEST(FormTexts, TransparentPicturesHaveAClearGround) {
  Sandbox sb;
  sb.InstallBackend();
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
