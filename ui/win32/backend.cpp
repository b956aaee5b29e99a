// The Win32 backend: windows for the forms of the model, the message loops,
// and the scripted user acting through the real windows.
//
// Windows. A form gets its window and those of its controls when it is first
// shown, and loses them when it is destroyed. The window's client area has
// the form's designed size exactly (the frame is measured with
// AdjustWindowRectEx and checked against GetClientRect). The model stays the
// one truth: what a person does to a window is handed to the model (a click
// on a button runs its Click, typing in an edit field sets its text), and
// every change the model reports is shown by the windows.
//
// Loops. A modal form's loop and the main loop dispatch the window messages,
// fire the model's timers when they are due, and report newly shown forms to
// the transcript, in the same order of events as the headless loops. While
// the system's message box runs its own loop, a timer keeps the model's
// timers and the scripted user going.
//
// The scripted user acts when the queue is empty, as a person would, through
// the windows: WM_CHAR into edit fields, BM_CLICK on buttons and radio
// buttons, WM_KEYDOWN/WM_KEYUP to the focused window, mouse messages to the
// grid. The model's focus is moved first (as the headless user does), so the
// focus events in the transcript do not depend on how the system hands the
// focus around.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>

#include "base/cp1252.h"
#include "platform/platform.h"
#include "platform/win32/win32_backend.h"
#include "ui/headless/automation.h"
#include "ui/win32/internal.h"

namespace ui::win32 {

namespace internal {
LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
}  // namespace internal

namespace {

using namespace internal;

// Private messages of the grid for the scripted user: select a row that is
// out of view (wparam = row), double-click the selected row.
constexpr UINT kGridSelectRow = WM_APP + 1;
constexpr UINT kGridDoubleClick = WM_APP + 2;

constexpr UINT_PTR kPumpTimerId = 1;
constexpr UINT kScriptTick = 15;  // ms between looks of the scripted user at a message box

const wchar_t kPumpClass[] = L"QuartolPump";

LRESULT CALLBACK PumpProc(HWND, UINT, WPARAM, LPARAM);
void CALLBACK ScriptTimerProc(HWND, UINT, UINT_PTR, DWORD);

// The lParam of a key message as the keyboard sends it.
LPARAM KeyParam(WPARAM key, bool up) {
  const UINT scan = ::MapVirtualKeyW(static_cast<UINT>(key), 0 /* MAPVK_VK_TO_VSC */);
  LPARAM lp = 1 | static_cast<LPARAM>(scan & 0xFF) << 16;
  if (up) lp |= static_cast<LPARAM>(3) << 30;
  return lp;
}

DWORD StyleOf(const Form& f) {
  DWORD style = WS_CLIPCHILDREN;
  switch (f.border_style) {
    case BorderStyle::None:
      return style | WS_POPUP;
    case BorderStyle::Single:
      style |= WS_OVERLAPPED | WS_CAPTION;
      break;
    case BorderStyle::Sizeable:
      style |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME;
      break;
    case BorderStyle::Dialog:
      style |= WS_POPUP | WS_CAPTION;
      break;
  }
  if (f.border_icons.system_menu) {
    style |= WS_SYSMENU;
    if (f.border_style != BorderStyle::Dialog) {
      if (f.border_icons.minimize) style |= WS_MINIMIZEBOX;
      if (f.border_icons.maximize) style |= WS_MAXIMIZEBOX;
    }
  }
  return style;
}

DWORD ExStyleOf(const Form& f) {
  return f.border_style == BorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0;
}

bool IsGraphic(PeerKind k) {
  return k == PeerKind::Label || k == PeerKind::Static || k == PeerKind::Image ||
         k == PeerKind::Progress;
}

class Win32Backend;
Win32Backend* g_backend = nullptr;

class Win32Backend final : public Backend, public platform::Observer, public headless::Actuator {
 public:
  explicit Win32Backend(Options options) : options_(std::move(options)) {
    instance_ = ::GetModuleHandleW(nullptr);
    RegisterClasses(instance_);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PumpProc;
    wc.hInstance = instance_;
    wc.lpszClassName = kPumpClass;
    ::RegisterClassExW(&wc);
    pump_ = ::CreateWindowExW(0, kPumpClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_,
                              nullptr);
    if (options_.script || options_.transcript != nullptr) {
      transcript_ =
          std::make_unique<headless::Transcript>(options_.transcript, platform::GetTickCount());
    }
    if (options_.script) {
      user_ = std::make_unique<headless::ScriptedUser>(*options_.script, *transcript_, *this);
    }
  }

  ~Win32Backend() override {
    if (pump_ != nullptr) ::DestroyWindow(pump_);
  }

  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  // ---- Backend ----
  void FormCreated(Form& form) override {
    auto fp = std::make_unique<FormPeer>();
    fp->form = &form;
    fp->self.kind = PeerKind::Form;
    fp->self.control = &form;
    fp->self.owner = fp.get();
    forms_.emplace(&form, std::move(fp));
  }

  void FormDestroyed(Form& form) override {
    if (transcript_) transcript_->FormDestroyed(form);
    auto it = forms_.find(&form);
    if (it == forms_.end()) return;
    std::unique_ptr<FormPeer> fp = std::move(it->second);
    forms_.erase(it);
    // The controls are gone already; the windows must not reach them.
    fp->self.control = nullptr;
    for (auto& p : fp->controls) p->control = nullptr;
    if (fp->self.hwnd != nullptr) ::DestroyWindow(fp->self.hwnd);
  }

  void FormShown(Form& form) override {
    if (transcript_) transcript_->FormShown(form);
    if (IsNativeBox(form)) return;
    FormPeer* fp = PeerOfForm(&form);
    if (fp == nullptr) return;
    if (!fp->created) CreateWindows(*fp);
    ApplyFormBounds(*fp);
    const int show = form.GetWindowState() == WindowState::Maximized   ? SW_SHOWMAXIMIZED
                     : form.GetWindowState() == WindowState::Minimized ? SW_SHOWMINIMIZED
                                                                       : SW_SHOW;
    ::ShowWindow(fp->self.hwnd, show);
    ::SetForegroundWindow(fp->self.hwnd);
  }

