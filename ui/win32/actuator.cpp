// The scripted user acting through the real windows: WM_CHAR into edit
// fields, BM_CLICK on buttons and radio buttons, WM_KEYDOWN/WM_KEYUP (with
// Alt: WM_SYSKEYDOWN) to the focused window, mouse messages to the grid. The model's focus is moved
// first (as the headless user does), so the focus events in the transcript
// do not depend on how the system hands the focus around.
#include <string>

#include "platform/process.h"
#include "ui/win32/backend.h"

namespace ui::win32::internal {

void Win32Backend::Type(Form& /*form*/, Edit& edit, const std::string& cp1252) {
  // A field without the focus gets it as by Tab (its whole text selected);
  // the typed characters replace the selection, as the field's window
  // takes them.
  if (!edit.Focused()) edit.SetFocus();
  Peer* p = PeerOfControl(edit);
  if (p == nullptr) {
    edit.TypeText(cp1252);
    return;
  }
  // One change for the whole text, as the headless user makes it: the
  // field's notifications wait until the typing is done.
  ++typing_;
  ShowSelection(*p);
  const std::wstring wide = WideText(cp1252);
  if (wide.empty()) {
    ::SendMessageW(p->hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
  }
  for (wchar_t ch : wide) ::SendMessageW(p->hwnd, WM_CHAR, ch, 1);
  --typing_;
  TakeEditText(*p);
}

void Win32Backend::Click(Form& form, Control& control) {
  if (&form == native_box_) {
    ClickNativeBox();
    return;
  }
  control.SetFocus();
  auto* button = dynamic_cast<Button*>(&control);
  if (button == nullptr) return;
  Peer* p = PeerOfControl(control);
  if (p == nullptr) {
    button->Click();
    return;
  }
  ::SendMessageW(p->hwnd, BM_CLICK, 0, 0);
}

void Win32Backend::Press(Form& form, uint16_t key, ShiftState shift) {
  if (&form == native_box_) {
    PressNativeBox(key);
    return;
  }
  loop_->KeyPressed(key);
  if (HWND target = KeyTarget(form)) {
    // A key held with Alt is a system key; Shift is read from the keyboard
    // state, which a sent message does not change.
    scripted_shift_ = shift.shift;
    if (shift.alt) {
      ::SendMessageW(target, WM_SYSKEYDOWN, key, KeyParam(key, false) | LPARAM{1} << 29);
    } else {
      ::SendMessageW(target, WM_KEYDOWN, key, KeyParam(key, false));
    }
    scripted_shift_ = false;
  } else {
    form.KeyDown(key, shift);
  }
  loop_->DeliverKeyUp();
}

void Win32Backend::Pick(Form& /*form*/, RadioGroup& group, int index) {
  group.SetFocus();
  FormPeer* fp = PeerOfForm(group.OwnerForm());
  if (fp != nullptr) {
    auto it = fp->items.find(&group);
    if (it != fp->items.end() && index >= 0 && static_cast<size_t>(index) < it->second.size()) {
      ::SendMessageW(it->second[static_cast<size_t>(index)]->hwnd, BM_CLICK, 0, 0);
      return;
    }
  }
  group.SetItemIndex(index);
}

void Win32Backend::GridAction(Form& /*form*/, StringGrid& grid, automation::Step::Op op, int row) {
  Peer* p = PeerOfControl(grid);
  using Op = automation::Step::Op;
  if (op == Op::WheelDown || op == Op::WheelUp) {
    if (p == nullptr) {
      op == Op::WheelDown ? grid.WheelDown() : grid.WheelUp();
      return;
    }
    POINT pt{2, 2};
    ::ClientToScreen(p->hwnd, &pt);
    const short delta = op == Op::WheelDown ? -WHEEL_DELTA : WHEEL_DELTA;
    ::SendMessageW(p->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)),
                   MAKELPARAM(pt.x, pt.y));
    return;
  }
  grid.SetFocus();
  if (p == nullptr) {
    if (row >= 0) grid.SetRow(row);
    if (op == Op::DoubleClick) grid.DblClick();
    return;
  }
  if (row >= 0) {
    const Rect r = grid.CellRect(0, row);
    if (r.Height() > 0) {
      // A click on the row (a double click selects it as well).
      const LPARAM at = MAKELPARAM(r.left + 2 - p->hscroll, r.top + 2);
      if (op == Op::DoubleClick) {
        ::SendMessageW(p->hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        ::SendMessageW(p->hwnd, WM_LBUTTONUP, 0, at);
        return;
      }
      ::SendMessageW(p->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
      ::SendMessageW(p->hwnd, WM_LBUTTONUP, 0, at);
      return;
    }
    ::SendMessageW(p->hwnd, kGridSelectRow, static_cast<WPARAM>(row), 0);
  }
  if (op == Op::DoubleClick) ::SendMessageW(p->hwnd, kGridDoubleClick, 0, 0);
}

void Win32Backend::Wait(uint32_t ms, Form* modal, Form* main) {
  const uint32_t target = platform::GetTickCount() + ms;
  for (;;) {
    loop_->DeliverKeyUp();
    FireDueTimers();
    if (automation::EventLoop::Finished(modal, main)) return;
    loop_->Paint();
    DispatchQueued(modal, main);
    if (automation::EventLoop::Finished(modal, main)) return;
    const auto left = static_cast<int32_t>(target - platform::GetTickCount());
    if (left <= 0) return;
    WaitForMessages(static_cast<uint32_t>(left));
  }
}

HWND Win32Backend::KeyTarget(Form& form) {
  FormPeer* fp = PeerOfForm(&form);
  if (fp == nullptr || !fp->created) return nullptr;
  if (Control* c = form.ActiveControl()) {
    if (HWND h = FocusWindowOf(*fp, *c)) return h;
  }
  return fp->self.hwnd;
}

}  // namespace ui::win32::internal
