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

#include "base/cp1252.h"
#include "platform/platform.h"
#include "ui/headless/automation.h"
#include "ui/headless/headless.h"
#include "ui/headless/internal.h"
#include "ui/headless/json.h"

namespace ui::headless {

namespace {

using namespace internal;

// How long a script or the console waits on timers alone for the dialog it
// needs before giving up: 10 minutes of virtual time.
constexpr uint32_t kIdleLimitMs = 10 * 60 * 1000;

std::string U(std::string_view cp) {
  return base::ToUtf8(cp);
}

class HeadlessBackend final : public Backend, public platform::Observer, public Actuator {
 public:
  explicit HeadlessBackend(Options options)
      : options_(std::move(options)),
        transcript_(options_.transcript, options_.start_ticks),
        user_(options_.script, transcript_, *this) {}

  // ---- What Session reads ----
  const std::vector<std::string>& Lines() const { return transcript_.Lines(); }
  const std::string& Failure() const { return user_.Failure(); }
  size_t RemainingSteps() const { return user_.RemainingSteps(); }

  // ---- Backend ----
  void FormCreated(Form& /*form*/) override {}
  void FormDestroyed(Form& form) override { transcript_.FormDestroyed(form); }
  void FormShown(Form& form) override { transcript_.FormShown(form); }
  void FormHidden(Form& form) override { transcript_.FormHidden(form); }

  void RunModal(Form& form) override { Loop(&form, nullptr); }
  void RunMain(Form& main_form) override { Loop(nullptr, &main_form); }

  void ProcessMessages() override {
    DeliverKeyUp();
    FireDueTimers();
    transcript_.Paint();
    platform::AdvanceClock(1);
  }

  void Changed(Control& control, const char* property) override {
    if (!transcript_.Changed(control, property)) return;
    if (options_.console && std::string_view(property) == "text" && control.Visible() &&
        !control.Text().empty() && dynamic_cast<Button*>(&control) == nullptr &&
        dynamic_cast<Edit*>(&control) == nullptr) {
      ConsoleOut() << "  " << U(control.Text()) << "\n" << std::flush;
    }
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
    edit.SetFocus();
    edit.TypeText(cp1252);
  }
  void Click(Form& /*form*/, Control& control) override {
    control.SetFocus();
    if (auto* b = dynamic_cast<Button*>(&control)) b->Click();
  }
  void Press(Form& form, uint16_t key) override { PressKey(form, key); }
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

 private:
  // ---- Loops ----
  static bool Finished(Form* modal, Form* main) {
    if (modal != nullptr) return modal->ModalResult() != mrNone;
    return App().Terminated() || App().MainForm() != main || !main->Showing();
  }

  void Loop(Form* modal, Form* main) {
    for (;;) {
      DeliverKeyUp();
      FireDueTimers();
      if (Finished(modal, main)) return;
      transcript_.Paint();
      if (Finished(modal, main)) return;
      Act(modal, main);
    }
  }

  // One thing that moves the run on: a step of the script, a line from the
  // console or the next timer; when none is possible, the run fails.
  void Act(Form* modal, Form* main) {
    Form* top = Screen().ActiveForm();
    if (options_.console) {
      ActConsole(top, modal, main);
      return;
    }
    std::string why;
    if (user_.Next(top, modal, main, why)) {
      waited_ = 0;
      return;
    }
    if (WaitForTimer()) return;
    user_.Fail(why);
  }

  // Moves the clock to the next timer; false when there is none or the wait
  // has gone on too long.
  bool WaitForTimer() {
    const auto due = NextTimerDue();
    if (!due || waited_ >= kIdleLimitMs) return false;
    const auto ahead = static_cast<int32_t>(*due - platform::GetTickCount());
    const uint32_t step = ahead > 0 ? static_cast<uint32_t>(ahead) : 1;
    platform::AdvanceClock(step);
    waited_ += step;
    return true;
  }

  // Lets ms of virtual time pass with the timers firing on time; stops early
  // when the loop that waits has ended.
  void AdvanceWithTimers(uint32_t ms, Form* modal, Form* main) {
    const uint32_t target = platform::GetTickCount() + ms;
    for (;;) {
      if (Finished(modal, main)) return;
      const uint32_t now = platform::GetTickCount();
      const auto left = static_cast<int32_t>(target - now);
      if (left <= 0) return;
      const auto due = NextTimerDue();
      if (due && static_cast<int32_t>(*due - now) <= left) {
        const auto ahead = static_cast<int32_t>(*due - now);
        if (ahead > 0) platform::AdvanceClock(static_cast<uint32_t>(ahead));
        DeliverKeyUp();
        if (!FireDueTimers() && ahead <= 0) platform::AdvanceClock(1);
        transcript_.Paint();
      } else {
        platform::AdvanceClock(static_cast<uint32_t>(left));
        return;
      }
    }
  }

