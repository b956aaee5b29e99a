// The Win32 backend's message loops. The policy (when the scripted user
// acts, when a key comes up, how long it waits on timers alone) is the one
// the headless backend follows, ui/automation/event_loop.h; here time is
// real and the system's queue is dispatched between the rounds. While the
// system's message box runs its own loop, a system timer keeps the model's
// timers going.
#include <algorithm>
#include <vector>

#include "platform/process.h"
#include "ui/win32/backend.h"

namespace ui::win32::internal {

const wchar_t kPumpClass[] = L"QuartolPump";

LRESULT CALLBACK PumpProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER && wparam == kPumpTimerId && g_backend != nullptr) {
    g_backend->PumpTimer();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

void Win32Backend::RunModal(Form& form) {
  if (auto* box = dynamic_cast<automation::MessageBoxForm*>(&form)) {
    RunNativeBox(*box);
    return;
  }
  // The other windows of the program wait while a modal form is up.
  std::vector<HWND> disabled;
  for (auto& [f, fp] : forms_) {
    HWND h = fp->self.hwnd;
    if (f != &form && h != nullptr && ::IsWindowVisible(h) && ::IsWindowEnabled(h)) {
      ::EnableWindow(h, FALSE);
      disabled.push_back(h);
    }
  }
  loop_->Run(&form, nullptr);
  for (HWND h : disabled)
    if (::IsWindow(h)) ::EnableWindow(h, TRUE);
}

void Win32Backend::RunMain(Form& main_form) {
  loop_->Run(nullptr, &main_form);
}

void Win32Backend::ProcessMessages() {
  loop_->DeliverKeyUp();
  DispatchQueued(nullptr, nullptr);
  FireDueTimers();
  loop_->Paint();
}

void Win32Backend::TimerChanged(Timer& /*timer*/) {
  ArmPump();
}

bool Win32Backend::DispatchQueued(Form* modal, Form* main) {
  MSG msg;
  bool any = false;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    any = true;
    if (msg.message == WM_QUIT) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    if (automation::EventLoop::Finished(modal, main)) break;
  }
  return any;
}

void Win32Backend::ReleaseKey(Form& form, uint16_t key) {
  if (IsNativeBox(form)) return;  // the box's own loop saw the key come up
  if (HWND target = KeyTarget(form)) {
    ::SendMessageW(target, WM_KEYUP, key, KeyParam(key, true));
  } else {
    form.KeyUp(key);
  }
}

uint32_t Win32Backend::WaitForTimer() {
  const uint32_t start = platform::GetTickCount();
  WaitForMessages(options_.idle_limit_ms);
  return platform::GetTickCount() - start;
}

void Win32Backend::PersonsTurn(Form* /*modal*/, Form* /*main*/) {
  ArmPump();
  WaitForMessages(INFINITE);
}

void Win32Backend::WaitForMessages(uint32_t max_ms) {
  uint32_t timeout = max_ms;
  if (const auto due = NextTimerDue()) {
    const auto ahead = static_cast<int32_t>(*due - platform::GetTickCount());
    timeout = std::min<uint32_t>(timeout, ahead > 0 ? static_cast<uint32_t>(ahead) : 0);
  }
  if (timeout == 0) return;
  ::MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void Win32Backend::ArmPump() {
  if (pump_ == nullptr) return;
  const auto due = NextTimerDue();
  if (!due) {
    ::KillTimer(pump_, kPumpTimerId);
    return;
  }
  const auto ahead = static_cast<int32_t>(*due - platform::GetTickCount());
  ::SetTimer(pump_, kPumpTimerId, ahead > 0 ? static_cast<UINT>(ahead) : 1, nullptr);
}

void Win32Backend::PumpTimer() {
  ::KillTimer(pump_, kPumpTimerId);
  FireDueTimers();
  loop_->Paint();
  ArmPump();
}

}  // namespace ui::win32::internal
