// The Win32 backend's one object, whose parts live in files by concern:
//
//   backend.cpp       installing it, the screen, the frame sizes, the cursor,
//                     what the platform reports (tones, the exit)
//   windows.cpp       the windows of forms and controls, created from the
//                     model and kept in step with its changes
//   window_procs.cpp  the window procedures: what a person does to the
//                     windows goes into the model
//   loops.cpp         the message loops (the policy shared with the headless
//                     backend, ui/automation/event_loop.h) and the model's
//                     timers
//   actuator.cpp      the scripted user acting through the real windows
//   message_box.cpp   the system's message box in place of the model's
//
// Windows. A form gets its window and those of its controls when it is
// first shown, and loses them when it is destroyed. The window's client area
// has the form's designed size exactly (the frame is measured with
// AdjustWindowRectEx and checked against GetClientRect). The model stays the
// one truth: what a person does to a window is handed to the model (a click
// on a button runs its Click, typing in an edit field sets its text), and
// every change the model reports is shown by the windows; controls take the
// places and sizes the model gives them, auto-sized labels included.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "ui/automation/event_loop.h"
#include "ui/automation/scripted_user.h"
#include "ui/automation/transcript.h"
#include "ui/win32/internal.h"

namespace ui::win32::internal {

// Private messages of the grid for the scripted user: select a row that is
// out of view (wparam = row), double-click the selected row.
constexpr UINT kGridSelectRow = WM_APP + 1;
constexpr UINT kGridDoubleClick = WM_APP + 2;

// The system timer that fires the model's timers while another loop runs.
constexpr UINT_PTR kPumpTimerId = 1;
extern const wchar_t kPumpClass[];
LRESULT CALLBACK PumpProc(HWND, UINT, WPARAM, LPARAM);

// The lParam of a key message as the keyboard sends it.
LPARAM KeyParam(WPARAM key, bool up);

// Window styles of a form's border.
DWORD StyleOf(const Form& f);
DWORD ExStyleOf(const Form& f);

class Win32Backend final : public Backend,
                           public platform::Observer,
                           public automation::Actuator,
                           public automation::EventLoop::Host {
 public:
  explicit Win32Backend(Options options);
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  // ---- Backend ----
  void FormCreated(Form& form) override;
  void FormDestroyed(Form& form) override;
  void FormShown(Form& form) override;
  void FormHidden(Form& form) override;
  void RunModal(Form& form) override;
  void RunMain(Form& main_form) override;
  void ProcessMessages() override;
  void Changed(Control& control, Property property) override;
  void FocusChanged(Form& form, Control* control) override;
  void CursorChanged(Cursor cursor) override;
  void MessageBox(std::string_view caption, std::string_view text) override;
  void GridInvalidated(StringGrid& grid) override;
  Rect WorkArea() override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  void TimerChanged(Timer& timer) override;
  void FrameSize(const Form& form, int& extra_width, int& extra_height) override;

  // ---- platform::Observer ----
  void OnBeep(uint32_t freq, uint32_t ms) override;
  void OnPortOut(uint16_t port, uint8_t value) override;
  void OnExit(uint32_t code) override;

  // ---- automation::Actuator: the scripted user acts through the windows ----
  void Type(Form& form, Edit& edit, const std::string& cp1252) override;
  void Click(Form& form, Control& control) override;
  void Press(Form& form, uint16_t key, ShiftState shift) override;
  void Pick(Form& form, RadioGroup& group, int index) override;
  void GridAction(Form& form, StringGrid& grid, automation::Step::Op op, int row) override;
  void Wait(uint32_t ms, Form* modal, Form* main) override;

  // ---- automation::EventLoop::Host ----
  bool DispatchQueued(Form* modal, Form* main) override;
  void ReleaseKey(Form& form, uint16_t key) override;
  uint32_t WaitForTimer() override;
  void PersonsTurn(Form* modal, Form* main) override;

  // ---- What the window procedures call (window_procs.cpp) ----
  // Keys that reach one of our windows (WM_KEYDOWN, WM_SYSKEYDOWN with Alt,
  // their releases, WM_SYSCHAR) go to the model as a dialog takes them;
  // returns true when the system's own handling of the key should be
  // skipped.
  bool RouteKey(Peer& peer, UINT msg, WPARAM key, LPARAM lparam);
  static bool SkipsSystem(UINT msg, WPARAM key);
  // The selection of an edit field's window goes into the model.
  void TakeEditSelection(Peer& p);
  // The system moved the focus to a control: the model follows.
  void FocusArrived(Peer& peer);
  HCURSOR CursorHandle() const { return cursor_; }
  LRESULT FormMessage(Peer& self, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT ControlMessage(Peer& peer, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT GridInput(Peer& peer, UINT msg, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  // ---- Timers and the system's message box (loops.cpp, message_box.cpp) ----
  void PumpTimer();
  // The scripted user's look at the system's message box, from inside its
  // own loop.
  void ScriptTick();

  uintptr_t WindowOfControl(const Control& control);

 private:
  // ---- Loops (loops.cpp) ----
  // Waits until a message arrives, the next timer is due, or max_ms passed.
  void WaitForMessages(uint32_t max_ms);
  // The model's timers also fire while another loop runs (the system's
  // message box): a system timer wakes the program when the next is due.
  void ArmPump();
  // The window that keys reach on a form: its focused control's, else its own.
  HWND KeyTarget(Form& form);

  // ---- The system's message box (message_box.cpp) ----
  static bool IsNativeBox(const Form& form);
  void RunNativeBox(automation::MessageBoxForm& box);
  static BOOL CALLBACK FindBoxProc(HWND hwnd, LPARAM lparam);
  static HWND FindNativeBox();
  static BOOL CALLBACK FindButtonProc(HWND hwnd, LPARAM lparam);
  void ClickNativeBox();
  void PressNativeBox(uint16_t key);

  // ---- Windows of the forms (windows.cpp) ----
  FormPeer* PeerOfForm(const Form* form);
  Peer* PeerOfControl(const Control& control);
  // The window that takes the focus for a control (a radio group: its
  // chosen button, else its first).
  HWND FocusWindowOf(FormPeer& fp, const Control& c);
  void FocusModelControl(FormPeer& fp);
  void ApplyFormBounds(FormPeer& fp);
  HWND NewWindow(const wchar_t* cls, std::string_view text, DWORD style, DWORD ex, const Control& c,
                 HWND parent);
  Peer& AddPeer(FormPeer& fp, PeerKind kind, Control* c, HWND hwnd, bool subclass);
  void CreateWindows(FormPeer& fp);
  void CreateControl(FormPeer& fp, Control& c);
  // The radio buttons of a group, laid out evenly below its caption.
  void BuildRadioItems(FormPeer& fp, RadioGroup& g);
  void LayoutRadioItems(FormPeer& fp, const RadioGroup& g);
  // A label or static text takes the place and size the model gives it.
  void PlaceLabel(Peer& p);
  // The edit field's text and selection go into the model.
  void TakeEditText(Peer& p);
  // The model's selection of an edit field shown by its window.
  void ShowSelection(Peer& p);
  // A change of the model shown by the windows.
  void Show(Control& control, Property prop);
  void ShowForm(FormPeer& fp, Property prop);

  Options options_;
  HINSTANCE instance_ = nullptr;
  HWND pump_ = nullptr;
  std::unique_ptr<automation::Transcript> transcript_;
  std::unique_ptr<automation::ScriptedUser> user_;
  std::unique_ptr<automation::EventLoop> loop_;
  std::map<const Form*, std::unique_ptr<FormPeer>> forms_;
  HCURSOR cursor_ = nullptr;
  int typing_ = 0;                 // the scripted user is typing into an edit field
  int writing_ = 0;                // the backend itself is writing a field's text
  int moving_focus_ = 0;           // the backend itself is moving the focus
  bool scripted_shift_ = false;    // the scripted user holds Shift with its key
  bool swallow_sys_char_ = false;  // the next WM_SYSCHAR belongs to a used access key
  HWND focusing_item_ = nullptr;   // the radio button taking the focus right now
  intptr_t next_id_ = 100;
  automation::MessageBoxForm* native_box_ = nullptr;
  HWND native_hwnd_ = nullptr;
  bool acted_on_box_ = false;
  bool in_tick_ = false;
};

// The installed backend, for the window procedures; null before Install.
extern Win32Backend* g_backend;

}  // namespace ui::win32::internal
