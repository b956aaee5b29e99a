// Every form of the program shown with its real window: the client area that
// the system gives the window is the one the form is designed with, and the
// window's outer size is what the model believes it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/datensicher.h"
#include "backup/datensicherlw.h"
#include "backup/inputzeiglws.h"
#include "convert/umsetzrout.h"
#include "platform/win32/win32_backend.h"
#include "runtime/frage.h"
#include "runtime/global.h"
#include "runtime/hilfe.h"
#include "runtime/info.h"
#include "setup/endebild.h"
#include "setup/setupunit.h"
#include "setup/setupzeiglws.h"
#include "setup/state.h"
#include "tests/windows/window_test.h"
#include "ui/win32/win32_ui.h"

// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on

namespace {

class Forms : public window_test::ProgramWindows {};

struct Shown {
  RECT client{};
  RECT window{};
};

// Shows the form, reads its window back, closes it.
Shown ShowAndMeasure(ui::Form& form) {
  form.Show();
  ui::App().ProcessMessages();
  const auto hwnd = reinterpret_cast<HWND>(ui::win32::WindowOf(form));
  Shown s;
  EXPECT_NE(hwnd, nullptr) << form.ClassName();
  if (hwnd != nullptr) {
    EXPECT_TRUE(::IsWindowVisible(hwnd)) << form.ClassName();
    ::GetClientRect(hwnd, &s.client);
    ::GetWindowRect(hwnd, &s.window);
  }
  form.Close();
  ui::App().ProcessMessages();
  return s;
}

TEST_F(Forms, ClientAreasAreAsDesigned) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<ui::Form>()> make;
    int width, height;
  };
  const Case cases[] = {
      {"Tsetupfrm", [] { return std::make_unique<setup::Tsetupfrm>(); }, 555, 382},
      {"Tsetupzeiglwsfrm", [] { return std::make_unique<setup::Tsetupzeiglwsfrm>(nullptr); }, 416,
       315},
      {"Tinfofrm", [] { return std::make_unique<runtime::Tinfofrm>(); }, 588, 145},
      {"Tfragefrm", [] { return std::make_unique<runtime::Tfragefrm>(); }, 621, 131},
      {"Thilfefrm", [] { return std::make_unique<runtime::Thilfefrm>(); }, 633, 341},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = c.make();
    ASSERT_EQ(form->ClassName(), c.name);
    const Shown s = ShowAndMeasure(*form);
    EXPECT_EQ(s.client.right - s.client.left, c.width);
    EXPECT_EQ(s.client.bottom - s.client.top, c.height);
    // The frame the model measured is the frame the system drew.
    EXPECT_EQ(s.window.right - s.window.left, form->Width());
    EXPECT_EQ(s.window.bottom - s.window.top, form->Height());
  }
}

TEST_F(Forms, ClosingScreenIsACentredWindowOnALargeScreen) {
  const ui::Rect work = ui::Screen().WorkArea();
  auto screen = std::make_unique<setup::Tendebildfrm>(nullptr);
  const Shown s = ShowAndMeasure(*screen);
  if (work.Width() > 800) {
    // 808 x 580 outside, the client area is what the frame leaves of it.
    EXPECT_EQ(s.window.right - s.window.left, 808);
    EXPECT_EQ(s.window.bottom - s.window.top, 580);
    EXPECT_EQ(s.client.right - s.client.left, screen->ClientWidth());
    EXPECT_EQ(s.client.bottom - s.client.top, screen->ClientHeight());
    EXPECT_EQ(s.window.left, (ui::Screen().Width() - 808) / 2);
  } else {
    EXPECT_EQ(screen->GetWindowState(), ui::WindowState::Maximized);
  }
}

