// The Win32 backend of the toolkit: native windows for the forms of the
// model, drawn with GDI.
//
// Forms become top-level windows with the designed client size; labels,
// pictures, progress bars and the string grid are windows of our own,
// edit fields and buttons are the system's (buttons owner-drawn with glyphs
// of our own); radio groups are a group box with radio buttons. What a
// person does to the windows (typing, clicking, keys, the mouse wheel) goes
// into the model, and every change of the model goes to the windows.
//
// Automation: with a script, the scripted user (ui/automation/) drives the run through the real
// windows: it types with WM_CHAR, clicks with BM_CLICK, presses keys with WM_KEYDOWN and WM_KEYUP,
// picks radio items and grid rows with clicks, and answers the system's message box through its own
// button. The transcript is written by the same writer as on Linux; its times are real
// milliseconds.
//
// This header does not include <windows.h>.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "ui/automation/event_loop.h"
#include "ui/automation/script.h"
#include "ui/ui.h"

namespace ui::win32 {

struct Options {
  // The scripted user; none: a person answers the windows.
  std::optional<automation::Script> script;
  // Where the JSON Lines transcript goes. With a script and no stream, it
  // goes to standard output; without a script and without a stream, none is
  // written.
  std::FILE* transcript = nullptr;
  // How long the scripted user waits on timers alone for the dialog its
  // next step needs before it gives up (ms of real time).
  uint32_t idle_limit_ms = automation::kIdleLimitMs;
};

// Installs the Win32 backend (ui::SetBackend) and watches the platform for
// tones and the exit (for the transcript).
void Install(Options options);

// The window of a form or control (an HWND), or 0 while it has none: forms
// get their windows when they are first shown.
uintptr_t WindowOf(const Control& control);

// The size the text of a label or static text takes as this backend draws
// it: with the system's font for the control's font, its line breaks, and
// wrapped at the control's width when the control wraps.
Size DrawnTextSize(const Control& control);

// The face the system draws a font with (the face a font of that name is
// replaced by when the system lacks it).
std::string FaceDrawnWith(const Font& font);

}  // namespace ui::win32
