// The window procedures of the Win32 backend: what a person does to the
// windows (keys, clicks, typing, the mouse on the grid, the focus) goes into
// the model.
#include <algorithm>

#include "ui/win32/backend.h"

namespace ui::win32::internal {

bool Win32Backend::RouteKey(Peer& peer, UINT msg, WPARAM key, LPARAM lparam) {
  if (peer.owner == nullptr || peer.owner->form == nullptr) return false;
  switch (msg) {
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (Form* top = Screen().ActiveForm(); top != nullptr && !IsNativeBox(*top)) {
        top->KeyUp(static_cast<uint16_t>(key));
      }
      return false;
    case WM_SYSCHAR:
      // The character of an Alt+letter that was an access key: the system
      // would look for a menu to open and beep.
      if (!swallow_sys_char_) return false;
      swallow_sys_char_ = false;
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      break;
    default:
      return false;
  }
  Form& form = *peer.owner->form;
  if (!form.Showing()) return false;
  ShiftState shift;
  shift.shift = scripted_shift_ || ::GetKeyState(VK_SHIFT) < 0;
  // The context bit of a system key: Alt is held.
  shift.alt = msg == WM_SYSKEYDOWN && (lparam & (LPARAM{1} << 29)) != 0;
  const bool grid_has_it = dynamic_cast<StringGrid*>(form.ActiveControl()) != nullptr &&
                           (key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT ||
                            key == VK_HOME || key == VK_END);
  const bool used = form.KeyDown(static_cast<uint16_t>(key), shift);
  if (msg == WM_SYSKEYDOWN) {
    swallow_sys_char_ = used && key != VK_F4;
    return used;
  }
  return used || key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB || grid_has_it;
}

// Whether a system key the model used is kept from the system. The system
// still sees an Alt+letter go down, so that releasing Alt opens no menu; it
// does not see Alt+F4, which would close the window behind the model's
// back, nor the character of an access key.
bool Win32Backend::SkipsSystem(UINT msg, WPARAM key) {
  return msg != WM_SYSKEYDOWN || key == VK_F4;
}

// The selection of the edit field's window goes into the model.
void Win32Backend::TakeEditSelection(Peer& p) {
  if (p.kind != PeerKind::Edit || p.control == nullptr) return;
  DWORD start = 0, end = 0;
  ::SendMessageW(p.hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
  ++writing_;
  static_cast<Edit*>(p.control)->SetSel(static_cast<int>(start), static_cast<int>(end - start));
  --writing_;
}

void Win32Backend::FocusArrived(Peer& peer) {
  if (moving_focus_ > 0 || peer.control == nullptr || peer.owner == nullptr) return;
  Form* form = peer.owner->form;
  Control* c = peer.control;
  if (form == nullptr || c == form) return;
  if (form->ActiveControl() != c && c->CanFocus()) form->SetActiveControl(c);
}

LRESULT Win32Backend::FormMessage(Peer& self, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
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
        // A radio button that gets the focus announces itself as clicked;
        // the focus alone chooses nothing.
        if (child->hwnd == focusing_item_) return 0;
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
    case WM_SYSCOMMAND:
      // The close command of Alt+F4, the system menu or the close box; a
      // form without border icons refuses it.
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        form.SystemClose();
        return 0;
      }
      // Alt released: there is no menu to open on a form without border
      // icons.
      if ((wparam & 0xFFF0) == SC_KEYMENU && !form.border_icons.system_menu) return 0;
      break;
    case WM_CLOSE:
      form.SystemClose();
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      RouteKey(self, msg, wparam, lparam);
      return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      if (RouteKey(self, msg, wparam, lparam) && SkipsSystem(msg, wparam)) return 0;
      break;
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

LRESULT Win32Backend::ControlMessage(Peer& peer, HWND hwnd, UINT msg, WPARAM wparam,
                                     LPARAM lparam) {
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
      if (RouteKey(peer, msg, wparam, lparam)) return 0;
      break;
    case WM_SYSKEYDOWN:
    case WM_SYSCHAR:
      if (RouteKey(peer, msg, wparam, lparam) && SkipsSystem(msg, wparam)) return 0;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      RouteKey(peer, msg, wparam, lparam);
      break;
    case WM_CHAR:
      // Enter, Escape and Tab belong to the form; the field does not get them.
      if (wparam == L'\r' || wparam == 27 || wparam == L'\t') return 0;
      break;
    case WM_SETFOCUS: {
      HWND outer = focusing_item_;
      if (peer.kind == PeerKind::RadioItem) focusing_item_ = hwnd;
      const LRESULT r = ::CallWindowProcW(peer.base_proc, hwnd, msg, wparam, lparam);
      focusing_item_ = outer;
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
  const LRESULT r = ::CallWindowProcW(peer.base_proc, hwnd, msg, wparam, lparam);
  // The caret and the selection move with keys, typing and the mouse.
  if (peer.kind == PeerKind::Edit && (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR ||
                                      msg == WM_LBUTTONUP || msg == WM_LBUTTONDOWN)) {
    TakeEditSelection(peer);
  }
  return r;
}

LRESULT Win32Backend::GridInput(Peer& peer, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto& grid = static_cast<StringGrid&>(*peer.control);
  const int y = static_cast<short>(HIWORD(lparam));
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_WANTARROWS;
    case WM_KEYDOWN:
    case WM_KEYUP:
      // The grid's keys all go to the model; the system has nothing to add.
      RouteKey(peer, msg, wparam, lparam);
      return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      if (RouteKey(peer, msg, wparam, lparam) && SkipsSystem(msg, wparam)) return 0;
      break;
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

LRESULT CALLBACK Win32Backend::SubclassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Peer* p = PeerOf(hwnd);
  if (p == nullptr || p->base_proc == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  if (p->control == nullptr || g_backend == nullptr) {
    return ::CallWindowProcW(p->base_proc, hwnd, msg, wparam, lparam);
  }
  return g_backend->ControlMessage(*p, hwnd, msg, wparam, lparam);
}

// ---- What the window classes of paint.cpp call ----------------------------------

Peer* PeerOf(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return reinterpret_cast<Peer*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

bool RouteKey(Peer& peer, UINT msg, WPARAM key, LPARAM lparam) {
  return g_backend != nullptr && g_backend->RouteKey(peer, msg, key, lparam);
}

void FocusArrived(Peer& peer) {
  if (g_backend != nullptr) g_backend->FocusArrived(peer);
}

HCURSOR CurrentCursor() {
  return g_backend != nullptr ? g_backend->CursorHandle() : nullptr;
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

}  // namespace ui::win32::internal
