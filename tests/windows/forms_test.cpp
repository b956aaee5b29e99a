// Every form of the program shown with its real window: the client area that
// the system gives the window is the one the form is designed with, and the
// window's outer size is what the model believes it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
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

}  // namespace