TEST_F(Forms, ChooserGrowsWithItsDrivesAndKeepsItsCloseButtonInside) {
  // Ten drives: the group grows below the designed close button, which moves
  // down, and the client area grows by as much.
  runtime::G.InstallDriveCount = 10;
  for (int i = 0; i < 10; ++i)
    runtime::G.InstallDrives[i] = std::string(1, static_cast<char>('C' + i));
  setup::Tsetupzeiglwsfrm chooser(nullptr);
  chooser.Show();
  ui::App().ProcessMessages();
  const auto hwnd = reinterpret_cast<HWND>(ui::win32::WindowOf(chooser));
  const auto button = reinterpret_cast<HWND>(ui::win32::WindowOf(chooser.button_ok));
  ASSERT_NE(hwnd, nullptr);
  ASSERT_NE(button, nullptr);
  RECT client, b;
  ::GetClientRect(hwnd, &client);
  ::GetWindowRect(button, &b);
  POINT bottom_right{b.right, b.bottom};
  ::ScreenToClient(hwnd, &bottom_right);
  EXPECT_EQ(client.bottom, chooser.ClientHeight());
  EXPECT_GT(chooser.ClientHeight(), 315);
  EXPECT_LE(bottom_right.y, client.bottom);
  EXPECT_EQ(chooser.RadioGroup1.Items().size(), 10u);
  chooser.Close();
}

// Under the fonts this system draws with, every fixed-size label's text fits
// its box.
TEST_F(Forms, LabelTextsFitTheirBoxesAsDrawn) {
  using Make = std::function<std::unique_ptr<ui::Form>()>;
  const Make forms[] = {
      [] { return std::make_unique<setup::Tsetupfrm>(); },
      [] { return std::make_unique<setup::Tsetupzeiglwsfrm>(nullptr); },
      [] { return std::make_unique<setup::Tendebildfrm>(nullptr); },
      [] { return std::make_unique<runtime::Tinfofrm>(); },
      [] { return std::make_unique<runtime::Tfragefrm>(); },
      [] { return std::make_unique<runtime::Thilfefrm>(); },
      [] { return std::make_unique<backup::Tdatensicherfrm>(nullptr); },
      [] { return std::make_unique<backup::Tdatensicherlwfrm>(nullptr); },
      [] { return std::make_unique<backup::Tinputzeiglwsfrm>(nullptr); },
      [] { return std::make_unique<convert::Tumsetzroutfrm>(nullptr); },
  };
  int checked = 0;
  for (const Make& make : forms) {
    auto form = make();
    SCOPED_TRACE(form->ClassName());
    for (const ui::Control* c : form->Controls()) {
      const bool texty = dynamic_cast<const ui::Label*>(c) != nullptr ||
                         dynamic_cast<const ui::StaticText*>(c) != nullptr;
      // Auto-sized labels: below.
      const auto* label = dynamic_cast<const ui::Label*>(c);
      if (!texty || !c->Visible() || c->Text().empty() || (label != nullptr && label->auto_size))
        continue;
      SCOPED_TRACE(c->Name() + ": " + c->Text());
      const ui::Size drawn = ui::win32::DrawnTextSize(*c);
      EXPECT_LE(drawn.width, c->Width());
      EXPECT_LE(drawn.height, c->Height());
      ++checked;
    }
  }
  EXPECT_GE(checked, 5);
}

// An auto-sized label is sized with the toolkit's metrics; where the
// system's face runs wider, its window grows around the model's place, so the
// text is not cut (the closing screen's greeting in 27 px, centred).
TEST_F(Forms, AutoSizedLabelWindowsHoldTheirDrawnText) {
  setup::Tendebildfrm screen(nullptr);
  screen.SetColor(ui::clNavy);
  screen.Label1.SetCaption("Vielen Dank, dass Sie QUARTOL verwenden!");
  screen.Show();
  ui::App().ProcessMessages();
  for (const ui::Label* label : {&screen.Label1, &screen.Label2}) {
    SCOPED_TRACE(label->Name() + ": " + label->Text());
    const auto hwnd = reinterpret_cast<HWND>(ui::win32::WindowOf(*label));
    ASSERT_NE(hwnd, nullptr);
    RECT r;
    ::GetWindowRect(hwnd, &r);
    POINT top_left{r.left, r.top};
    ::ScreenToClient(::GetParent(hwnd), &top_left);
    const ui::Size drawn = ui::win32::DrawnTextSize(*label);
    EXPECT_GE(r.right - r.left, drawn.width);
    EXPECT_GE(r.bottom - r.top, drawn.height);
    // Centred on the model's place.
    const int middle = top_left.x + (r.right - r.left) / 2;
    EXPECT_LE(std::abs(middle - (label->Left() + label->Width() / 2)), 1);
  }
  screen.Close();
  ui::App().ProcessMessages();
}

