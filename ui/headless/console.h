// The console mode of the headless backend: a person at the terminal sees
// each dialog as plain lines and answers with a key, a button number or a
// step of the script language.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "ui/automation/event_loop.h"
#include "ui/automation/scripted_user.h"
#include "ui/automation/transcript.h"
#include "ui/ui.h"

namespace ui::headless {

class Console {
 public:
  // actuator: how the person's actions are carried out (and time passes on
  // "wait"); loop: the idle policy and the timers.
  Console(std::istream& in, std::ostream& out, automation::Transcript& transcript,
          automation::ScriptedUser& user, automation::Actuator& actuator,
          automation::EventLoop& loop, automation::EventLoop::Host& host);

  // The person's turn in a message loop. A window that works on its own (a
  // timer of its own is running) is waited for; any other dialog is asked
  // at once, whatever timers of other forms run meanwhile.
  void Turn(Form* modal, Form* main);

  // A text that appears on a shown dialog is printed (labels, static texts).
  void TextShown(const Control& control);

 private:
  std::istream& in_;
  std::ostream& out_;
  automation::Transcript& transcript_;
  automation::ScriptedUser& user_;
  automation::Actuator& actuator_;
  automation::EventLoop& loop_;
  automation::EventLoop::Host& host_;
  const Form* described_ = nullptr;
  uint64_t described_serial_ = 0;
};

// The console's picture of a dialog (UTF-8 lines).
std::string ConsoleText(Form& f);
// The n-th (from 1) visible, enabled button of a form.
Button* NumberedButton(const Form& f, int n);

}  // namespace ui::headless
