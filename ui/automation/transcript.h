// The JSON Lines transcript of what a person sees, written alike by the
// headless and the Win32 backends (docs/automation.md describes it), and the
// plain message box as a form that scripts answer like any dialog.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/automation/json.h"
#include "ui/ui.h"

namespace ui::automation {

// The plain message box as a form, so that scripts answer it like any
// dialog: class "MessageBox", the text in "Text", one button "OK" that
// Enter and Escape both press. The Win32 backend shows the system's message
// box in its place.
class MessageBoxForm : public Form {
 public:
  MessageBoxForm(std::string_view caption, std::string_view message);
  Label text{this, "Text"};
  Button ok{this, "OK", ButtonKind::OK};
};

// Where the transcript's lines go: called once a line, without its line end;
// writes the line and its end and flushes, so that a transcript is complete
// up to the last line even when the process is killed.
using LineSink = std::function<void(std::string_view line)>;
// A sink writing to a C stream (nullptr: standard output). Plain C streams
// keep the C++ stream library out of the Windows program.
LineSink FileSink(std::FILE* file);

// The JSON Lines transcript of what a person sees. A backend hands on what
// the model tells it; forms are reported when Paint runs after they were
// shown (when they are first painted).
class Transcript {
 public:
  // out: where the lines go (empty: standard output); times are written
  // relative to start_ticks.
  Transcript(LineSink out, uint32_t start_ticks);

  const std::vector<std::string>& Lines() const { return lines_; }
  // Adds "t" and writes the line (nothing once the exit was written).
  void Emit(json::Object& o);
  bool Exited() const { return exited_; }
  bool IsReported(const Form& f) const;

  void FormDestroyed(Form& form);
  void FormShown(Form& form);
  void FormHidden(Form& form);
  // Returns whether the change was written.
  bool Changed(Control& control, Property property);
  void FocusChanged(Form& form, Control* control);
  void CursorChanged(Cursor cursor);
  void GridInvalidated(StringGrid& grid);
  void Tone(uint32_t freq, uint32_t ms);
  void Port(uint16_t port, uint8_t value);
  // Reports the forms that were shown and not yet painted, then the exit.
  void Exit(uint32_t code);
  // Paints what waits: forms shown since the last round, then grids whose
  // look changed.
  void Paint();

 private:
  void ReportShow(Form& form, bool with_grids);
  void ReportGrid(Form& form, StringGrid& grid);
  void MarkDirty(StringGrid& grid);

  LineSink out_;
  uint32_t start_;
  std::vector<std::string> lines_;
  std::vector<Form*> pending_;   // shown, not yet painted
  std::vector<Form*> reported_;  // painted and still showing
  std::vector<StringGrid*> dirty_;
  bool exited_ = false;
};

}  // namespace ui::automation
