// The headless backend: no windows, a virtual clock, a scripted user or a
// person at the console, and the transcript.
//
// Time. The platform clock is virtual while a session lives. One round of
// ProcessMessages fires the timers that are due and then lets 1 ms pass, so
// a loop that waits for the tick count while processing messages (Pause)
// always ends. A message loop that has nothing to do moves the clock on to
// the next timer that is due.
//
// Painting. A form is reported ("show") when it is first painted: when a
// message loop or ProcessMessages next runs after it was shown, so the report
// holds what its activation set up. Until then its property changes are not
// reported one by one. Grids are drawn when their form is painted and again
// after they were invalidated or their cells, rows or columns changed.
#include <algorithm>
#include <iostream>

#include "platform/process.h"
#include "ui/automation/event_loop.h"
#include "ui/automation/scripted_user.h"
#include "ui/automation/transcript.h"
#include "ui/headless/console.h"
#include "ui/headless/headless.h"

namespace ui::headless {

namespace {

using namespace automation;

// Lines to a C++ stream, or standard output when there is none.
LineSink StreamSink(std::ostream* out) {
  if (out == nullptr) return FileSink(nullptr);
  return [out](std::string_view line) { *out << line << '\n' << std::flush; };
}

class HeadlessBackend final : public Backend,
                              public platform::Observer,
                              public Actuator,
                              public EventLoop::Host {
 public:
  explicit HeadlessBackend(Options options)
      : options_(std::move(options)),
        transcript_(StreamSink(options_.transcript), options_.start_ticks),
        user_(options_.script, transcript_, *this),
        loop_(*this, &transcript_, options_.console ? nullptr : &user_, kIdleLimitMs),
        console_(options_.console_in != nullptr ? *options_.console_in : std::cin,
                 options_.console_out != nullptr ? *options_.console_out : std::cerr, transcript_,
                 user_, *this, loop_, *this) {}

  // ---- What Session reads ----
  const std::vector<std::string>& Lines() const { return transcript_.Lines(); }
  const std::string& Failure() const { return user_.Failure(); }
  size_t RemainingSteps() const { return user_.RemainingSteps(); }

  // ---- Backend ----
  void FormCreated(Form& /*form*/) override {}
  void FormDestroyed(Form& form) override { transcript_.FormDestroyed(form); }
  void FormShown(Form& form) override { transcript_.FormShown(form); }
  void FormHidden(Form& form) override { transcript_.FormHidden(form); }

  void RunModal(Form& form) override { loop_.Run(&form, nullptr); }
  void RunMain(Form& main_form) override { loop_.Run(nullptr, &main_form); }

  void ProcessMessages() override {
    loop_.DeliverKeyUp();
    FireDueTimers();
    loop_.Paint();
    platform::AdvanceClock(1);
  }

  void Changed(Control& control, Property property) override {
    if (!transcript_.Changed(control, property)) return;
    if (options_.console && property == Property::Text) console_.TextShown(control);
  }

  void FocusChanged(Form& form, Control* control) override {
    transcript_.FocusChanged(form, control);
  }

  void CursorChanged(Cursor cursor) override { transcript_.CursorChanged(cursor); }

  void MessageBox(std::string_view caption, std::string_view text) override {
    MessageBoxForm box(caption, text);
    box.ShowModal();
  }

  void GridInvalidated(StringGrid& grid) override { transcript_.GridInvalidated(grid); }

  Rect WorkArea() override { return options_.work_area; }
  int ScreenWidth() override { return std::max(options_.screen_width, options_.work_area.right); }
  int ScreenHeight() override {
    return std::max(options_.screen_height, options_.work_area.bottom);
  }
  void TimerChanged(Timer& /*timer*/) override {}

  // Frames as a classic desktop draws them: 3 pixels of border each side
  // (4 when sizeable) and a caption bar of 19 pixels.
  void FrameSize(const Form& form, int& extra_width, int& extra_height) override {
    switch (form.border_style) {
      case BorderStyle::None:
        extra_width = extra_height = 0;
        return;
      case BorderStyle::Sizeable:
        extra_width = 8;
        extra_height = 8 + 19;
        return;
      case BorderStyle::Single:
      case BorderStyle::Dialog:
        extra_width = 6;
        extra_height = 6 + 19;
        return;
    }
  }

  // ---- platform::Observer ----
  void OnBeep(uint32_t freq, uint32_t ms) override { transcript_.Tone(freq, ms); }
  void OnPortOut(uint16_t port, uint8_t value) override { transcript_.Port(port, value); }
  void OnExit(uint32_t code) override {
    user_.CheckExit(code, options_.console);
    transcript_.Exit(code);
  }

  void SetWorkArea(Rect r) { options_.work_area = r; }

  // ---- Actuator: the scripted user acts on the model directly ----
  void Type(Form& /*form*/, Edit& edit, const std::string& cp1252) override {
    if (!edit.Focused()) edit.SetFocus();
    edit.TypeText(cp1252);
  }
  void Click(Form& /*form*/, Control& control) override {
    control.SetFocus();
    if (auto* b = dynamic_cast<Button*>(&control)) b->Click();
  }
  void Press(Form& form, uint16_t key, ShiftState shift) override { PressKey(form, key, shift); }
  void Pick(Form& /*form*/, RadioGroup& group, int index) override {
    group.SetFocus();
    group.SetItemIndex(index);
  }
  void GridAction(Form& /*form*/, StringGrid& grid, Step::Op op, int row) override {
    if (op == Step::Op::WheelDown) {
      grid.WheelDown();
    } else if (op == Step::Op::WheelUp) {
      grid.WheelUp();
    } else {
      grid.SetFocus();
      if (row >= 0) grid.SetRow(row);
      if (op == Step::Op::DoubleClick) grid.DblClick();
    }
  }
  void Wait(uint32_t ms, Form* modal, Form* main) override { AdvanceWithTimers(ms, modal, main); }

  // ---- EventLoop::Host ----
  bool DispatchQueued(Form* /*modal*/, Form* /*main*/) override { return false; }
  void ReleaseKey(Form& form, uint16_t key) override { form.KeyUp(key); }
  // The clock moves on to the next timer.
  uint32_t WaitForTimer() override {
    const auto due = NextTimerDue();
    if (!due) return 0;
    const auto ahead = static_cast<int32_t>(*due - platform::GetTickCount());
    const uint32_t step = ahead > 0 ? static_cast<uint32_t>(ahead) : 1;
    platform::AdvanceClock(step);
    return step;
  }
  void PersonsTurn(Form* modal, Form* main) override { console_.Turn(modal, main); }

 private:
  // Lets ms of virtual time pass with the timers firing on time; stops early
  // when the loop that waits has ended.
  void AdvanceWithTimers(uint32_t ms, Form* modal, Form* main) {
    const uint32_t target = platform::GetTickCount() + ms;
    for (;;) {
      if (EventLoop::Finished(modal, main)) return;
      const uint32_t now = platform::GetTickCount();
      const auto left = static_cast<int32_t>(target - now);
      if (left <= 0) return;
      const auto due = NextTimerDue();
      if (due && static_cast<int32_t>(*due - now) <= left) {
        const auto ahead = static_cast<int32_t>(*due - now);
        if (ahead > 0) platform::AdvanceClock(static_cast<uint32_t>(ahead));
        loop_.DeliverKeyUp();
        if (!FireDueTimers() && ahead <= 0) platform::AdvanceClock(1);
        loop_.Paint();
      } else {
        platform::AdvanceClock(static_cast<uint32_t>(left));
        return;
      }
    }
  }

  // A key goes down on a form and comes up at the next round of message
  // processing, on whichever form is active then (F1 opens help on the way
  // down; its release belongs to the help form); when the key started no
  // loop, right after.
  void PressKey(Form& form, uint16_t key, ShiftState shift) {
    loop_.KeyPressed(key);
    form.KeyDown(key, shift);
    loop_.DeliverKeyUp();
  }

  Options options_;
  Transcript transcript_;
  ScriptedUser user_;
  EventLoop loop_;
  Console console_;
};

}  // namespace

struct Session::Impl {
  HeadlessBackend* backend = nullptr;
};

Session::Session(Options options) : impl_(std::make_unique<Impl>()) {
  ui::SetBackend(nullptr);
  Screen().SetCursor(Cursor::Default);  // no backend: a quiet reset
  platform::UseVirtualClock(options.start_ticks);
  auto backend = std::make_unique<HeadlessBackend>(std::move(options));
  impl_->backend = backend.get();
  platform::AddObserver(backend.get());
  ui::SetBackend(std::move(backend));
}

Session::~Session() {
  platform::RemoveObserver(impl_->backend);
  ui::SetBackend(nullptr);
}

const std::vector<std::string>& Session::Lines() const {
  return impl_->backend->Lines();
}

size_t Session::RemainingSteps() const {
  return impl_->backend->RemainingSteps();
}

const std::string& Session::Failure() const {
  return impl_->backend->Failure();
}

void Session::SetWorkArea(Rect r) {
  impl_->backend->SetWorkArea(r);
}

}  // namespace ui::headless
