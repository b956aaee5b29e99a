// The controls of the Win32 toolkit backend as a person uses them: messages
// to the real windows reach the model, and the model's changes reach the
// windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/win32_backend.h"
#include "tests/windows/window_test.h"
#include "ui/ui.h"
#include "ui/win32/win32_ui.h"

// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on
#undef TextOut  // the canvas's own

namespace {

using window_test::HasDisplay;
using window_test::TextOf;
using window_test::Window;

class Panel : public ui::Form {
 public:
  Panel() : ui::Form("Tpanel", "panel") {
    SetClientSize(400, 300);
    border_style = ui::BorderStyle::Single;
    key_preview = true;
    edit.SetBounds(10, 10, 100, 21);
    edit.upper_case = true;
    edit.max_length = 2;
    ok.SetBounds(10, 260, 80, 25);
    cancel.SetBounds(100, 260, 80, 25);
    group.SetBounds(200, 10, 150, 92);
    group.SetCaption("Laufwerke");
    grid.SetBounds(10, 40, 180, 100);
    grid.col_count = 2;
    grid.row_count = 20;
    grid.default_row_height = 18;
    grid.row_select = true;
    label.SetBounds(10, 150, 200, 20);
    label.SetCaption("Prüfung");
    ok.OnClick = [this](ui::Control&) { clicks.push_back("ok"); };
    cancel.OnClick = [this](ui::Control&) { clicks.push_back("cancel"); };
    OnKeyDown = [this](ui::Control&, uint16_t& key) { keys.push_back(key); };
    grid.OnDrawCell = [this](ui::StringGrid&, int, int row, const ui::Rect&, ui::GridDrawState,
                             ui::Canvas& canvas) {
      drawn_rows.push_back(row);
      canvas.TextOut(2, 2, "Zeile");
    };
    Created();
  }
  ui::Edit edit{this, "edit"};
  ui::Button ok{this, "ok", ui::ButtonKind::OK};
  ui::Button cancel{this, "cancel", ui::ButtonKind::Cancel};
  ui::RadioGroup group{this, "group"};
  ui::StringGrid grid{this, "grid"};
  ui::Label label{this, "label"};
  std::vector<std::string> clicks;
  std::vector<uint16_t> keys;
  std::vector<int> drawn_rows;
};

class Controls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::win32::InstallWin32Backend();
    ui::win32::Install({});
  }
  void SetUp() override {
    if (!HasDisplay()) GTEST_SKIP() << "no X server for the windows (run under xvfb-run)";
    panel = std::make_unique<Panel>();
    panel->group.AddItem("D");
    panel->group.AddItem("E");
    panel->Show();
    ui::App().ProcessMessages();
  }
  void TearDown() override {
    if (panel) panel->Close();
    panel.reset();
  }
  std::unique_ptr<Panel> panel;
};

TEST_F(Controls, TypingGoesThroughTheFieldsRulesIntoTheModel) {
  const HWND edit = Window(panel->edit);
  ASSERT_NE(edit, nullptr);
  ::SendMessageW(edit, EM_SETSEL, 0, -1);
  for (wchar_t ch : std::wstring(L"abc")) ::SendMessageW(edit, WM_CHAR, ch, 1);
  // Capitals, cut at two characters.
  EXPECT_EQ(panel->edit.Text(), "AB");
  panel->edit.SetText("\xC4");  // Ä in code page 1252
  EXPECT_EQ(TextOf(edit), L"\u00C4");
}

TEST_F(Controls, ButtonsAreClickedThroughTheirWindowsAndKeys) {
  ::SendMessageW(Window(panel->ok), BM_CLICK, 0, 0);
  EXPECT_EQ(panel->clicks, std::vector<std::string>{"ok"});
  // Enter presses the default button, Escape the cancel button; the form
  // sees every key first (key preview).
  panel->edit.SetFocus();
  ::SendMessageW(Window(panel->edit), WM_KEYDOWN, VK_RETURN, 1);
  ::SendMessageW(Window(panel->edit), WM_KEYDOWN, VK_ESCAPE, 1);
  ::SendMessageW(Window(panel->edit), WM_KEYDOWN, VK_F1, 1);
  EXPECT_EQ(panel->clicks, (std::vector<std::string>{"ok", "ok", "cancel"}));
  EXPECT_EQ(panel->keys, (std::vector<uint16_t>{13, 27, 112}));
  // A disabled button is disabled on the screen too.
  panel->ok.SetEnabled(false);
  EXPECT_FALSE(::IsWindowEnabled(Window(panel->ok)));
}

