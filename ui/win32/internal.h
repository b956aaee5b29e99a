// Pieces shared by the files of the Win32 backend.
//
// The toolkit's header comes first: <windows.h> defines macros (VK_TAB,
// MessageBox, TextOut, ...) that would rename the model's names. After it,
// the key codes are the system's macros of the same values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"
#include "ui/win32/win32_ui.h"

// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on

#undef MessageBox
#undef TextOut
#undef DrawText

namespace ui::win32::internal {

struct FormPeer;

// What a window shows of the model.
enum class PeerKind { Form, Label, Static, Edit, Button, Group, RadioItem, Progress, Image, Grid };

// The window of one control (or of the form itself).
struct Peer {
  PeerKind kind = PeerKind::Label;
  Control* control = nullptr;  // null once the form is gone
  FormPeer* owner = nullptr;
  HWND hwnd = nullptr;
  WNDPROC base_proc = nullptr;  // the system's procedure of a subclassed control
  int item = -1;                // the item of a radio button

  // Pictures: the picture composed over the background, 32-bit BGRA.
  std::vector<uint32_t> composed;
  int composed_w = 0, composed_h = 0;
  bool composed_valid = false;

  int hscroll = 0;  // grid: pixels scrolled to the right
};

// A form's windows.
struct FormPeer {
  Form* form = nullptr;
  Peer self;
  std::vector<std::unique_ptr<Peer>> controls;
  std::map<const Control*, Peer*> by_control;          // the main window of each control
  std::map<const Control*, std::vector<Peer*>> items;  // the radio buttons of a group
  bool created = false;
};

// ---- Shared helpers (paint.cpp) --------------------------------------------------

// A CP1252 text of the model as the system's UTF-16.
std::wstring WideText(std::string_view cp1252);
COLORREF Ref(Color c);
// A font of the model as a GDI font (cached for the life of the process).
HFONT FontFor(const Font& font);
HBRUSH BrushFor(Color c);

// Registers the window classes of our own controls.
void RegisterClasses(HINSTANCE instance);
extern const wchar_t kFormClass[];
extern const wchar_t kLabelClass[];
extern const wchar_t kImageClass[];
extern const wchar_t kProgressClass[];
extern const wchar_t kGridClass[];

// Draws an owner-drawn button: face, frame, glyph of its kind, caption.
// enter: Enter would press it now (the frame of the default button).
void DrawButton(const DRAWITEMSTRUCT& item, const Button& button, bool enter);

// The grid's scroll bars after its rows or size changed.
void UpdateGridScrollBars(Peer& peer);
// A grid row under a point of its client area, or -1.
int GridRowAt(const StringGrid& grid, int y);

// ---- Backend services the window procedures call (window_procs.cpp) ---------------

// The window procedure of forms.
LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);

Peer* PeerOf(HWND hwnd);
// Keys that reach one of our windows go to the model; returns true when the
// system's own handling of the key should be skipped.
bool RouteKey(Peer& peer, UINT msg, WPARAM key, LPARAM lparam);
// The system moved the focus to a control: the model follows.
void FocusArrived(Peer& peer);
// The cursor to show over our windows.
HCURSOR CurrentCursor();
// The grid's own handling of the mouse and the scroll bars.
LRESULT GridMessage(Peer& peer, UINT msg, WPARAM wparam, LPARAM lparam);
// The background colour behind a control (its form's colour).
Color BackgroundOf(const Peer& peer);

}  // namespace ui::win32::internal
