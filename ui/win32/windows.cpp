// The Win32 backend's windows: created for a form when it is first shown,
// destroyed with it, and kept in step with every change of the model.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/win32_backend.h"
#include "ui/win32/backend.h"

namespace ui::win32::internal {

namespace {

bool IsGraphic(PeerKind k) {
  return k == PeerKind::Label || k == PeerKind::Static || k == PeerKind::Image ||
         k == PeerKind::Progress;
}

}  // namespace

// Registers a peer for the form but creates no window; FormShown builds the windows on the first
// show. The self peer's owner points back at the FormPeer, so the form's own window, whose user
// data is &self, can reach the whole FormPeer. Held by unique_ptr, the FormPeer keeps its address
// whatever the map does, so the Peer pointers stored in the windows stay valid.
void Win32Backend::FormCreated(Form& form) {
  auto fp = std::make_unique<FormPeer>();
  fp->form = &form;
  fp->self.kind = PeerKind::Form;
  fp->self.control = &form;
  fp->self.owner = fp.get();
  forms_.emplace(&form, std::move(fp));
}

// The transcript hears of every destroyed form, even one that never got a window. The entry leaves
// the map first, so nothing reached through PeerOfForm during destruction finds it. The FormPeer
// itself lives until the end of this function, past DestroyWindow, so the windows destroyed with
// the form still find their peers through their user data.
void Win32Backend::FormDestroyed(Form& form) {
  if (transcript_) transcript_->FormDestroyed(form);
  auto it = forms_.find(&form);
  if (it == forms_.end()) return;
  std::unique_ptr<FormPeer> fp = std::move(it->second);
  forms_.erase(it);
  // The controls are gone already; the windows must not reach them.
  fp->self.control = nullptr;
  // With control null, SubclassProc hands a control's messages to its base procedure and FormProc
  // gives the form's to DefWindowProcW, so neither touches the model.
  for (auto& p : fp->controls) p->control = nullptr;
  if (fp->self.hwnd != nullptr) ::DestroyWindow(fp->self.hwnd);
}

// Native boxes get no window of this backend. Later shows reuse the windows built by the first
// one. The model's bounds are applied before the window appears.
void Win32Backend::FormShown(Form& form) {
  if (transcript_) transcript_->FormShown(form);
  if (IsNativeBox(form)) return;
  FormPeer* fp = PeerOfForm(&form);
  if (fp == nullptr) return;
  if (!fp->created) CreateWindows(*fp);
  ApplyFormBounds(*fp);
  // The model's window state picks the show command: maximized, minimized, or a plain show.
  const int show = form.GetWindowState() == WindowState::Maximized   ? SW_SHOWMAXIMIZED
                   : form.GetWindowState() == WindowState::Minimized ? SW_SHOWMINIMIZED
                                                                     : SW_SHOW;
  ::ShowWindow(fp->self.hwnd, show);
  ::SetForegroundWindow(fp->self.hwnd);
}

// Only hides; the window is kept for the next show.
void Win32Backend::FormHidden(Form& form) {
  if (transcript_) transcript_->FormHidden(form);
  if (IsNativeBox(form)) return;
  if (FormPeer* fp = PeerOfForm(&form); fp != nullptr && fp->self.hwnd != nullptr) {
    ::ShowWindow(fp->self.hwnd, SW_HIDE);
  }
}

// Every model change goes to the transcript first, then to the windows.
void Win32Backend::Changed(Control& control, Property property) {
  if (transcript_) transcript_->Changed(control, property);
  Show(control, property);
}

void Win32Backend::FocusChanged(Form& form, Control* control) {
  if (transcript_) transcript_->FocusChanged(form, control);
  FormPeer* fp = PeerOfForm(&form);
  if (fp == nullptr || !fp->created) return;
  // The system focus moves only for the active form, so a change on a background form does not
  // pull the focus there.
  if (Screen().ActiveForm() == &form) FocusModelControl(*fp);
  // The frame of the button that Enter presses follows the focus.
  for (auto& p : fp->controls)
    if (p->kind == PeerKind::Button) ::InvalidateRect(p->hwnd, nullptr, FALSE);
}

void Win32Backend::GridInvalidated(StringGrid& grid) {
  if (transcript_) transcript_->GridInvalidated(grid);
  if (Peer* p = PeerOfControl(grid)) {
    UpdateGridScrollBars(*p);
    ::InvalidateRect(p->hwnd, nullptr, FALSE);
  }
}

// Null for a null form and for one that FormCreated never registered.
FormPeer* Win32Backend::PeerOfForm(const Form* form) {
  if (form == nullptr) return nullptr;
  auto it = forms_.find(form);
  return it == forms_.end() ? nullptr : it->second.get();
}

// Null until the form's windows exist. by_control holds one peer per control; for a radio group
// that is its group box, not its buttons.
Peer* Win32Backend::PeerOfControl(const Control& control) {
  FormPeer* fp = PeerOfForm(control.OwnerForm());
  if (fp == nullptr || !fp->created) return nullptr;
  auto it = fp->by_control.find(&control);
  return it == fp->by_control.end() ? nullptr : it->second;
}

// The window that takes the focus for a control (a radio group: its
// chosen button, else its first).
HWND Win32Backend::FocusWindowOf(FormPeer& fp, const Control& c) {
  // Only radio groups have entries in fp.items, so the cast holds. With ItemIndex 2 of three
  // buttons the third button's window is returned; with -1 the first.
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

// moving_focus_ is raised around SetFocus, so FocusArrived ignores the WM_SETFOCUS that follows
// and does not write the focus back into the model. Nothing happens for a hidden or disabled
// window, or one that already has the focus.
void Win32Backend::FocusModelControl(FormPeer& fp) {
  Control* c = fp.form->ActiveControl();
  if (c == nullptr || !c->CanFocus()) return;
  HWND h = FocusWindowOf(fp, *c);
  if (h == nullptr || !::IsWindowVisible(h) || !::IsWindowEnabled(h)) return;
  if (::GetFocus() == h) return;
  ++moving_focus_;
  ::SetFocus(h);
  --moving_focus_;
}

// A maximized or minimized window keeps the place the system gave it. The outer size is set first,
// then grown by the client shortfall: Width 416 with a measured client width of 398 against a
// designed 400 gives dw 2 and a window 418 wide.
void Win32Backend::ApplyFormBounds(FormPeer& fp) {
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

// Every control window is a clipping child whose visibility and enabled state follow the model at
// creation. ++next_id_ gives each one a distinct child id.
HWND Win32Backend::NewWindow(const wchar_t* cls, std::string_view text, DWORD style, DWORD ex,
                             const Control& c, HWND parent) {
  const std::wstring t = WideText(text);
  style |= WS_CHILD | WS_CLIPSIBLINGS;
  if (c.Visible()) style |= WS_VISIBLE;
  if (!c.Enabled()) style |= WS_DISABLED;
  return ::CreateWindowExW(ex, cls, t.c_str(), style, c.Left(), c.Top(), c.Width(), c.Height(),
                           parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(++next_id_)),
                           instance_, nullptr);
}

// The peer pointer goes into GWLP_USERDATA, where PeerOf reads it. It is stored before
// subclassing, so the first message that reaches SubclassProc finds it. The replaced procedure is
// kept in base_proc for SubclassProc and ControlMessage to call. fp.controls owns the peer.
Peer& Win32Backend::AddPeer(FormPeer& fp, PeerKind kind, Control* c, HWND hwnd, bool subclass) {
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

// Owner window: the model's owner if that form has a window. Failing that, for a modal form, the
// showing form with the highest ShowSerial. With other forms showing at serials 3 and 7, the one
// at 7 owns the new window.
void Win32Backend::CreateWindows(FormPeer& fp) {
  Form& f = *fp.form;
  HWND owner = nullptr;
  if (FormPeer* ofp = PeerOfForm(f.Owner()); ofp != nullptr && ofp->self.hwnd != nullptr) {
    owner = ofp->self.hwnd;
  } else if (f.IsModal()) {
    // best starts at 0, so a form whose ShowSerial is 0 is never chosen as owner.
    uint64_t best = 0;
    for (auto& [other, ofp2] : forms_) {
      if (other != &f && other->Showing() && ofp2->self.hwnd != nullptr &&
          other->ShowSerial() > best) {
        best = other->ShowSerial();
        owner = ofp2->self.hwnd;
      }
    }
  }
  const std::wstring caption = WideText(f.Caption());
  HWND h = ::CreateWindowExW(ExStyleOf(f), kFormClass, caption.c_str(), StyleOf(f), f.Left(),
                             f.Top(), f.Width(), f.Height(), owner, nullptr, instance_, nullptr);
  // Stored before the controls are built, because CreateControl uses it as their parent.
  fp.self.hwnd = h;
  // The program's own icon (resource 1) in the title bar of a window that
  // shows one (with a system menu). The others get none: an icon there
  // would not be seen, and handing one to the display costs each window
  // time before it is shown. Test programs without the resource keep the
  // system's icon.
  if ((StyleOf(f) & WS_SYSMENU) != 0) {
    // LR_SHARED leaves the loaded icon to the system. When resource 1 cannot be loaded, no
    // WM_SETICON is sent.
    const auto icon = [&](WPARAM which, int metric_x, int metric_y) {
      HANDLE image =
          ::LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(metric_x),
                       ::GetSystemMetrics(metric_y), LR_DEFAULTCOLOR | LR_SHARED);
      if (image != nullptr) ::SendMessageW(h, WM_SETICON, which, reinterpret_cast<LPARAM>(image));
    };
    icon(ICON_BIG, SM_CXICON, SM_CYICON);
    icon(ICON_SMALL, SM_CXSMICON, SM_CYSMICON);
  }
  ::SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&fp.self));
  // The peer is attached only after CreateWindowExW, so the messages sent during creation reach
  // FormProc without one and get default handling. Show and PeerOfControl ignore the form until
  // created is set.
  fp.created = true;
  for (Control* c : f.Controls()) CreateControl(fp, *c);
  // Stacking, bottom to top: pictures, texts, the windowed controls; each
  // group in the order declared. A text that overlaps a picture stays
  // readable.
  const auto raise = [&](auto&& in_group) {
    // Each call with HWND_TOP puts the window above all others, so later ones end higher. The
    // three passes leave images lowest, then the other graphics, then the windowed controls.
    for (auto& p : fp.controls)
      if (in_group(p->kind))
        ::SetWindowPos(p->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  };
  raise([](PeerKind k) { return k == PeerKind::Image; });
  raise([](PeerKind k) { return IsGraphic(k) && k != PeerKind::Image; });
  raise([](PeerKind k) { return !IsGraphic(k); });
}

// The casts are tried in turn: edit, button, radio group, then the kinds drawn by the backend's
// own classes.
void Win32Backend::CreateControl(FormPeer& fp, Control& c) {
  HWND parent = fp.self.hwnd;
  HWND h = nullptr;
  if (auto* e = dynamic_cast<Edit*>(&c)) {
    DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
    if (e->upper_case) style |= ES_UPPERCASE;
    if (!e->hide_selection) style |= ES_NOHIDESEL;
    // writing_ stays raised while the field is built, so the EN_CHANGE sent while its text and
    // limit are set is not taken back into the model.
    ++writing_;
    h = NewWindow(L"EDIT", c.Text(), style, WS_EX_CLIENTEDGE, c, parent);
    Peer& p = AddPeer(fp, PeerKind::Edit, &c, h, true);
    fp.by_control[&c] = &p;
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), FALSE);
    // A max_length of 0 or less sets no limit.
    if (e->max_length > 0) ::SendMessageW(h, EM_LIMITTEXT, static_cast<WPARAM>(e->max_length), 0);
    ShowSelection(p);
    --writing_;
    return;
  }
  if (dynamic_cast<Button*>(&c) != nullptr) {
    // Owner-drawn: FormMessage answers WM_DRAWITEM with DrawButton, which marks the form's Enter
    // button.
    h = NewWindow(L"BUTTON", c.Text(), WS_TABSTOP | BS_OWNERDRAW, 0, c, parent);
    Peer& p = AddPeer(fp, PeerKind::Button, &c, h, true);
    fp.by_control[&c] = &p;
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), FALSE);
    return;
  }
  if (auto* g = dynamic_cast<RadioGroup*>(&c)) {
    h = NewWindow(L"BUTTON", c.Text(), BS_GROUPBOX, 0, c, parent);
    // The group box is subclassed so that ControlMessage fills its inside with the form's colour.
    Peer& p = AddPeer(fp, PeerKind::Group, &c, h, true);
    fp.by_control[&c] = &p;
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(c.GetFont())), FALSE);
    BuildRadioItems(fp, *g);
    return;
  }
  // Unless a later cast matches, the control is a label. StaticText uses the label class, with its
  // own kind. These windows are not subclassed. Only the grid takes the tab stop, scroll bars and
  // sunken edge.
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
  // Labels may be widened beyond the model's width; see PlaceLabel.
  if (kind == PeerKind::Label || kind == PeerKind::Static) PlaceLabel(p);
  if (kind == PeerKind::Grid) UpdateGridScrollBars(p);
}