  void FormHidden(Form& form) override {
    if (transcript_) transcript_->FormHidden(form);
    if (IsNativeBox(form)) return;
    if (FormPeer* fp = PeerOfForm(&form); fp != nullptr && fp->self.hwnd != nullptr) {
      ::ShowWindow(fp->self.hwnd, SW_HIDE);
    }
  }

  void RunModal(Form& form) override {
    if (auto* box = dynamic_cast<headless::MessageBoxForm*>(&form)) {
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
    Loop(&form, nullptr);
    for (HWND h : disabled)
      if (::IsWindow(h)) ::EnableWindow(h, TRUE);
  }

  void RunMain(Form& main_form) override { Loop(nullptr, &main_form); }

  void ProcessMessages() override {
    DeliverKeyUp();
    Pump(nullptr, nullptr);
    FireDueTimers();
    Paint();
  }

  void Changed(Control& control, const char* property) override {
    if (transcript_) transcript_->Changed(control, property);
    Show(control, property);
  }

  void FocusChanged(Form& form, Control* control) override {
    if (transcript_) transcript_->FocusChanged(form, control);
    FormPeer* fp = PeerOfForm(&form);
    if (fp == nullptr || !fp->created) return;
    if (Screen().ActiveForm() == &form) FocusModelControl(*fp);
    // The frame of the button that Enter presses follows the focus.
    for (auto& p : fp->controls)
      if (p->kind == PeerKind::Button) ::InvalidateRect(p->hwnd, nullptr, FALSE);
  }

  void CursorChanged(Cursor cursor) override {
    if (transcript_) transcript_->CursorChanged(cursor);
    switch (cursor) {
      case Cursor::Default:
        cursor_ = nullptr;
        break;
      case Cursor::Arrow:
        cursor_ = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        break;
      case Cursor::HourGlass:
        cursor_ = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
        break;
    }
    ::SetCursor(cursor_ != nullptr ? cursor_
                                   : ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
  }

  void MessageBox(std::string_view caption, std::string_view text) override {
    // The model of the box lets scripts and the transcript see it as on
    // Linux; the system's own box is what the person sees (RunModal).
    headless::MessageBoxForm box(caption, text);
    box.ShowModal();
  }

  void GridInvalidated(StringGrid& grid) override {
    if (transcript_) transcript_->GridInvalidated(grid);
    if (Peer* p = PeerOfControl(grid)) {
      UpdateGridScrollBars(*p);
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
    }
  }

  Rect WorkArea() override {
    RECT rc{0, 0, ScreenWidth(), ScreenHeight()};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    return Rect{rc.left, rc.top, rc.right, rc.bottom};
  }
  int ScreenWidth() override { return ::GetSystemMetrics(SM_CXSCREEN); }
  int ScreenHeight() override { return ::GetSystemMetrics(SM_CYSCREEN); }

  void TimerChanged(Timer& /*timer*/) override { ArmPump(); }

  void FrameSize(const Form& form, int& extra_width, int& extra_height) override {
    RECT rc{0, 0, 100, 100};
    ::AdjustWindowRectEx(&rc, StyleOf(form), FALSE, ExStyleOf(form));
    extra_width = (rc.right - rc.left) - 100;
    extra_height = (rc.bottom - rc.top) - 100;
  }

  // ---- platform::Observer ----
  void OnBeep(uint32_t freq, uint32_t ms) override {
    if (transcript_) transcript_->Tone(freq, ms);
  }
  void OnPortOut(uint16_t port, uint8_t value) override {
    if (transcript_) transcript_->Port(port, value);
  }
  void OnExit(uint32_t code) override {
    if (user_) user_->CheckExit(code, false);
    if (transcript_) transcript_->Exit(code);
  }

  // ---- Actuator: the scripted user acts through the windows ----
  void Type(Form& /*form*/, Edit& edit, const std::string& cp1252) override {
    edit.SetFocus();
    Peer* p = PeerOfControl(edit);
    if (p == nullptr) {
      edit.TypeText(cp1252);
      return;
    }
    // One change for the whole text, as the headless user makes it: the
    // field's notifications wait until the typing is done.
    ++typing_;
    ::SendMessageW(p->hwnd, EM_SETSEL, 0, -1);
    const std::wstring wide = W(cp1252);
    if (wide.empty()) {
      ::SendMessageW(p->hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
    }
    for (wchar_t ch : wide) ::SendMessageW(p->hwnd, WM_CHAR, ch, 1);
    --typing_;
    TakeEditText(*p);
  }

  void Click(Form& form, Control& control) override {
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

  void Press(Form& form, uint16_t key) override {
    if (&form == native_box_) {
      PressNativeBox(key);
      return;
    }
    key_up_ = key;
    key_up_pending_ = true;
    if (HWND target = KeyTarget(form)) {
      ::SendMessageW(target, WM_KEYDOWN, key, KeyParam(key, false));
    } else {
      form.KeyDown(key);
    }
    DeliverKeyUp();
  }

  void Pick(Form& /*form*/, RadioGroup& group, int index) override {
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

  void GridAction(Form& /*form*/, StringGrid& grid, headless::Step::Op op, int row) override {
    Peer* p = PeerOfControl(grid);
    using Op = headless::Step::Op;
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

  void Wait(uint32_t ms, Form* modal, Form* main) override {
    const uint32_t target = platform::GetTickCount() + ms;
    for (;;) {
      DeliverKeyUp();
      FireDueTimers();
      if (Finished(modal, main)) return;
      Paint();
      Pump(modal, main);
      if (Finished(modal, main)) return;
      const auto left = static_cast<int32_t>(target - platform::GetTickCount());
      if (left <= 0) return;
      WaitForMessages(static_cast<uint32_t>(left));
    }
  }

  // ---- What the window procedures call ----
  bool RouteKey(Peer& peer, UINT msg, WPARAM key) {
    if (peer.owner == nullptr || peer.owner->form == nullptr) return false;
    if (msg == WM_KEYUP) {
      if (Form* top = Screen().ActiveForm(); top != nullptr && !IsNativeBox(*top)) {
        top->KeyUp(static_cast<uint16_t>(key));
      }
      return false;
    }
    Form& form = *peer.owner->form;
    if (!form.Showing()) return false;
    const bool grid_has_it = dynamic_cast<StringGrid*>(form.ActiveControl()) != nullptr &&
                             (key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT ||
                              key == VK_HOME || key == VK_END);
    form.KeyDown(static_cast<uint16_t>(key));
    return key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB || grid_has_it;
  }

  void FocusArrived(Peer& peer) {
    if (moving_focus_ > 0 || peer.control == nullptr || peer.owner == nullptr) return;
    Form* form = peer.owner->form;
    Control* c = peer.control;
    if (form == nullptr || c == form) return;
    if (form->ActiveControl() != c && c->CanFocus()) form->SetActiveControl(c);
  }

  HCURSOR Cursor() const { return cursor_; }

  LRESULT FormMessage(Peer& self, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    FormPeer& fp = *self.owner;
    Form& form = *fp.form;
    switch (msg) {
      case WM_ERASEBKGND: {
        RECT rc;
        ::GetClientRect(hwnd, &rc);
        ::FillRect(reinterpret_cast<HDC>(wparam), &rc, BrushFor(form.GetColor()));
        return 1;
      }
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN: {
        // Group boxes and radio buttons on the form's colour.
        HDC dc = reinterpret_cast<HDC>(wparam);
        ::SetBkColor(dc, Ref(form.GetColor()));
        ::SetTextColor(dc, Ref(form.GetFont().color));
        return reinterpret_cast<LRESULT>(BrushFor(form.GetColor()));
      }
      case WM_COMMAND: {
        Peer* child = PeerOf(reinterpret_cast<HWND>(lparam));
        if (child == nullptr || child->control == nullptr) break;
        const UINT code = HIWORD(wparam);
        if (child->kind == PeerKind::Button && code == BN_CLICKED) {
          static_cast<Button*>(child->control)->Click();
          return 0;
        }
        if (child->kind == PeerKind::RadioItem && code == BN_CLICKED) {
          auto* group = static_cast<RadioGroup*>(child->control);
          group->SetFocus();
          group->SetItemIndex(child->item);
          return 0;
        }
        if (child->kind == PeerKind::Edit && code == EN_CHANGE) {
          if (typing_ == 0 && writing_ == 0) TakeEditText(*child);
          return 0;
        }
        break;
      }
      case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        Peer* child = PeerOf(item->hwndItem);
        if (child == nullptr || child->control == nullptr || child->kind != PeerKind::Button) break;
        const auto& button = static_cast<const Button&>(*child->control);
        DrawButton(*item, button, form.EnterButton() == &button);
        return TRUE;
      }
      case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE) {
          FocusModelControl(fp);
          return 0;
        }
        break;
      case WM_SETFOCUS:
        FocusModelControl(fp);
        return 0;
      case WM_CLOSE:
        form.Close();
        return 0;
      case WM_KEYDOWN:
      case WM_KEYUP:
        RouteKey(self, msg, wparam);
        return 0;
      case WM_SETCURSOR:
        if (cursor_ != nullptr) {
          ::SetCursor(cursor_);
          return TRUE;
        }
        break;
      case WM_GETMINMAXINFO: {
        // Forms may be designed larger than the screen.
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMaxTrackSize.x = std::max<LONG>(info->ptMaxTrackSize.x, 8192);
        info->ptMaxTrackSize.y = std::max<LONG>(info->ptMaxTrackSize.y, 8192);
        return 0;
      }
      default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  LRESULT ControlMessage(Peer& peer, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
      case WM_ERASEBKGND:
        // A group box paints only its frame and caption; its inside is the
        // form's.
        if (peer.kind == PeerKind::Group) {
          RECT rc;
          ::GetClientRect(hwnd, &rc);
          ::FillRect(reinterpret_cast<HDC>(wparam), &rc, BrushFor(BackgroundOf(peer)));
          return 1;
        }
        break;
      case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
      case WM_KEYDOWN:
        if (RouteKey(peer, msg, wparam)) return 0;
        break;
      case WM_KEYUP:
        RouteKey(peer, msg, wparam);
        break;
      case WM_CHAR:
        // Enter, Escape and Tab belong to the form; the field does not get them.
        if (wparam == L'\r' || wparam == 27 || wparam == L'\t') return 0;
        break;
      case WM_SETFOCUS: {
        const LRESULT r = ::CallWindowProcW(peer.base_proc, hwnd, msg, wparam, lparam);
        FocusArrived(peer);
        return r;
      }
      case WM_SETCURSOR:
        if (cursor_ != nullptr) {
          ::SetCursor(cursor_);
          return TRUE;
        }
        break;
      default:
        break;
    }
    return ::CallWindowProcW(peer.base_proc, hwnd, msg, wparam, lparam);
  }

  LRESULT GridInput(Peer& peer, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto& grid = static_cast<StringGrid&>(*peer.control);
    const int x = static_cast<short>(LOWORD(lparam)) + peer.hscroll;
    const int y = static_cast<short>(HIWORD(lparam));
    (void)x;
    switch (msg) {
      case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS;
      case WM_KEYDOWN:
        if (RouteKey(peer, msg, wparam)) return 0;
        return 0;
      case WM_KEYUP:
        RouteKey(peer, msg, wparam);
        return 0;
      case WM_SETFOCUS:
        FocusArrived(peer);
        ::InvalidateRect(peer.hwnd, nullptr, FALSE);
        return 0;
      case WM_KILLFOCUS:
        ::InvalidateRect(peer.hwnd, nullptr, FALSE);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        grid.SetFocus();
        if (::GetFocus() != peer.hwnd) {
          ++moving_focus_;
          ::SetFocus(peer.hwnd);
          --moving_focus_;
        }
        const int row = GridRowAt(grid, y);
        if (row >= grid.fixed_rows) grid.SetRow(row);
        if (msg == WM_LBUTTONDBLCLK && row >= grid.fixed_rows) grid.DblClick();
        return 0;
      }
      case kGridSelectRow:
        grid.SetRow(static_cast<int>(wparam));
        return 0;
      case kGridDoubleClick:
        grid.DblClick();
        return 0;
      case WM_MOUSEWHEEL: {
        const auto delta = static_cast<short>(HIWORD(wparam));
        if (delta < 0) {
          grid.WheelDown();
        } else if (delta > 0) {
          grid.WheelUp();
        }
        return 0;
      }
      case WM_VSCROLL: {
        int top = grid.TopRow();
        const int page = std::max(1, grid.VisibleRowCount());
        switch (LOWORD(wparam)) {
          case SB_LINEUP:
            --top;
            break;
          case SB_LINEDOWN:
            ++top;
            break;
          case SB_PAGEUP:
            top -= page;
            break;
          case SB_PAGEDOWN:
            top += page;
            break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION:
            top = static_cast<int>(HIWORD(wparam));
            break;
          case SB_TOP:
            top = grid.fixed_rows;
            break;
          case SB_BOTTOM:
            top = grid.row_count;
            break;
          default:
            return 0;
        }
        grid.SetTopRow(top);
        return 0;
      }
      case WM_HSCROLL: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        ::GetScrollInfo(peer.hwnd, SB_HORZ, &si);
        int pos = peer.hscroll;
        switch (LOWORD(wparam)) {
          case SB_LINELEFT:
            pos -= 16;
            break;
          case SB_LINERIGHT:
            pos += 16;
            break;
          case SB_PAGELEFT:
            pos -= static_cast<int>(si.nPage);
            break;
          case SB_PAGERIGHT:
            pos += static_cast<int>(si.nPage);
            break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION:
            pos = si.nTrackPos;
            break;
          default:
            return 0;
        }
        const int max_pos = std::max(0, si.nMax - static_cast<int>(si.nPage) + 1);
        peer.hscroll = std::clamp(pos, 0, max_pos);
        UpdateGridScrollBars(peer);
        ::InvalidateRect(peer.hwnd, nullptr, FALSE);
        return 0;
      }
      case WM_SIZE:
        UpdateGridScrollBars(peer);
        return 0;
      default:
        break;
    }
    return ::DefWindowProcW(peer.hwnd, msg, wparam, lparam);
  }

  void PumpTimer() {
    ::KillTimer(pump_, kPumpTimerId);
    FireDueTimers();
    Paint();
    ArmPump();
  }

  // The scripted user's look at the system's message box, from inside its
  // own loop.
  void ScriptTick() {
    if (in_tick_ || native_box_ == nullptr || user_ == nullptr) return;
    in_tick_ = true;
    DeliverKeyUp();
    FireDueTimers();
    Paint();
    HWND box = FindNativeBox();
    if (box != nullptr && ::IsWindowVisible(box) && native_box_->ModalResult() == mrNone &&
        !acted_on_box_) {
      native_hwnd_ = box;
      std::string why;
      Form* top = Screen().ActiveForm();
      if (user_->Next(top, native_box_, nullptr, why)) {
        waited_ = 0;
      } else if (!NextTimerDue() || waited_ >= options_.idle_limit_ms) {
        user_->Fail(why);
      } else {
        waited_ += kScriptTick;
      }
    }
    in_tick_ = false;
  }

  uintptr_t WindowOfControl(const Control& control) {
    const Form* form = control.OwnerForm();
    if (form == nullptr) form = dynamic_cast<const Form*>(&control);
    FormPeer* fp = PeerOfForm(form);
    if (fp == nullptr || !fp->created) return 0;
    if (&control == form) return reinterpret_cast<uintptr_t>(fp->self.hwnd);
    auto it = fp->by_control.find(&control);
    return it == fp->by_control.end() ? 0 : reinterpret_cast<uintptr_t>(it->second->hwnd);
  }

 private:
  // ---- Loops ----
  static bool Finished(Form* modal, Form* main) {
    if (modal != nullptr) return modal->ModalResult() != mrNone;
    if (main == nullptr) return false;
    return App().Terminated() || App().MainForm() != main || !main->Showing();
  }

  void Paint() {
    if (transcript_) transcript_->Paint();
  }

  void Loop(Form* modal, Form* main) {
    for (;;) {
      DeliverKeyUp();
      FireDueTimers();
      if (Finished(modal, main)) return;
      Paint();
      if (Finished(modal, main)) return;
      if (Pump(modal, main)) continue;
      if (Finished(modal, main)) return;
      if (user_) {
        Act(modal, main);
      } else {
        ArmPump();
        WaitForMessages(INFINITE);
      }
    }
  }

  // Dispatches what the queue holds; true when there was something.
  bool Pump(Form* modal, Form* main) {
    MSG msg;
    bool any = false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      if (msg.message == WM_QUIT) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
      if (Finished(modal, main)) break;
    }
    return any;
  }

  // Waits until a message arrives, the next timer is due, or max_ms passed.
  void WaitForMessages(uint32_t max_ms) {
    uint32_t timeout = max_ms;
    if (const auto due = NextTimerDue()) {
      const auto ahead = static_cast<int32_t>(*due - platform::GetTickCount());
      timeout = std::min<uint32_t>(timeout, ahead > 0 ? static_cast<uint32_t>(ahead) : 0);
    }
    if (timeout == 0) return;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

  // The next step of the script, or the next timer; when neither can move
  // the run on, the run fails.
  void Act(Form* modal, Form* main) {
    Form* top = Screen().ActiveForm();
    std::string why;
    if (user_->Next(top, modal, main, why)) {
      waited_ = 0;
      return;
    }
    const auto due = NextTimerDue();
    if (!due || waited_ >= options_.idle_limit_ms) user_->Fail(why);
    const uint32_t start = platform::GetTickCount();
    WaitForMessages(options_.idle_limit_ms);
    waited_ += platform::GetTickCount() - start;
  }

  // The model's timers also fire while another loop runs (the system's
  // message box): a system timer wakes the program when the next is due.
  void ArmPump() {
    if (pump_ == nullptr) return;
    const auto due = NextTimerDue();
    if (!due) {
      ::KillTimer(pump_, kPumpTimerId);
      return;
    }
    const auto ahead = static_cast<int32_t>(*due - platform::GetTickCount());
    ::SetTimer(pump_, kPumpTimerId, ahead > 0 ? static_cast<UINT>(ahead) : 1, nullptr);
  }

  void DeliverKeyUp() {
    if (!key_up_pending_) return;
    key_up_pending_ = false;
    Form* f = Screen().ActiveForm();
    if (f == nullptr || IsNativeBox(*f)) return;
    if (HWND target = KeyTarget(*f)) {
      ::SendMessageW(target, WM_KEYUP, key_up_, KeyParam(key_up_, true));
    } else {
      f->KeyUp(key_up_);
    }
  }

  // The window that keys reach on a form: its focused control's, else its own.
  HWND KeyTarget(Form& form) {
    FormPeer* fp = PeerOfForm(&form);
    if (fp == nullptr || !fp->created) return nullptr;
    if (Control* c = form.ActiveControl()) {
      if (HWND h = FocusWindowOf(*fp, *c)) return h;
    }
    return fp->self.hwnd;
  }

  // ---- The system's message box ----
  static bool IsNativeBox(const Form& form) {
    return dynamic_cast<const headless::MessageBoxForm*>(&form) != nullptr;
  }

  void RunNativeBox(headless::MessageBoxForm& box) {
    // Its owner: the topmost form of ours that has a window.
    HWND owner = nullptr;
    uint64_t best = 0;
    for (auto& [f, fp] : forms_) {
      if (f != &box && f->Showing() && fp->self.hwnd != nullptr && f->ShowSerial() > best) {
        best = f->ShowSerial();
        owner = fp->self.hwnd;
      }
    }
    headless::MessageBoxForm* outer_box = native_box_;
    HWND outer_hwnd = native_hwnd_;
    const bool outer_acted = acted_on_box_;
    native_box_ = &box;
    native_hwnd_ = nullptr;
    acted_on_box_ = false;
    UINT_PTR tick = 0;
    if (user_) tick = ::SetTimer(nullptr, 0, kScriptTick, ScriptTimerProc);
    ArmPump();
    const std::wstring text = W(box.text.Text());
    const std::wstring caption = W(box.Caption());
    ::MessageBoxW(owner, text.c_str(), caption.c_str(),
                  MB_OK | MB_SETFOREGROUND | (owner == nullptr ? MB_TASKMODAL : 0));
    if (tick != 0) ::KillTimer(nullptr, tick);
    native_box_ = outer_box;
    native_hwnd_ = outer_hwnd;
    acted_on_box_ = outer_acted;
    // Whichever way it was closed, the box has only its OK button.
    box.SetModalResult(mrOk);
  }

  static BOOL CALLBACK FindBoxProc(HWND hwnd, LPARAM lparam) {
    wchar_t name[16] = {};
    ::GetClassNameW(hwnd, name, 16);
    if (std::wstring_view(name) == L"#32770" && ::IsWindowVisible(hwnd)) {
      *reinterpret_cast<HWND*>(lparam) = hwnd;
      return FALSE;
    }
    return TRUE;
  }

  static HWND FindNativeBox() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindBoxProc, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  static BOOL CALLBACK FindButtonProc(HWND hwnd, LPARAM lparam) {
    wchar_t name[16] = {};
    ::GetClassNameW(hwnd, name, 16);
    if (_wcsicmp(name, L"Button") == 0 && ::IsWindowVisible(hwnd)) {
      *reinterpret_cast<HWND*>(lparam) = hwnd;
      return FALSE;
    }
    return TRUE;
  }

  void ClickNativeBox() {
    if (native_hwnd_ == nullptr) return;
    HWND button = nullptr;
    ::EnumChildWindows(native_hwnd_, FindButtonProc, reinterpret_cast<LPARAM>(&button));
    if (button == nullptr) return;
    acted_on_box_ = true;
    ::SendMessageW(button, BM_CLICK, 0, 0);
  }

  void PressNativeBox(uint16_t key) {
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

  // ---- Windows of the forms ----
  FormPeer* PeerOfForm(const Form* form) {
    if (form == nullptr) return nullptr;
    auto it = forms_.find(form);
    return it == forms_.end() ? nullptr : it->second.get();
  }

  Peer* PeerOfControl(const Control& control) {
    FormPeer* fp = PeerOfForm(control.OwnerForm());
    if (fp == nullptr || !fp->created) return nullptr;
    auto it = fp->by_control.find(&control);
    return it == fp->by_control.end() ? nullptr : it->second;
  }

  // The window that takes the focus for a control (a radio group: its
  // chosen button, else its first).
  HWND FocusWindowOf(FormPeer& fp, const Control& c) {
    if (auto it = fp.items.find(&c); it != fp.items.end()) {
      const auto* group = static_cast<const RadioGroup*>(&c);
      const int index = group->ItemIndex();
      if (index >= 0 && static_cast<size_t>(index) < it->second.size()) {
        return it->second[static_cast<size_t>(index)]->hwnd;
      }
      if (!it->second.empty()) return it->second.front()->hwnd;
    }
    auto it = fp.by_control.find(&c);
    return it == fp.by_control.end() ? nullptr : it->second->hwnd;
  }

  void FocusModelControl(FormPeer& fp) {
    Control* c = fp.form->ActiveControl();
    if (c == nullptr || !c->CanFocus()) return;
    HWND h = FocusWindowOf(fp, *c);
    if (h == nullptr || !::IsWindowVisible(h) || !::IsWindowEnabled(h)) return;
    if (::GetFocus() == h) return;
    ++moving_focus_;
    ::SetFocus(h);
    --moving_focus_;
  }

  void ApplyFormBounds(FormPeer& fp) {
    Form& f = *fp.form;
    HWND h = fp.self.hwnd;
    if (h == nullptr || ::IsZoomed(h) || ::IsIconic(h)) return;
    ::SetWindowPos(h, nullptr, f.Left(), f.Top(), f.Width(), f.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // The client area must have the designed size, whatever the frame.
    RECT rc;
    ::GetClientRect(h, &rc);
    const int dw = f.ClientWidth() - (rc.right - rc.left);
    const int dh = f.ClientHeight() - (rc.bottom - rc.top);
    if (dw != 0 || dh != 0) {
      ::SetWindowPos(h, nullptr, 0, 0, f.Width() + dw, f.Height() + dh,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    }
  }

  HWND NewWindow(const wchar_t* cls, std::string_view text, DWORD style, DWORD ex, const Control& c,
                 HWND parent) {
    const std::wstring t = W(text);
    style |= WS_CHILD | WS_CLIPSIBLINGS;
    if (c.Visible()) style |= WS_VISIBLE;
    if (!c.Enabled()) style |= WS_DISABLED;
    return ::CreateWindowExW(ex, cls, t.c_str(), style, c.Left(), c.Top(), c.Width(), c.Height(),
                             parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(++next_id_)),
                             instance_, nullptr);
  }

  Peer& AddPeer(FormPeer& fp, PeerKind kind, Control* c, HWND hwnd, bool subclass) {
    auto p = std::make_unique<Peer>();
    p->kind = kind;
    p->control = c;
    p->owner = &fp;
    p->hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p.get()));
    if (subclass) {
      p->base_proc = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
    }
    fp.controls.push_back(std::move(p));
    return *fp.controls.back();
  }

  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    Peer* p = PeerOf(hwnd);
    if (p == nullptr || p->base_proc == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    if (p->control == nullptr || g_backend == nullptr) {
      return ::CallWindowProcW(p->base_proc, hwnd, msg, wparam, lparam);
    }
    return g_backend->ControlMessage(*p, hwnd, msg, wparam, lparam);
  }

  void CreateWindows(FormPeer& fp) {
    Form& f = *fp.form;
    HWND owner = nullptr;
    if (FormPeer* ofp = PeerOfForm(f.Owner()); ofp != nullptr && ofp->self.hwnd != nullptr) {
      owner = ofp->self.hwnd;
    } else if (f.IsModal()) {
      uint64_t best = 0;
      for (auto& [other, ofp2] : forms_) {
        if (other != &f && other->Showing() && ofp2->self.hwnd != nullptr &&
            other->ShowSerial() > best) {
          best = other->ShowSerial();
          owner = ofp2->self.hwnd;
        }
      }
    }
    const std::wstring caption = W(f.Caption());
    HWND h = ::CreateWindowExW(ExStyleOf(f), kFormClass, caption.c_str(), StyleOf(f), f.Left(),
                               f.Top(), f.Width(), f.Height(), owner, nullptr, instance_, nullptr);
    fp.self.hwnd = h;
    ::SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&fp.self));
    fp.created = true;
    for (Control* c : f.Controls()) CreateControl(fp, *c);
    // Stacking, bottom to top: pictures, texts, the windowed controls; each
    // group in the order declared. A text that overlaps a picture stays
    // readable.
    const auto raise = [&](auto&& in_group) {
      for (auto& p : fp.controls)
        if (in_group(p->kind))
          ::SetWindowPos(p->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    };
    raise([](PeerKind k) { return k == PeerKind::Image; });
    raise([](PeerKind k) { return IsGraphic(k) && k != PeerKind::Image; });
    raise([](PeerKind k) { return !IsGraphic(k); });
  }

  void CreateControl(FormPeer& fp, Control& c) {
    HWND parent = fp.self.hwnd;
    HWND h = nullptr;
    if (auto* e = dynamic_cast<Edit*>(&c)) {
      DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
      if (e->upper_case) style |= ES_UPPERCASE;
      if (!e->hide_selection) style |= ES_NOHIDESEL;
      ++writing_;
      h = NewWindow(L"EDIT", c.Text(), style, WS_EX_CLIENTEDGE, c, parent);
      Peer& p = AddPeer(fp, PeerKind::Edit, &c, h, true);
      fp.by_control[&c] = &p;
      ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), FALSE);
      if (e->max_length > 0) ::SendMessageW(h, EM_LIMITTEXT, static_cast<WPARAM>(e->max_length), 0);
      --writing_;
      return;
    }
    if (dynamic_cast<Button*>(&c) != nullptr) {
      h = NewWindow(L"BUTTON", c.Text(), WS_TABSTOP | BS_OWNERDRAW, 0, c, parent);
      Peer& p = AddPeer(fp, PeerKind::Button, &c, h, true);
      fp.by_control[&c] = &p;
      ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), FALSE);
      return;
    }
    if (auto* g = dynamic_cast<RadioGroup*>(&c)) {
      h = NewWindow(L"BUTTON", c.Text(), BS_GROUPBOX, 0, c, parent);
      Peer& p = AddPeer(fp, PeerKind::Group, &c, h, true);
      fp.by_control[&c] = &p;
      ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), FALSE);
      BuildRadioItems(fp, *g);
      return;
    }
    const wchar_t* cls = kLabelClass;
    PeerKind kind = PeerKind::Label;
    DWORD ex = 0;
    DWORD style = 0;
    if (dynamic_cast<StaticText*>(&c) != nullptr) {
      kind = PeerKind::Static;
    } else if (dynamic_cast<Image*>(&c) != nullptr) {
      cls = kImageClass;
      kind = PeerKind::Image;
    } else if (dynamic_cast<ProgressBar*>(&c) != nullptr) {
      cls = kProgressClass;
      kind = PeerKind::Progress;
    } else if (dynamic_cast<StringGrid*>(&c) != nullptr) {
      cls = kGridClass;
      kind = PeerKind::Grid;
      ex = WS_EX_CLIENTEDGE;
      style = WS_TABSTOP | WS_VSCROLL | WS_HSCROLL;
    }
    h = NewWindow(cls, "", style, ex, c, parent);
    Peer& p = AddPeer(fp, kind, &c, h, false);
    fp.by_control[&c] = &p;
    if (kind == PeerKind::Label || kind == PeerKind::Static) FitLabel(p);
    if (kind == PeerKind::Grid) UpdateGridScrollBars(p);
  }

  // The radio buttons of a group, laid out evenly below its caption.
  void BuildRadioItems(FormPeer& fp, RadioGroup& g) {
    auto& items = fp.items[&g];
    for (Peer* p : items) {
      p->control = nullptr;
      ::DestroyWindow(p->hwnd);
    }
    items.clear();
    const int n = static_cast<int>(g.Items().size());
    for (int i = 0; i < n; ++i) {
      const std::wstring text = W(g.Items()[static_cast<size_t>(i)]);
      DWORD style = WS_CHILD | WS_CLIPSIBLINGS | BS_RADIOBUTTON | (i == 0 ? WS_GROUP : 0);
      if (g.Visible()) style |= WS_VISIBLE;
      if (!g.Enabled()) style |= WS_DISABLED;
      HWND h = ::CreateWindowExW(0, L"BUTTON", text.c_str(), style, 0, 0, 10, 10, fp.self.hwnd,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(++next_id_)),
                                 instance_, nullptr);
      Peer& p = AddPeer(fp, PeerKind::RadioItem, &g, h, true);
      p.item = i;
      ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(g.GetFont())), FALSE);
      ::SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      items.push_back(&p);
    }
    // Destroyed items leave their peers in fp.controls with no control; they
    // are freed with the form.
    LayoutRadioItems(fp, g);
  }

  void LayoutRadioItems(FormPeer& fp, const RadioGroup& g) {
    auto it = fp.items.find(&g);
    if (it == fp.items.end() || it->second.empty()) return;
    const int n = static_cast<int>(it->second.size());
    const int pitch = std::max(16, (g.Height() - 20) / n);
    for (int i = 0; i < n; ++i) {
      Peer* p = it->second[static_cast<size_t>(i)];
      ::SetWindowPos(p->hwnd, nullptr, g.Left() + 10, g.Top() + 16 + i * pitch, g.Width() - 18,
                     std::min(pitch, 20), SWP_NOZORDER | SWP_NOACTIVATE);
      ::SendMessageW(p->hwnd, BM_SETCHECK, i == g.ItemIndex() ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }

  // A label that sizes itself to its text keeps its place and takes the size
  // the text needs (a word-wrapping one keeps its width).
  void FitLabel(Peer& p) {
    const Control& c = *p.control;
    const auto* l = dynamic_cast<const Label*>(&c);
    const auto* s = dynamic_cast<const StaticText*>(&c);
    const bool auto_size = (l != nullptr && l->auto_size) || (s != nullptr && s->auto_size);
    int w = c.Width(), h = c.Height();
    if (auto_size) {
      const SIZE size = MeasureLabel(p.hwnd, c);
      if (l != nullptr && l->word_wrap && w > 0) {
        HDC dc = ::GetDC(p.hwnd);
        HGDIOBJ old = ::SelectObject(dc, FontFor(c.GetFont()));
        const std::wstring text = W(c.Text());
        RECT rc{0, 0, w, 0};
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
                    DT_WORDBREAK | DT_CALCRECT | DT_EXPANDTABS);
        ::SelectObject(dc, old);
        ::ReleaseDC(p.hwnd, dc);
        h = rc.bottom - rc.top;
      } else {
        w = size.cx;
        h = size.cy;
      }
    }
    ::SetWindowPos(p.hwnd, nullptr, c.Left(), c.Top(), w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(p.hwnd, nullptr, FALSE);
  }

  // The edit field's text goes into the model.
  void TakeEditText(Peer& p) {
    const int n = ::GetWindowTextLengthW(p.hwnd);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(p.hwnd, buf.data(), n + 1);
    buf.resize(static_cast<size_t>(std::max(0, got)));
    const std::string text = platform::win32::FromWide(buf);
    ++writing_;
    p.control->SetText(text);
    --writing_;
  }

  // A change of the model shown by the windows.
  void Show(Control& control, std::string_view prop) {
    FormPeer* fp = PeerOfForm(control.OwnerForm());
    if (fp == nullptr || !fp->created) return;
    if (&control == fp->form) {
      ShowForm(*fp, prop);
      return;
    }
    Peer* p = PeerOfControl(control);
    if (p == nullptr) return;
    std::vector<Peer*> items;
    if (auto it = fp->items.find(&control); it != fp->items.end()) items = it->second;
    if (prop == "visible") {
      const int cmd = control.Visible() ? SW_SHOWNA : SW_HIDE;
      ::ShowWindow(p->hwnd, cmd);
      for (Peer* i : items) ::ShowWindow(i->hwnd, cmd);
      if (control.Visible() && (p->kind == PeerKind::Label || p->kind == PeerKind::Static)) {
        FitLabel(*p);
      }
    } else if (prop == "enabled") {
      ::EnableWindow(p->hwnd, control.Enabled() ? TRUE : FALSE);
      for (Peer* i : items) ::EnableWindow(i->hwnd, control.Enabled() ? TRUE : FALSE);
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
      // The default button's frame moves when the focused button goes.
      for (auto& other : fp->controls)
        if (other->kind == PeerKind::Button) ::InvalidateRect(other->hwnd, nullptr, FALSE);
    } else if (prop == "bounds") {
      if (p->kind == PeerKind::Label || p->kind == PeerKind::Static) {
        FitLabel(*p);
      } else {
        ::SetWindowPos(p->hwnd, nullptr, control.Left(), control.Top(), control.Width(),
                       control.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (auto* g = dynamic_cast<RadioGroup*>(&control)) LayoutRadioItems(*fp, *g);
      if (p->kind == PeerKind::Grid) UpdateGridScrollBars(*p);
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
    } else if (prop == "text") {
      if (p->kind == PeerKind::Edit) {
        if (writing_ == 0) {
          ++writing_;
          const std::wstring t = W(control.Text());
          ::SetWindowTextW(p->hwnd, t.c_str());
          --writing_;
        }
      } else if (p->kind == PeerKind::Label || p->kind == PeerKind::Static) {
        FitLabel(*p);
      } else {
        const std::wstring t = W(control.Text());
        ::SetWindowTextW(p->hwnd, t.c_str());
        ::InvalidateRect(p->hwnd, nullptr, FALSE);
      }
    } else if (prop == "font") {
      ::SendMessageW(p->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control.GetFont())),
                     TRUE);
      for (Peer* i : items) {
        ::SendMessageW(i->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control.GetFont())),
                       TRUE);
      }
      if (p->kind == PeerKind::Label || p->kind == PeerKind::Static) FitLabel(*p);
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
    } else if (prop == "items") {
      BuildRadioItems(*fp, static_cast<RadioGroup&>(control));
    } else if (prop == "index") {
      LayoutRadioItems(*fp, static_cast<RadioGroup&>(control));
    } else if (prop == "picture") {
      p->composed_valid = false;
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
    } else if (prop == "row" || prop == "top_row" || prop == "colwidths" || prop == "cells") {
      UpdateGridScrollBars(*p);
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
    } else {
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
    }
  }

  void ShowForm(FormPeer& fp, std::string_view prop) {
    Form& f = *fp.form;
    HWND h = fp.self.hwnd;
    if (prop == "text") {
      const std::wstring t = W(f.Caption());
      ::SetWindowTextW(h, t.c_str());
    } else if (prop == "bounds" || prop == "client") {
      ApplyFormBounds(fp);
    } else if (prop == "state") {
      if (!::IsWindowVisible(h)) return;
      const int cmd = f.GetWindowState() == WindowState::Maximized   ? SW_MAXIMIZE
                      : f.GetWindowState() == WindowState::Minimized ? SW_MINIMIZE
                                                                     : SW_RESTORE;
      ::ShowWindow(h, cmd);
    } else if (prop == "color") {
      for (auto& p : fp.controls) p->composed_valid = false;
      ::InvalidateRect(h, nullptr, TRUE);
      ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
  }

  Options options_;
  HINSTANCE instance_ = nullptr;
  HWND pump_ = nullptr;
  std::unique_ptr<headless::Transcript> transcript_;
  std::unique_ptr<headless::ScriptedUser> user_;
  std::map<const Form*, std::unique_ptr<FormPeer>> forms_;
  HCURSOR cursor_ = nullptr;
  bool key_up_pending_ = false;
  uint16_t key_up_ = 0;
  int typing_ = 0;        // the scripted user is typing into an edit field
  int writing_ = 0;       // the backend itself is writing a field's text
  int moving_focus_ = 0;  // the backend itself is moving the focus
  intptr_t next_id_ = 100;
  uint32_t waited_ = 0;  // real ms spent waiting on timers for the current step
  headless::MessageBoxForm* native_box_ = nullptr;
  HWND native_hwnd_ = nullptr;
  bool acted_on_box_ = false;
  bool in_tick_ = false;
};

