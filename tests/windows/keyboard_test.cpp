// The program's windows used with the keyboard: the key messages a keyboard
// sends are posted to the window that has the focus, and the program's own
// message loop takes them (translating them into characters) as it takes a
// person's keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/frage.h"
#include "runtime/global.h"
#include "setup/setupunit.h"
#include "setup/setupzeiglws.h"
#include "tests/windows/window_test.h"

namespace {

using window_test::TextOf;
using window_test::Window;

LPARAM KeyData(UINT vk, bool alt, bool up) {
  LPARAM lp = 1 | static_cast<LPARAM>(::MapVirtualKeyW(vk, 0) & 0xFF) << 16;
  if (alt) lp |= LPARAM{1} << 29;
  if (up) lp |= LPARAM{3} << 30;
  return lp;
}

// A key pressed and released, as the keyboard sends it to the focused
// window; with Alt held, Alt goes down first and the key is a system key.
void PostKey(HWND focus, UINT vk, bool alt = false) {
  if (alt) {
    ::PostMessageW(focus, WM_SYSKEYDOWN, VK_MENU, KeyData(VK_MENU, true, false));
    ::PostMessageW(focus, WM_SYSKEYDOWN, vk, KeyData(vk, true, false));
    ::PostMessageW(focus, WM_SYSKEYUP, vk, KeyData(vk, true, true));
    ::PostMessageW(focus, WM_KEYUP, VK_MENU, KeyData(VK_MENU, false, true));
    return;
  }
  ::PostMessageW(focus, WM_KEYDOWN, vk, KeyData(vk, false, false));
  ::PostMessageW(focus, WM_KEYUP, vk, KeyData(vk, false, true));
}

class Keyboard : public window_test::ProgramWindows {};

// The drive field has the focus with the proposed letter selected; one
// letter typed replaces it.
TEST_F(Keyboard, OneLetterTypedIntoTheDriveFieldReplacesTheProposal) {
  setup::Tsetupfrm form;
  form.Show();
  ui::App().ProcessMessages();
  const HWND edit = Window(form.Edit1);
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(::GetFocus(), edit);
  const std::wstring proposed = TextOf(edit);
  ASSERT_EQ(proposed.size(), 1u);
  DWORD start = 9, end = 9;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 1u);
  EXPECT_TRUE(::GetWindowLongW(edit, GWL_STYLE) & ES_NOHIDESEL) << "the selection stays visible";

  const UINT letter = proposed == L"D" ? 'E' : 'D';
  PostKey(::GetFocus(), letter);
  ui::App().ProcessMessages();
  const std::string want(1, static_cast<char>(letter));
  EXPECT_EQ(form.Edit1.Text(), want);
  EXPECT_EQ(TextOf(edit), std::wstring(1, static_cast<wchar_t>(letter)));
  EXPECT_EQ(form.Edit1.SelStart(), 1) << "the caret behind the letter";

  // Tab away and back (Shift+Tab): the field selects its text again.
  PostKey(::GetFocus(), VK_TAB);
  ui::App().ProcessMessages();
  EXPECT_NE(::GetFocus(), edit);
  // Shift held: the keyboard state says so while the keys are taken.
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  keys[VK_SHIFT] = 0x80;
  ::SetKeyboardState(keys);
  ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_SHIFT, KeyData(VK_SHIFT, false, false));
  PostKey(::GetFocus(), VK_TAB);
  ::PostMessageW(::GetFocus(), WM_KEYUP, VK_SHIFT, KeyData(VK_SHIFT, false, true));
  ui::App().ProcessMessages();
  keys[VK_SHIFT] = 0;
  ::SetKeyboardState(keys);
  EXPECT_EQ(::GetFocus(), edit);
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 1u);
  form.Close();
  ui::App().ProcessMessages();
}

// The chooser: Alt+F4 and the system's close command leave it open; the
// arrow keys move the choice; Alt+C presses "S&chließen" after the pick.
// Each key is posted when the one before has been taken, to the window that
// has the focus then.
TEST_F(Keyboard, TheChooserTakesArrowsAndAltCButNotAltF4) {
  runtime::G.InstallDriveCount = 3;
  for (int i = 0; i < 3; ++i)
    runtime::G.InstallDrives[i] = std::string(1, static_cast<char>('D' + i));
  setup::Tsetupzeiglwsfrm chooser(nullptr);
  std::vector<int> picks;
  std::vector<std::wstring> focused;  // the focused radio button at each pick
  bool focus_on_chooser = false;
  const auto activate = chooser.OnActivate;
  chooser.OnActivate = [&](ui::Control& sender) {
    activate(sender);
    const HWND focus = ::GetFocus();
    focus_on_chooser = ::IsChild(Window(chooser), focus) != FALSE;
    PostKey(focus, VK_F4, true);
    ::PostMessageW(Window(chooser), WM_SYSCOMMAND, SC_CLOSE, 0);
    ::PostMessageW(Window(chooser), WM_CLOSE, 0, 0);
    // Taken only while the chooser is still open.
    PostKey(focus, VK_DOWN);
  };
  const auto click = chooser.RadioGroup1.OnClick;
  chooser.RadioGroup1.OnClick = [&](ui::Control& sender) {
    click(sender);
    picks.push_back(chooser.RadioGroup1.ItemIndex());
    focused.push_back(TextOf(::GetFocus()));
    if (picks.size() == 1) PostKey(::GetFocus(), VK_DOWN);
    if (picks.size() == 2) PostKey(::GetFocus(), VK_UP);
    if (picks.size() == 3) PostKey(::GetFocus(), 'C', true);
  };
  EXPECT_EQ(chooser.ShowModal(), ui::mrClose);
  EXPECT_TRUE(focus_on_chooser);
  EXPECT_EQ(picks, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(focused, (std::vector<std::wstring>{L"E", L"F", L"E"}))
      << "the focus moves with the choice";
  EXPECT_EQ(runtime::G.ChosenInstallDrive, 2);
  ui::App().ProcessMessages();
}

// A question has no edit field: the plain letter of "&Nein" answers it.
TEST_F(Keyboard, APlainLetterPressesTheButtonOfADialogWithoutAField) {
  runtime::Tfragefrm question;
  const auto activate = question.OnActivate;
  question.OnActivate = [&](ui::Control& sender) {
    if (activate) activate(sender);
    PostKey(::GetFocus(), 'N');
  };
  EXPECT_EQ(question.ShowModal(), ui::mrNo);
  ui::App().ProcessMessages();
}

}  // namespace
