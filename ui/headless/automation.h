// The parts of the scripted user and of the transcript that do not depend on
// how the windows are shown. The headless backend uses them with the model
// alone and a virtual clock; the Win32 backend uses them with real windows
// and the real clock, so that one script drives both and both write the same
// transcript (docs/automation.md).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "ui/headless/headless.h"
#include "ui/headless/json.h"
#include "ui/ui.h"

namespace ui::headless {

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

// The JSON Lines transcript of what a person sees. A backend hands on what
// the model tells it; forms are reported when Paint runs after they were
// shown (when they are first painted).
class Transcript {
 public:
  // out: where the lines go (nullptr: standard output); times are written
  // relative to start_ticks.
  Transcript(std::ostream* out, uint32_t start_ticks);

  const std::vector<std::string>& Lines() const { return lines_; }
  // Adds "t" and writes the line (nothing once the exit was written).
  void Emit(json::Object& o);
  bool Exited() const { return exited_; }
  bool IsReported(const Form& f) const;

  void FormDestroyed(Form& form);
  void FormShown(Form& form);
  void FormHidden(Form& form);
  // Returns whether the change was written.
  bool Changed(Control& control, std::string_view property);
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

  std::ostream* out_;
  uint32_t start_;
  std::vector<std::string> lines_;
  std::vector<Form*> pending_;   // shown, not yet painted
  std::vector<Form*> reported_;  // painted and still showing
  std::vector<StringGrid*> dirty_;
  bool exited_ = false;
};

// How a backend carries out what the scripted user does. The checks (is the
// control there, visible, enabled) are made before; the backend only acts.
class Actuator {
 public:
  virtual ~Actuator() = default;
  // Replaces the text of the edit field as a person typing it would.
  virtual void Type(Form& form, Edit& edit, const std::string& cp1252) = 0;
  // Focuses and clicks a control (a button: its click).
  virtual void Click(Form& form, Control& control) = 0;
  // A key goes down on the form and comes up again.
  virtual void Press(Form& form, uint16_t key) = 0;
  virtual void Pick(Form& form, RadioGroup& group, int index) = 0;
  // Select, double-click and the wheel; row -1 when the step names none.
  virtual void GridAction(Form& form, StringGrid& grid, Step::Op op, int row) = 0;
  // Lets ms pass with the timers firing on time; stops early when the loop
  // that waits (modal form or main form) has ended.
  virtual void Wait(uint32_t ms, Form* modal, Form* main) = 0;
};

// The scripted user: takes the steps of a script in order and carries them
// out through an actuator, writing "user" events into the transcript.
class ScriptedUser {
 public:
  ScriptedUser(const Script& script, Transcript& transcript, Actuator& actuator);

  size_t NextStep() const { return next_step_; }
  size_t RemainingSteps() const { return steps_.size() - next_step_; }
  const std::string& Failure() const { return failure_; }
  bool Failing() const { return failing_; }

  // Takes the next step when it fits the topmost form now. Otherwise returns
  // false with the reason, as the failure would name it.
  bool Next(Form* top, Form* modal, Form* main, std::string& why);

  // Whether a form matches an expect step.
  static bool Matches(const Step& st, const Form& form);
  // Performs an action step on a form as a person would; when it cannot be
  // done now, says why and changes nothing. consume: the step comes from
  // the script (and counts as used).
  bool PerformAction(const Step& st, Form& form, bool consume, std::string& why);
  // "script line 4: " or "script step 2: "
  std::string Where(const Step& st) const;

  // Writes the failure, prints it and ends the process with
  // kScriptFailureExitCode.
  [[noreturn]] void Fail(const std::string& message);
  // To be called when the process ends: a script that still had steps left
  // fails (unless it is failing already or mute is set).
  void CheckExit(uint32_t code, bool mute);

 private:
  bool TryStep(const Step& st, Form* top, Form* modal, Form* main, std::string& why);
  Button* FindButton(Form& form, const std::string& target);

  const std::vector<Step>& steps_;
  Transcript& transcript_;
  Actuator& actuator_;
  size_t next_step_ = 0;
  std::string failure_;
  bool failing_ = false;
};

}  // namespace ui::headless