  // A key goes down on a form and comes up at the next round of message
  // processing, on whichever form is active then (F1 opens help on the way
  // down; its release belongs to the help form).
  void PressKey(Form& form, uint16_t key) {
    key_up_ = key;
    key_up_pending_ = true;
    form.KeyDown(key);
    DeliverKeyUp();
  }

  void DeliverKeyUp() {
    if (!key_up_pending_) return;
    key_up_pending_ = false;
    if (Form* f = Screen().ActiveForm()) f->KeyUp(key_up_);
  }

  // ---- Console ----
  std::ostream& ConsoleOut() {
    return options_.console_out != nullptr ? *options_.console_out : std::cerr;
  }
  std::istream& ConsoleIn() {
    return options_.console_in != nullptr ? *options_.console_in : std::cin;
  }

  void ActConsole(Form* top, Form* modal, Form* main) {
    // A window that works on its own (the closing screen) is shown to the
    // person too, though it asks nothing.
    if (top != nullptr && (top != described_ || top->ShowSerial() != described_serial_) &&
        std::any_of(top->Timers().begin(), top->Timers().end(),
                    [](const Timer* t) { return t->Active(); })) {
      ConsoleOut() << ConsoleText(*top) << "  (this window works on its own; please wait)\n"
                   << std::flush;
      described_ = top;
      described_serial_ = top->ShowSerial();
    }
    // Timers first: windows that work on their own are not interrupted.
    if (WaitForTimer()) return;
    if (top == nullptr) user_.Fail("no dialog is showing and the console cannot go on");
    std::ostream& out = ConsoleOut();
    if (top != described_ || top->ShowSerial() != described_serial_) {
      out << ConsoleText(*top)
          << "  (Enter = marked button, a number = that button, esc, f1, "
             "? = commands)\n";
      described_ = top;
      described_serial_ = top->ShowSerial();
    }
    out << "> " << std::flush;
    std::string line;
    if (!std::getline(ConsoleIn(), line)) {
      out << "\n";
      user_.Fail("console input ended while " + FormLabel(*top) + " is showing");
    }
    waited_ = 0;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    std::string lower = line;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    Step st;
    st.op = Step::Op::Press;
    if (line.empty()) {
      st.key = VK_RETURN;
    } else if (lower == "esc") {
      st.key = VK_ESCAPE;
    } else if (lower == "f1") {
      st.key = VK_F1;
    } else if (lower == "?" || lower == "help") {
      out << kConsoleHelp;
      return;
    } else if (lower == "show") {
      described_ = nullptr;
      return;
    } else if (std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      Button* b = line.size() <= 3 ? NumberedButton(*top, std::stoi(line)) : nullptr;
      if (b == nullptr) {
        out << "  no button " << line << "\n";
        return;
      }
      st.op = Step::Op::Click;
      st.target = b->Name();
    } else {
      bool empty = false;
      std::string error;
      if (!ParseStepLine(line, st, empty, error)) {
        out << "  " << error << "\n";
        return;
      }
    }
    std::string why;
    if (st.op == Step::Op::Expect) {
      out << (ScriptedUser::Matches(st, *top) ? "  yes\n" : "  no\n");
    } else if (st.op == Step::Op::Wait) {
      json::Object o;
      o.Str("ev", "user").Str("action", "wait").Int("ms", st.index);
      transcript_.Emit(o);
      AdvanceWithTimers(static_cast<uint32_t>(std::max(0, st.index)), modal, main);
    } else if (!user_.PerformAction(st, *top, false, why)) {
      out << "  " << why << "\n";
    }
    // After an action the dialog is shown again when it is still on top.
    described_ = nullptr;
  }

  static constexpr const char* kConsoleHelp =
      "  <Enter>             press Enter (the button marked = Enter)\n"
      "  1, 2, ...           click the button with that number\n"
      "  esc, f1             press Escape, F1\n"
      "  type FIELD \"text\"   type into an edit field\n"
      "  click NAME          click a button by name, or click \"caption\"\n"
      "  press KEY           Enter, Escape, Tab, F1, Up, Down, PageUp, PageDown, Home, End\n"
      "  pick GROUP N        choose item N (from 0) of a radio group; pick GROUP \"text\"\n"
      "  select GRID ROW     select a row; dblclick GRID [ROW]; wheel down|up GRID\n"
      "  wait MS             let MS milliseconds pass\n"
      "  show                show the dialog again\n";

  Options options_;
  Transcript transcript_;
  ScriptedUser user_;
  bool key_up_pending_ = false;
  uint16_t key_up_ = 0;
  uint32_t waited_ = 0;  // virtual ms spent waiting on timers for the current step
  const Form* described_ = nullptr;
  uint64_t described_serial_ = 0;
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