// The radio buttons of a group, laid out evenly below its caption.
void Win32Backend::BuildRadioItems(FormPeer& fp, RadioGroup& g) {
  // The buttons are rebuilt from scratch on each call. Each old peer loses its control before its
  // window is destroyed, so that window's last messages pass straight to its base procedure.
  auto& items = fp.items[&g];
  for (Peer* p : items) {
    p->control = nullptr;
    ::DestroyWindow(p->hwnd);
  }
  items.clear();
  const int n = static_cast<int>(g.Items().size());
  for (int i = 0; i < n; ++i) {
    const std::wstring text = WideText(g.Items()[static_cast<size_t>(i)]);
    // The buttons are children of the form, not of the group box, and are placed in form
    // coordinates. Only the first starts a group. BS_RADIOBUTTON does not check itself;
    // LayoutRadioItems sets the check from the model.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | BS_RADIOBUTTON | (i == 0 ? WS_GROUP : 0);
    if (g.Visible()) style |= WS_VISIBLE;
    if (!g.Enabled()) style |= WS_DISABLED;
    HWND h = ::CreateWindowExW(0, L"BUTTON", text.c_str(), style, 0, 0, 10, 10, fp.self.hwnd,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(++next_id_)),
                               instance_, nullptr);
    // Every button's peer points to the group. item tells them apart, and none enters by_control.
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

void Win32Backend::LayoutRadioItems(FormPeer& fp, const RadioGroup& g) {
  auto it = fp.items.find(&g);
  if (it == fp.items.end() || it->second.empty()) return;
  const int n = static_cast<int>(it->second.size());
  // A group 100 high with three items gives a pitch of (100-20)/3 = 26, so the buttons sit 16, 42
  // and 68 below its top, each 20 high. A group 40 high gives 6, raised to 16.
  const int pitch = std::max(16, (g.Height() - 20) / n);
  for (int i = 0; i < n; ++i) {
    Peer* p = it->second[static_cast<size_t>(i)];
    ::SetWindowPos(p->hwnd, nullptr, g.Left() + 10, g.Top() + 16 + i * pitch, g.Width() - 18,
                   std::min(pitch, 20), SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(p->hwnd, BM_SETCHECK, i == g.ItemIndex() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// Only an auto-sized, unwrapped, non-empty label is widened or made taller. A right-aligned label
// 80 wide whose text measures 100 moves 20 left and becomes 100 wide, so its right edge stays put.
// Centred, it moves 10 left. Left-aligned, it grows to the right.
void Win32Backend::PlaceLabel(Peer& p) {
  const Control& c = *p.control;
  int left = c.Left(), top = c.Top(), width = c.Width(), height = c.Height();
  // An auto-sized label is as large as its text under the toolkit's metrics;
  // a face of the system that runs wider would be cut at the window's edge.
  // Its window grows by the difference, on the side its alignment leaves
  // free, so the text stands where the model puts it.
  const auto* label = dynamic_cast<const Label*>(&c);
  if (label != nullptr && label->auto_size && !label->word_wrap && !c.Text().empty()) {
    const Size drawn = DrawnTextSize(c);
    if (drawn.width > width) {
      const int extra = drawn.width - width;
      if (label->alignment == Alignment::Center) left -= extra / 2;
      if (label->alignment == Alignment::Right) left -= extra;
      width = drawn.width;
    }
    height = std::max(height, drawn.height);
  }
  ::SetWindowPos(p.hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(p.hwnd, nullptr, FALSE);
}

// The edit field's text goes into the model.
void Win32Backend::TakeEditText(Peer& p) {
  const int n = ::GetWindowTextLengthW(p.hwnd);
  // got may be less than n, so the buffer is cut to what was really read.
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  const int got = ::GetWindowTextW(p.hwnd, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(std::max(0, got)));
  const std::string text = platform::win32::FromWide(buf);
  // writing_ keeps the model's text notice from being written back into the field, where it would
  // reset the caret.
  ++writing_;
  p.control->SetText(text);
  --writing_;
  TakeEditSelection(p);
}

// The model's start and length become a start and an end: start 2, length 3 selects 2 to 5.
void Win32Backend::ShowSelection(Peer& p) {
  const auto& edit = static_cast<const Edit&>(*p.control);
  ::SendMessageW(p.hwnd, EM_SETSEL, static_cast<WPARAM>(edit.SelStart()),
                 static_cast<LPARAM>(edit.SelStart() + edit.SelLength()));
}

// A change of the model shown by the windows.
void Win32Backend::Show(Control& control, Property prop) {
  // Changes are ignored until the windows exist; the form's own changes go to ShowForm.
  FormPeer* fp = PeerOfForm(control.OwnerForm());
  if (fp == nullptr || !fp->created) return;
  if (&control == fp->form) {
    ShowForm(*fp, prop);
    return;
  }
  Peer* p = PeerOfControl(control);
  if (p == nullptr) return;
  std::vector<Peer*> items;
  // A radio group's buttons are copied here so they follow the group's visibility, enabled state
  // and font.
  if (auto it = fp->items.find(&control); it != fp->items.end()) items = it->second;
  const bool label = p->kind == PeerKind::Label || p->kind == PeerKind::Static;
  switch (prop) {
    case Property::Visible: {
      const int cmd = control.Visible() ? SW_SHOWNA : SW_HIDE;
      ::ShowWindow(p->hwnd, cmd);
      for (Peer* i : items) ::ShowWindow(i->hwnd, cmd);
      // A label is placed anew when it appears.
      if (control.Visible() && label) PlaceLabel(*p);
      return;
    }
    case Property::Enabled:
      ::EnableWindow(p->hwnd, control.Enabled() ? TRUE : FALSE);
      for (Peer* i : items) ::EnableWindow(i->hwnd, control.Enabled() ? TRUE : FALSE);
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
      // The default button's frame moves when the focused button goes.
      for (auto& other : fp->controls)
        if (other->kind == PeerKind::Button) ::InvalidateRect(other->hwnd, nullptr, FALSE);
      return;
    case Property::Bounds:
      if (label) {
        PlaceLabel(*p);
        return;
      }
      ::SetWindowPos(p->hwnd, nullptr, control.Left(), control.Top(), control.Width(),
                     control.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
      // A radio group's buttons move with it.
      if (auto* g = dynamic_cast<RadioGroup*>(&control)) LayoutRadioItems(*fp, *g);
      if (p->kind == PeerKind::Grid) UpdateGridScrollBars(*p);
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
      return;
    case Property::Text:
      // When writing_ is raised, the change came from the field itself and is skipped. Raising
      // writing_ again keeps the EN_CHANGE from SetWindowTextW out of the model, and the model's
      // selection is laid on the new text.
      if (p->kind == PeerKind::Edit) {
        if (writing_ == 0) {
          ++writing_;
          const std::wstring t = WideText(control.Text());
          ::SetWindowTextW(p->hwnd, t.c_str());
          ShowSelection(*p);
          --writing_;
        }
      } else if (label) {
        PlaceLabel(*p);
      } else {
        const std::wstring t = WideText(control.Text());
        ::SetWindowTextW(p->hwnd, t.c_str());
        ::InvalidateRect(p->hwnd, nullptr, FALSE);
      }
      return;
    case Property::Font:
      ::SendMessageW(p->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control.GetFont())),
                     TRUE);
      for (Peer* i : items) {
        ::SendMessageW(i->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control.GetFont())),
                       TRUE);
      }
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
      return;
    case Property::Items:
    case Property::Index:
      // Items rebuilds the buttons; Index only re-lays them and sets their checks.
      if (prop == Property::Items) {
        BuildRadioItems(*fp, static_cast<RadioGroup&>(control));
      } else {
        LayoutRadioItems(*fp, static_cast<RadioGroup&>(control));
      }
      // The focus of a focused group is on its chosen radio button, else on
      // the first: it moves with the choice, as the arrow keys move it, and
      // to the new buttons when the items change.
      if (control.Focused() && Screen().ActiveForm() == fp->form) FocusModelControl(*fp);
      return;
    case Property::Selection:
      // Skipped while the field's own selection is being written into the model.
      if (p->kind == PeerKind::Edit && writing_ == 0) ShowSelection(*p);
      return;
    case Property::Picture:
      p->composed_valid = false;
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
      return;
    case Property::Row:
    case Property::TopRow:
    case Property::ColWidths:
    case Property::Cells:
      // The scroll bars follow the rows and column widths before the repaint.
      UpdateGridScrollBars(*p);
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
      return;
    default:  // colours, a progress bar's position and range, ...: drawn anew
      ::InvalidateRect(p->hwnd, nullptr, FALSE);
      return;
  }
}

// Bounds and Client both go through ApplyFormBounds.
void Win32Backend::ShowForm(FormPeer& fp, Property prop) {
  Form& f = *fp.form;
  HWND h = fp.self.hwnd;
  switch (prop) {
    case Property::Text: {
      const std::wstring t = WideText(f.Caption());
      ::SetWindowTextW(h, t.c_str());
      return;
    }
    case Property::Bounds:
    case Property::Client:
      ApplyFormBounds(fp);
      return;
    case Property::State: {
      // A hidden form's state is not applied here; FormShown applies it when the form is shown.
      if (!::IsWindowVisible(h)) return;
      const int cmd = f.GetWindowState() == WindowState::Maximized   ? SW_MAXIMIZE
                      : f.GetWindowState() == WindowState::Minimized ? SW_MINIMIZE
                                                                     : SW_RESTORE;
      ::ShowWindow(h, cmd);
      return;
    }
    case Property::Color:
      // Every child is marked out of date, and RDW_ALLCHILDREN with RDW_ERASE repaints them all,
      // so the group boxes' insides, filled with the form's colour, take the new colour too.
      for (auto& p : fp.controls) p->composed_valid = false;
      ::InvalidateRect(h, nullptr, TRUE);
      ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return;
    default:
      return;
  }
}

}  // namespace ui::win32::internal
