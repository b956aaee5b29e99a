#include "ui/automation/event_loop.h"

#include <string>

namespace ui::automation {

EventLoop::EventLoop(Host& host, Transcript* transcript, ScriptedUser* user, uint32_t idle_limit_ms)
    : host_(host), transcript_(transcript), user_(user), idle_limit_(idle_limit_ms) {}

bool EventLoop::Finished(const Form* modal, const Form* main) {
  if (modal != nullptr) return modal->ModalResult() != mrNone;
  if (main == nullptr) return false;
  return App().Terminated() || App().MainForm() != main || !main->Showing();
}

void EventLoop::Run(Form* modal, Form* main) {
  for (;;) {
    DeliverKeyUp();
    // What was shown or changed since the last round is reported before any
    // timer fires (a system queue, too, hands out its paint before its timer
    // messages), and what the timers changed before the next step is taken:
    // a timer that is already due when a form appears, as on a slow machine,
    // finds the form reported first, whatever the clock. A loop whose form
    // has just been closed paints nothing more.
    if (!Finished(modal, main)) Paint();
    FireDueTimers();
    if (Finished(modal, main)) return;
    Paint();
    if (Finished(modal, main)) return;
    if (host_.DispatchQueued(modal, main)) continue;
    if (Finished(modal, main)) return;
    if (user_ == nullptr) {
      host_.PersonsTurn(modal, main);
    } else if (!ScriptTurn(modal, main)) {
      Waited(host_.WaitForTimer());
    }
  }
}

bool EventLoop::ScriptTurn(Form* modal, Form* main) {
  std::string why;
  if (user_->Next(Screen().ActiveForm(), modal, main, why)) {
    waited_ = 0;
    return true;
  }
  if (!MayWaitForTimer()) user_->Fail(why);
  return false;
}

bool EventLoop::MayWaitForTimer() const {
  return NextTimerDue().has_value() && waited_ < idle_limit_;
}

void EventLoop::KeyPressed(uint16_t key) {
  key_up_ = key;
  key_up_pending_ = true;
}

void EventLoop::DeliverKeyUp() {
  if (!key_up_pending_) return;
  key_up_pending_ = false;
  if (Form* f = Screen().ActiveForm()) host_.ReleaseKey(*f, key_up_);
}

void EventLoop::Paint() {
  if (transcript_ != nullptr) transcript_->Paint();
}

}  // namespace ui::automation
