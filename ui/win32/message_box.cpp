// The system's message box in place of the model's: the model of the box
// (automation::MessageBoxForm) lets scripts and the transcript see it as on
// Linux, while the person sees the system's own. The scripted user answers
// it from a thread timer inside the box's loop, through its button or keys.
#include <string>

#include "ui/win32/backend.h"

namespace ui::win32::internal {

namespace {

constexpr UINT kScriptTick = 15;  // ms between looks of the scripted user at a message box

void CALLBACK ScriptTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (g_backend != nullptr) g_backend->ScriptTick();
}

}  // namespace

void Win32Backend::MessageBox(std::string_view caption, std::string_view text) {
  // The model of the box lets scripts and the transcript see it as on
  // Linux; the system's own box is what the person sees (RunModal).
  automation::MessageBoxForm box(caption, text);
  box.ShowModal();
}

bool Win32Backend::IsNativeBox(const Form& form) {
  return dynamic_cast<const automation::MessageBoxForm*>(&form) != nullptr;
}

void Win32Backend::RunNativeBox(automation::MessageBoxForm& box) {
  // Its owner: the topmost form of ours that has a window.
  HWND owner = nullptr;
  uint64_t best = 0;
  for (auto& [f, fp] : forms_) {
    if (f != &box && f->Showing() && fp->self.hwnd != nullptr && f->ShowSerial() > best) {
      best = f->ShowSerial();
      owner = fp->self.hwnd;
    }
  }
  automation::MessageBoxForm* outer_box = native_box_;
  HWND outer_hwnd = native_hwnd_;
  const bool outer_acted = acted_on_box_;
  native_box_ = &box;
  native_hwnd_ = nullptr;
  acted_on_box_ = false;
  UINT_PTR tick = 0;
  if (user_) tick = ::SetTimer(nullptr, 0, kScriptTick, ScriptTimerProc);
  ArmPump();
  const std::wstring text = WideText(box.text.Text());
  const std::wstring caption = WideText(box.Caption());
  ::MessageBoxW(owner, text.c_str(), caption.c_str(),
                MB_OK | MB_SETFOREGROUND | (owner == nullptr ? MB_TASKMODAL : 0));
  if (tick != 0) ::KillTimer(nullptr, tick);
  native_box_ = outer_box;
  native_hwnd_ = outer_hwnd;
  acted_on_box_ = outer_acted;
  // Whichever way it was closed, the box has only its OK button.
  box.SetModalResult(mrOk);
}

BOOL CALLBACK Win32Backend::FindBoxProc(HWND hwnd, LPARAM lparam) {
  wchar_t name[16] = {};
  ::GetClassNameW(hwnd, name, 16);
  if (std::wstring_view(name) == L"#32770" && ::IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(lparam) = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND Win32Backend::FindNativeBox() {
  HWND found = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindBoxProc, reinterpret_cast<LPARAM>(&found));
  return found;
}

BOOL CALLBACK Win32Backend::FindButtonProc(HWND hwnd, LPARAM lparam) {
  wchar_t name[16] = {};
  ::GetClassNameW(hwnd, name, 16);
  if (_wcsicmp(name, L"Button") == 0 && ::IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(lparam) = hwnd;
    return FALSE;
  }
  return TRUE;
}

void Win32Backend::ClickNativeBox() {
  if (native_hwnd_ == nullptr) return;
  HWND button = nullptr;
  ::EnumChildWindows(native_hwnd_, FindButtonProc, reinterpret_cast<LPARAM>(&button));
  if (button == nullptr) return;
  acted_on_box_ = true;
  ::SendMessageW(button, BM_CLICK, 0, 0);
}

void Win32Backend::PressNativeBox(uint16_t key) {
  if (native_hwnd_ == nullptr) return;
  // Enter and Escape close it (through its own loop); other keys do nothing
  // to a box with one button.
  if (key != VK_RETURN && key != VK_ESCAPE && key != VK_SPACE) return;
  HWND target = ::GetFocus();
  if (target == nullptr || (target != native_hwnd_ && !::IsChild(native_hwnd_, target))) {
    target = native_hwnd_;
  }
  acted_on_box_ = true;
  ::PostMessageW(target, WM_KEYDOWN, key, KeyParam(key, false));
  ::PostMessageW(target, WM_KEYUP, key, KeyParam(key, true));
}

void Win32Backend::ScriptTick() {
  if (in_tick_ || native_box_ == nullptr || user_ == nullptr) return;
  in_tick_ = true;
  loop_->DeliverKeyUp();
  FireDueTimers();
  loop_->Paint();
  HWND box = FindNativeBox();
  if (box != nullptr && ::IsWindowVisible(box) && native_box_->ModalResult() == mrNone &&
      !acted_on_box_) {
    native_hwnd_ = box;
    if (!loop_->ScriptTurn(native_box_, nullptr)) loop_->Waited(kScriptTick);
  }
  in_tick_ = false;
}

}  // namespace ui::win32::internal
