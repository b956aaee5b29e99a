// The Win32 backend: installing it, the screen and the frames, the cursor,
// and what the platform reports. backend.h says where the other parts live.
#include "ui/win32/backend.h"

#include <memory>

#include "platform/process.h"

namespace ui::win32 {

namespace internal {

Win32Backend* g_backend = nullptr;

// Builds the lParam the keyboard would send: a repeat count of 1 in the low word and the scan code
// in bits 16-23; a release also sets bits 30 and 31 (previously down, now going up). For example,
// a scan code of 0x1C gives 0x001C0001 on press and 0xC01C0001 on release.
LPARAM KeyParam(WPARAM key, bool up) {
  const UINT scan = ::MapVirtualKeyW(static_cast<UINT>(key), 0 /* MAPVK_VK_TO_VSC */);
  LPARAM lp = 1 | static_cast<LPARAM>(scan & 0xFF) << 16;
  if (up) lp |= static_cast<LPARAM>(3) << 30;
  return lp;
}

DWORD StyleOf(const Form& f) {
  DWORD style = WS_CLIPCHILDREN;
  // A borderless form returns at once, so it never gets the system menu or its boxes; a dialog
  // frame keeps the menu but never the minimize or maximize box.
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

// The pump is a message-only window (HWND_MESSAGE): it is never shown and only carries the system
// timer that fires the model's timers while another loop runs.
Win32Backend::Win32Backend(Options options) : options_(std::move(options)) {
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
  // A script needs a transcript to write into, so one is made whenever there is a script, even
  // when no transcript file was asked for; ScriptedUser below holds a reference to it.
  if (options_.script || options_.transcript != nullptr) {
    transcript_ = std::make_unique<automation::Transcript>(
        automation::FileSink(options_.transcript), platform::GetTickCount());
  }
  if (options_.script) {
    user_ = std::make_unique<automation::ScriptedUser>(*options_.script, *transcript_, *this);
  }
  // The loop may get null for the transcript and the user when neither a script nor a transcript
  // was given.
  loop_ = std::make_unique<automation::EventLoop>(*this, transcript_.get(), user_.get(),
                                                  options_.idle_limit_ms);
}

Win32Backend::~Win32Backend() {
  // Replaced or reset (ui::ResetState): the windows' procedures and the
  // platform no longer reach it.
  platform::RemoveObserver(this);
  // Install points g_backend at the new backend before the old one is replaced, so an old backend
  // being destroyed leaves the newer pointer alone.
  if (g_backend == this) g_backend = nullptr;
  if (pump_ != nullptr) ::DestroyWindow(pump_);
}

void Win32Backend::OnBeep(uint32_t freq, uint32_t ms) {
  if (transcript_) transcript_->Tone(freq, ms);
}

void Win32Backend::OnPortOut(uint16_t port, uint8_t value) {
  if (transcript_) transcript_->Port(port, value);
}

void Win32Backend::OnExit(uint32_t code) {
  // The scripted user checks the exit code before the transcript records the exit.
  if (user_) user_->CheckExit(code, false);
  if (transcript_) transcript_->Exit(code);
}

Rect Win32Backend::WorkArea() {
  // If the query fails, rc keeps its start value, so the whole screen is used as the work area.
  RECT rc{0, 0, ScreenWidth(), ScreenHeight()};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
  return Rect{rc.left, rc.top, rc.right, rc.bottom};
}

int Win32Backend::ScreenWidth() {
  return ::GetSystemMetrics(SM_CXSCREEN);
}

int Win32Backend::ScreenHeight() {
  return ::GetSystemMetrics(SM_CYSCREEN);
}

void Win32Backend::FrameSize(const Form& form, int& extra_width, int& extra_height) {
  // The frame is measured around a 100x100 client area: a result of 116x139 gives 16 extra pixels
  // of width and 39 of height.
  RECT rc{0, 0, 100, 100};
  ::AdjustWindowRectEx(&rc, StyleOf(form), FALSE, ExStyleOf(form));
  extra_width = (rc.right - rc.left) - 100;
  extra_height = (rc.bottom - rc.top) - 100;
}

void Win32Backend::CursorChanged(ui::Cursor cursor) {
  if (transcript_) transcript_->CursorChanged(cursor);
  switch (cursor) {
    case Cursor::Default:
      // Cursor::Default stores null, and windows then show the arrow, but CursorHandle reports
      // null.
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

uintptr_t Win32Backend::WindowOfControl(const Control& control) {
  const Form* form = control.OwnerForm();
  // A form has no owner form, so it stands for itself; the result is 0 while the form has no
  // windows or the control has no window of its own.
  if (form == nullptr) form = dynamic_cast<const Form*>(&control);
  FormPeer* fp = PeerOfForm(form);
  if (fp == nullptr || !fp->created) return 0;
  if (&control == form) return reinterpret_cast<uintptr_t>(fp->self.hwnd);
  auto it = fp->by_control.find(&control);
  return it == fp->by_control.end() ? 0 : reinterpret_cast<uintptr_t>(it->second->hwnd);
}

}  // namespace internal

void Install(Options options) {
  auto backend = std::make_unique<internal::Win32Backend>(std::move(options));
  // g_backend is set before SetBackend takes ownership, so window procedures reached during the
  // handover already find it.
  internal::g_backend = backend.get();
  platform::AddObserver(backend.get());
  ui::SetBackend(std::move(backend));
}

uintptr_t WindowOf(const Control& control) {
  return internal::g_backend != nullptr ? internal::g_backend->WindowOfControl(control) : 0;
}

}  // namespace ui::win32
