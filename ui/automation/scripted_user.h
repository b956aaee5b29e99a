// The scripted user: takes the steps of a script in order and carries them
// out through an actuator. The headless backend's actuator acts on the model
// alone; the Win32 backend's acts through the real windows, so that one
// script drives both and both write the same transcript.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/automation/script.h"
#include "ui/automation/transcript.h"
#include "ui/ui.h"

namespace ui::automation {

// How a backend carries out what the scripted user does. The checks (is the
// control there, visible, enabled) are made before; the backend only acts.
class Actuator {
 public:
  virtual ~Actuator() = default;
  // Types into the edit field as a person would: a field without the focus
  // gets it first (selecting its whole text, as Tab does); the typed text
  // replaces the selection.
  virtual void Type(Form& form, Edit& edit, const std::string& cp1252) = 0;
  // Focuses and clicks a control (a button: its click).
  virtual void Click(Form& form, Control& control) = 0;
  // A key goes down on the form (with the modifiers held) and comes up again.
  virtual void Press(Form& form, uint16_t key, ShiftState shift) = 0;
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

}  // namespace ui::automation
