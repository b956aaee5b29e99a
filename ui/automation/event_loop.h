// The message-loop policy that both backends share, so that one script
// drives the headless and the Win32 run alike and both write the same
// transcript:
//
//  - a round first releases the key pressed in the round before (on the form
//    that is active now: F1 opens help on the way down, its release belongs
//    to the help form), then paints (forms shown since the last round are
//    reported), then fires the timers that are due and paints again: a
//    timer never acts on a form before the form has been reported;
//  - when nothing else is to be done, the scripted user takes its next step
//    if it fits the topmost form now; otherwise the run waits for the next
//    timer, and fails when there is none or when it has waited the idle
//    limit for this step;
//  - without a script, the backend hands the turn to the person.
//
// The backend says how time passes (a virtual clock or the real one), how
// queued window messages are dispatched and how a key comes up.
#pragma once

#include <cstdint>

#include "ui/automation/scripted_user.h"
#include "ui/automation/transcript.h"
#include "ui/ui.h"

namespace ui::automation {

// How long a scripted user waits on timers alone for the dialog its next
// step needs before it gives up: 10 minutes.
inline constexpr uint32_t kIdleLimitMs = 10 * 60 * 1000;

class EventLoop {
 public:
  // What the backend does for the loop.
  class Host {
   public:
    virtual ~Host() = default;
    // Dispatches the window messages the system has queued; true when there
    // were any. A backend without windows has none.
    virtual bool DispatchQueued(Form* modal, Form* main) = 0;
    // The key released on the form that is active now.
    virtual void ReleaseKey(Form& form, uint16_t key) = 0;
    // Lets time pass until the next timer is due (or, with real windows,
    // until a message arrives); returns the ms that passed.
    virtual uint32_t WaitForTimer() = 0;
    // Nobody scripted answers: the person at the screen or console acts, or
    // time passes until something happens.
    virtual void PersonsTurn(Form* modal, Form* main) = 0;
  };

  // transcript and user may be null (no transcript, no script).
  EventLoop(Host& host, Transcript* transcript, ScriptedUser* user, uint32_t idle_limit_ms);

  // Whether the loop of a modal form (modal) or of the main form (main) has
  // ended.
  static bool Finished(const Form* modal, const Form* main);

  // Runs a modal form's loop (modal) or the main loop (main) until it ends.
  void Run(Form* modal, Form* main);

  // A key went down; it comes up at the next round.
  void KeyPressed(uint16_t key);
  void DeliverKeyUp();
  // Reports the forms shown since the last round and redraws grids.
  void Paint();

  // The scripted user's turn: true when it took a step. Otherwise the run
  // fails unless a timer is pending and the idle limit is not reached; the
  // caller then lets time pass and tells Waited.
  bool ScriptTurn(Form* modal, Form* main);
  void Waited(uint32_t ms) { waited_ += ms; }
  // A person acted: the idle time starts again.
  void ResetIdle() { waited_ = 0; }
  // A timer is pending and the wait for the current step has not reached
  // the idle limit.
  bool MayWaitForTimer() const;

 private:
  Host& host_;
  Transcript* transcript_;
  ScriptedUser* user_;
  uint32_t idle_limit_;
  uint32_t waited_ = 0;  // ms spent waiting on timers for the current step
  bool key_up_pending_ = false;
  uint16_t key_up_ = 0;
};

}  // namespace ui::automation