LRESULT CALLBACK PumpProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER && wparam == kPumpTimerId && g_backend != nullptr) {
    g_backend->PumpTimer();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

void CALLBACK ScriptTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (g_backend != nullptr) g_backend->ScriptTick();
}

}  // namespace

namespace internal {

Peer* PeerOf(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return reinterpret_cast<Peer*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

bool RouteKey(Peer& peer, UINT msg, WPARAM key) {
  return g_backend != nullptr && g_backend->RouteKey(peer, msg, key);
}

void FocusArrived(Peer& peer) {
  if (g_backend != nullptr) g_backend->FocusArrived(peer);
}

HCURSOR CurrentCursor() {
  return g_backend != nullptr ? g_backend->Cursor() : nullptr;
}

LRESULT GridMessage(Peer& peer, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (g_backend == nullptr) return ::DefWindowProcW(peer.hwnd, msg, wparam, lparam);
  return g_backend->GridInput(peer, msg, wparam, lparam);
}

Color BackgroundOf(const Peer& peer) {
  if (peer.owner != nullptr && peer.owner->form != nullptr && peer.owner->self.control != nullptr)
    return peer.owner->form->GetColor();
  return clBtnFace;
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Peer* p = PeerOf(hwnd);
  if (p == nullptr || p->control == nullptr || g_backend == nullptr) {
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  return g_backend->FormMessage(*p, hwnd, msg, wparam, lparam);
}

}  // namespace internal

void Install(Options options) {
  auto backend = std::make_unique<Win32Backend>(std::move(options));
  g_backend = backend.get();
  platform::AddObserver(backend.get());
  ui::SetBackend(std::move(backend));
}

uintptr_t WindowOf(const Control& control) {
  return g_backend != nullptr ? g_backend->WindowOfControl(control) : 0;
}

}  // namespace ui::win32