// The window of an auto-sized label has the size the model gives it, the
// one the transcript reports; a new text brings a new size.
TEST_F(Controls, AutoSizedLabelsTakeTheSizeTheModelGivesThem) {
  const HWND label = Window(panel->label);
  ASSERT_NE(label, nullptr);
  RECT rc{};
  ::GetClientRect(label, &rc);
  EXPECT_NE(panel->label.Width(), 200) << "sized to its text, not to its design";
  // The window is the model's size, or the size of the text as the system's
  // face draws it where that is larger.
  auto expected = [&] {
    const ui::Size drawn = ui::win32::DrawnTextSize(panel->label);
    return std::pair{std::max(panel->label.Width(), drawn.width),
                     std::max(panel->label.Height(), drawn.height)};
  };
  EXPECT_EQ(std::pair(static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top)),
            expected());
  panel->label.SetCaption("Eine l\xE4ngere Beschriftung");
  ::GetClientRect(label, &rc);
  EXPECT_EQ(std::pair(static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top)),
            expected());
}

TEST_F(Controls, RadioItemsAreTheGroupsItems) {
  int clicked = 0;
  panel->group.OnClick = [&](ui::Control&) { ++clicked; };
  const HWND group = Window(panel->group);
  ASSERT_NE(group, nullptr);
  // The item windows are the form's children right after the group box.
  std::vector<HWND> radios;
  for (HWND h = ::GetWindow(Window(*panel), GW_CHILD); h != nullptr;
       h = ::GetWindow(h, GW_HWNDNEXT)) {
    wchar_t text[8] = {};
    ::GetWindowTextW(h, text, 8);
    const LONG style = ::GetWindowLongW(h, GWL_STYLE);
    if ((style & 0x0F) == BS_RADIOBUTTON) radios.push_back(h);
  }
  ASSERT_EQ(radios.size(), 2u);
  HWND e = TextOf(radios[0]) == L"E" ? radios[0] : radios[1];
  ::SendMessageW(e, BM_CLICK, 0, 0);
  EXPECT_EQ(panel->group.ItemIndex(), 1);
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(::SendMessageW(e, BM_GETCHECK, 0, 0), BST_CHECKED);
  panel->group.SetItemIndex(0);
  EXPECT_EQ(::SendMessageW(e, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Controls, TheGridDrawsItsRowsAndFollowsMouseWheelAndKeys) {
  const HWND grid = Window(panel->grid);
  ASSERT_NE(grid, nullptr);
  panel->drawn_rows.clear();
  ::RedrawWindow(grid, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The title row and the rows in view are drawn by the owner.
  ASSERT_FALSE(panel->drawn_rows.empty());
  EXPECT_EQ(panel->drawn_rows.front(), 0);
  // A click on the third row in view selects it.
  const ui::Rect r = panel->grid.CellRect(0, 3);
  ::SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 3, r.top + 3));
  EXPECT_EQ(panel->grid.Row(), 3);
  EXPECT_TRUE(panel->grid.Focused());
  ::SendMessageW(grid, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  EXPECT_EQ(panel->grid.Row(), 4);
  ::SendMessageW(grid, WM_KEYDOWN, VK_END, 1);
  EXPECT_EQ(panel->grid.Row(), 19);
  EXPECT_GT(panel->grid.TopRow(), 1);
  // The scroll bar shows where the grid stands.
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_POS;
  ASSERT_TRUE(::GetScrollInfo(grid, SB_VERT, &si));
  EXPECT_EQ(si.nPos, panel->grid.TopRow());
}

TEST_F(Controls, AGridShowsOnlyTheScrollBarsItAllowsAndNeeds) {
  // A list whose rows all fit, with only a vertical bar allowed (the list of
  // backup sets): neither bar takes room from the rows.
  Panel list;
  list.grid.scroll_bars = ui::ScrollBars::Vertical;
  list.grid.row_count = 3;
  list.Show();
  ui::App().ProcessMessages();
  const HWND grid = Window(list.grid);
  ASSERT_NE(grid, nullptr);
  const auto style = static_cast<DWORD>(::GetWindowLongW(grid, GWL_STYLE));
  EXPECT_EQ(style & WS_HSCROLL, 0u);
  EXPECT_EQ(style & WS_VSCROLL, 0u);
  list.Close();
}

TEST_F(Controls, ModalFormsDisableTheOthersAndTimersFireInTheirLoop) {
  Panel dialog;
  ui::Timer timer(&dialog, "timer");
  timer.SetInterval(50);
  bool owner_enabled = true;
  timer.OnTimer = [&](ui::Timer& t) {
    owner_enabled = ::IsWindowEnabled(Window(*panel)) != FALSE;
    t.SetEnabled(false);
    dialog.SetModalResult(ui::mrOk);
  };
  EXPECT_EQ(dialog.ShowModal(), ui::mrOk);
  EXPECT_FALSE(owner_enabled);
  EXPECT_TRUE(::IsWindowEnabled(Window(*panel)));
}

TEST_F(Controls, CursorAndWorkAreaAreTheSystems) {
  ui::Screen().SetCursor(ui::Cursor::HourGlass);
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  ui::Screen().SetCursor(ui::Cursor::Default);
  RECT work;
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const ui::Rect w = ui::Screen().WorkArea();
  EXPECT_EQ(w.right - w.left, work.right - work.left);
  EXPECT_EQ(w.bottom - w.top, work.bottom - work.top);
}

}  // namespace