// The faces the windows are drawn with are the ones the test machine is set
// up with (scripts/windows/wine-fonts.sh): Arial or its metric twin, the
// classic dialog face, and the symbols of the caption buttons.
TEST_F(Forms, FacesAreTheExpectedOnes) {
  struct Case {
    const char* asked;
    std::vector<std::string> drawn_with;
  } cases[] = {
      {"Arial", {"Arial", "Liberation Sans"}},
      {"MS Sans Serif", {"MS Sans Serif"}},
      {"Marlett", {"Marlett"}},
      {"Tahoma", {"Tahoma"}},
  };
  for (const Case& c : cases) {
    ui::Font font;
    font.name = c.asked;
    font.height = 15;
    const std::string face = ui::win32::FaceDrawnWith(font);
    EXPECT_NE(std::find(c.drawn_with.begin(), c.drawn_with.end(), face), c.drawn_with.end())
        << c.asked << " is drawn with " << face;
  }
}

// A picture shown transparent leaves the form's colour around its figure:
// read back from the window as drawn, without a box or speckles.
TEST_F(Forms, TransparentPicturesShowTheFormsColourAroundThem) {
  struct Case {
    std::function<std::unique_ptr<ui::Form>()> make;
    std::function<ui::Image&(ui::Form&)> image;
    std::vector<POINT> ground;  // points of the picture that are its ground
    POINT figure;               // a point of its figure
    bool ring = false;          // the ground shows through its middle too
  };
  // Around the figure, clear of the controls that overlap the picture's box
  // (the buttons of the question, the text of the help page).
  const std::vector<POINT> dialog_ground = {{1, 1},   {63, 1},  {32, 2}, {2, 40},
                                            {62, 40}, {32, 70}, {4, 80}, {1, 103}};
  const Case cases[] = {
      {[] { return std::make_unique<runtime::Tinfofrm>(); },
       [](ui::Form& f) -> ui::Image& { return static_cast<runtime::Tinfofrm&>(f).Image1; },
       dialog_ground,
       {12, 40}},
      {[] { return std::make_unique<runtime::Tfragefrm>(); },
       [](ui::Form& f) -> ui::Image& { return static_cast<runtime::Tfragefrm&>(f).Image1; },
       dialog_ground,
       {12, 40}},
      {[] { return std::make_unique<runtime::Thilfefrm>(); },
       [](ui::Form& f) -> ui::Image& { return static_cast<runtime::Thilfefrm&>(f).Image1; },
       dialog_ground,
       {12, 40},
       true},
      {[] {
         auto screen = std::make_unique<setup::Tendebildfrm>(nullptr);
         screen->SetColor(ui::clNavy);
         return screen;
       },
       [](ui::Form& f) -> ui::Image& { return static_cast<setup::Tendebildfrm&>(f).Image3; },
       {{0, 0}, {127, 0}, {0, 72}, {127, 72}, {64, 36}, {100, 2}, {100, 70}},
       {34, 30}},
  };
  for (const Case& c : cases) {
    auto form = c.make();
    SCOPED_TRACE(form->ClassName());
    ui::Image& image = c.image(*form);
    form->Show();
    ui::App().ProcessMessages();
    const auto hwnd = reinterpret_cast<HWND>(ui::win32::WindowOf(image));
    ASSERT_NE(hwnd, nullptr);
    ::UpdateWindow(hwnd);
    const ui::Color ground = form->GetColor();
    const COLORREF want = RGB(ground.r, ground.g, ground.b);
    const ui::Rect d = image.DrawRect();
    HDC dc = ::GetDC(hwnd);
    for (const POINT& p : c.ground) {
      const COLORREF got = ::GetPixel(dc, d.left + p.x, d.top + p.y);
      EXPECT_EQ(got, want) << "at " << p.x << "," << p.y;
    }
    if (c.ring) {
      EXPECT_EQ(::GetPixel(dc, d.left + 32, d.top + 40), want) << "the ring's middle";
    }
    EXPECT_NE(::GetPixel(dc, d.left + c.figure.x, d.top + c.figure.y), want);
    ::ReleaseDC(hwnd, dc);
    form->Close();
    ui::App().ProcessMessages();
  }
}

}  // namespace
