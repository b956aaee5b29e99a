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

// "a label", "an edit"
std::string A(std::string_view word) {
  const bool vowel =
      !word.empty() && std::string_view("aeiou").find(word[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(word);
}

// The plain message box as a form, so that scripts answer it like any
// dialog: class "MessageBox", the text in "Text", one button "OK" that
// Enter and Escape both press.
class MessageBoxForm : public Form {
 public:
  MessageBoxForm(std::string_view caption, std::string_view message)
      : Form("MessageBox", "MessageBox") {
    border_style = BorderStyle::Dialog;
    border_icons = BorderIcons{true, false, false};
    position = Position::ScreenCenter;
    const int width = std::clamp(static_cast<int>(message.size()) * 6 + 60, 160, 640);
    SetClientSize(width, 96);
    SetCaption(caption);
    text.SetBounds(16, 16, width - 32, 28);
    text.SetText(message);
    ok.SetBounds((width - 75) / 2, 56, 75, 25);
    ok.cancel = true;
  }
  Label text{this, "Text"};
  Button ok{this, "OK", ButtonKind::OK};
};

class HeadlessBackend final : public Backend, public platform::Observer {
 public:
  explicit HeadlessBackend(Options options)
      : options_(std::move(options)),
        out_(options_.transcript != nullptr ? options_.transcript : &std::cout),
        start_(options_.start_ticks) {}

  // ---- What Session reads ----
  std::vector<std::string> lines;
  std::string failure;
  size_t next_step = 0;
  Options& options() { return options_; }

  // ---- Backend ----
  void FormCreated(Form& /*form*/) override {}

  void FormDestroyed(Form& form) override {
    pending_.erase(std::remove(pending_.begin(), pending_.end(), &form), pending_.end());
    reported_.erase(std::remove(reported_.begin(), reported_.end(), &form), reported_.end());
  }

  void FormShown(Form& form) override { pending_.push_back(&form); }

  void FormHidden(Form& form) override {
    // A form that goes before it was painted was still there for a moment.
    if (std::find(pending_.begin(), pending_.end(), &form) != pending_.end()) {
      pending_.erase(std::remove(pending_.begin(), pending_.end(), &form), pending_.end());
      ReportShow(form, true);
    }
    if (!IsReported(form)) return;
    reported_.erase(std::remove(reported_.begin(), reported_.end(), &form), reported_.end());
    json::Object o;
    o.Str("ev", "close").Str("form", form.ClassName()).Str("name", form.Name());
    o.Int("result", form.ModalResult());
    Emit(o);
  }

  void RunModal(Form& form) override { Loop(&form, nullptr); }
  void RunMain(Form& main_form) override { Loop(nullptr, &main_form); }

  void ProcessMessages() override {
    DeliverKeyUp();
    FireDueTimers();
    Paint();
    platform::AdvanceClock(1);
  }

  void Changed(Control& control, const char* property) override {
    if (exited_) return;
    Form* form = control.OwnerForm();
    if (form == nullptr) return;
    const std::string_view prop = property;
    auto* grid = dynamic_cast<StringGrid*>(&control);
    if (grid != nullptr) MarkDirty(*grid);
    if (!IsReported(*form) || prop == "cells") return;
    if (&control != form && !control.Visible() && prop != "visible") return;
    const std::string value = PropertyJson(control, prop);
    if (value.empty()) return;
    json::Object o;
    o.Str("ev", "change").Str("form", form->ClassName());
    if (&control == form) {
      o.Str("prop", prop == "text" ? "caption" : prop);
    } else {
      o.Str("control", control.Name()).Str("prop", prop);
    }
    o.Raw("value", value);
    // A control that appears is described whole: its texts were not reported.
    if (&control != form && prop == "visible" && control.Visible()) {
      o.Raw("control_state", ControlJson(control));
    }
    Emit(o);
    if (options_.console && prop == "text" && control.Visible() && !control.Text().empty() &&
        dynamic_cast<Button*>(&control) == nullptr && dynamic_cast<Edit*>(&control) == nullptr) {
      ConsoleOut() << "  " << U(control.Text()) << "\n" << std::flush;
    }
  }

  void FocusChanged(Form& form, Control* control) override {
    if (exited_ || !IsReported(form)) return;
    json::Object o;
    o.Str("ev", "focus").Str("form", form.ClassName());
    if (control != nullptr) {
      o.Str("control", control->Name());
    } else {
      o.Null("control");
    }
    Emit(o);
  }

  void CursorChanged(Cursor cursor) override {
    json::Object o;
    o.Str("ev", "cursor").Str("cursor", CursorName(cursor));
    Emit(o);
  }

  void MessageBox(std::string_view caption, std::string_view text) override {
    MessageBoxForm box(caption, text);
    box.ShowModal();
  }

  void GridInvalidated(StringGrid& grid) override { MarkDirty(grid); }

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
  void OnBeep(uint32_t freq, uint32_t ms) override {
    json::Object o;
    o.Str("ev", "tone").Int("freq", freq).Int("ms", ms);
    Emit(o);
  }

  void OnPortOut(uint16_t port, uint8_t value) override {
    json::Object o;
    o.Str("ev", "port").Int("port", port).Int("value", value);
    Emit(o);
  }

  void OnExit(uint32_t code) override {
    if (exited_) return;
    const auto& steps = options_.script.Steps();
    if (!failing_ && !options_.console && next_step < steps.size()) {
      // The program ended while the script still waited for something.
      const Step& st = steps[next_step];
      Fail(Where(st) + "the program ended (exit code " + std::to_string(code) +
           ") before the script's step " + StepText(st));
    }
    for (Form* f : std::vector<Form*>(pending_)) ReportShow(*f, false);
    pending_.clear();
    json::Object o;
    o.Str("ev", "exit").Int("code", code);
    Emit(o);
    exited_ = true;
  }

  void SetWorkArea(Rect r) { options_.work_area = r; }

 private:
  // ---- The transcript ----
  uint32_t Now() const { return platform::GetTickCount() - start_; }

  void Emit(json::Object& o) {
    if (exited_) return;
    o.Int("t", Now());
    lines.push_back(o.Done());
    *out_ << lines.back() << '\n' << std::flush;
  }

  bool IsReported(const Form& f) const {
    return std::find(reported_.begin(), reported_.end(), &f) != reported_.end();
  }

  void MarkDirty(StringGrid& grid) {
    if (std::find(dirty_.begin(), dirty_.end(), &grid) == dirty_.end()) dirty_.push_back(&grid);
  }

  // Whether a grid pointer still belongs to a live form (grids die before
  // the backend hears of their form's end, so the pointer is only compared).
  static Form* LiveOwner(const StringGrid* grid) {
    for (Form* f : Screen().Forms()) {
      const auto& cs = f->Controls();
      if (std::find(cs.begin(), cs.end(), grid) != cs.end()) return f;
    }
    return nullptr;
  }

  void ReportShow(Form& form, bool with_grids) {
    if (exited_) return;
    reported_.push_back(&form);
    json::Object o;
    if (auto* box = dynamic_cast<MessageBoxForm*>(&form)) {
      o.Str("ev", "message").Str("form", form.ClassName());
      o.Cp("caption", form.Caption()).Cp("text", box->text.Text());
      Emit(o);
      return;
    }
    o.Str("ev", "show").Str("form", form.ClassName()).Str("name", form.Name());
    o.Cp("caption", form.Caption()).Bool("modal", form.IsModal());
    o.Raw("client", "[" + std::to_string(form.ClientWidth()) + "," +
                        std::to_string(form.ClientHeight()) + "]");
    o.Raw("outer", "[" + std::to_string(form.Width()) + "," + std::to_string(form.Height()) + "]");
    o.Raw("pos", "[" + std::to_string(form.Left()) + "," + std::to_string(form.Top()) + "]");
    o.Str("state", StateName(form.GetWindowState())).Str("border", BorderName(form.border_style));
    o.Str("color", Hex(form.GetColor())).Raw("font", FontJson(form.GetFont()));
    o.Raw("controls", FormControlsJson(form));
    if (form.ActiveControl() != nullptr) {
      o.Str("focus", form.ActiveControl()->Name());
    } else {
      o.Null("focus");
    }
    Emit(o);
    if (!with_grids) return;
    for (Control* c : form.Controls()) {
      auto* grid = dynamic_cast<StringGrid*>(c);
      if (grid == nullptr || !grid->Visible()) continue;
      dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), grid), dirty_.end());
      ReportGrid(form, *grid);
    }
  }

  void ReportGrid(Form& form, StringGrid& grid) {
    const DrawnGrid d = DrawGrid(grid);
    std::vector<std::string> rows, cells, fills, colors, styles;
    for (int r : d.rows) rows.push_back(std::to_string(r));
    for (const auto& row : d.cells) {
      std::vector<std::string> t, f, c, s;
      for (const DrawnCell& cell : row) {
        t.push_back(json::QuoteCp(cell.text));
        f.push_back(cell.fill ? json::Quote(Hex(*cell.fill)) : "null");
        c.push_back(cell.color ? json::Quote(Hex(*cell.color)) : "null");
        s.push_back(json::Quote(cell.style));
      }
      cells.push_back(json::Array(t));
      fills.push_back(json::Array(f));
      colors.push_back(json::Array(c));
      styles.push_back(json::Array(s));
    }
    json::Object o;
    o.Str("ev", "grid").Str("form", form.ClassName()).Str("control", grid.Name());
    o.Int("row", grid.Row()).Int("top_row", grid.TopRow());
    o.Raw("rows", json::Array(rows)).Raw("cells", json::Array(cells));
    o.Raw("fill", json::Array(fills)).Raw("color", json::Array(colors));
    o.Raw("style", json::Array(styles));
    Emit(o);
  }

  // Paints what waits: forms shown since the last round, then grids whose
  // look changed.
  void Paint() {
    while (!pending_.empty()) {
      Form* f = pending_.front();
      pending_.erase(pending_.begin());
      ReportShow(*f, true);
    }
    while (!dirty_.empty()) {
      StringGrid* grid = dirty_.front();
      dirty_.erase(dirty_.begin());
      Form* owner = LiveOwner(grid);
      if (owner != nullptr && IsReported(*owner) && grid->Visible()) ReportGrid(*owner, *grid);
    }
  }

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
      Paint();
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
    const auto& steps = options_.script.Steps();
    std::string why;
    if (next_step < steps.size()) {
      const Step& st = steps[next_step];
      if (TryStep(st, top, modal, main, why)) {
        waited_ = 0;
        return;
      }
      why = Where(st) + why;
    } else {
      why = top != nullptr ? "the script has no answer for " + FormLabel(*top)
                           : "the script ended while no dialog is showing";
    }
    if (WaitForTimer()) return;
    Fail(why);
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
        Paint();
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

  [[noreturn]] void Fail(const std::string& message) {
    failing_ = true;
    failure = message;
    json::Object o;
    o.Str("ev", "failure").Str("message", message);
    Emit(o);
    std::cerr << "script failure: " << message << std::endl;
    platform::ExitProcess(kScriptFailureExitCode);
  }

  std::string Where(const Step& st) const {
    if (st.line > 0) return "script line " + std::to_string(st.line) + ": ";
    return "script step " + std::to_string(next_step + 1) + ": ";
  }

  // ---- Steps ----
  static bool HasText(std::string_view cp1252, const std::string& utf8) {
    return U(cp1252).find(utf8) != std::string::npos ||
           U(StripAccel(cp1252)).find(utf8) != std::string::npos;
  }

  static bool Matches(const Step& st, const Form& form) {
    if (st.target == "form") return form.ClassName() == st.arg || form.Name() == st.arg;
    if (st.target == "caption") return U(form.Caption()) == st.arg;
    if (HasText(form.Caption(), st.arg)) return true;
    for (const Control* c : form.Controls()) {
      if (!c->Visible()) continue;
      if (HasText(c->Text(), st.arg)) return true;
      if (const auto* g = dynamic_cast<const RadioGroup*>(c)) {
        for (const auto& item : g->Items())
          if (HasText(item, st.arg)) return true;
      }
      if (const auto* grid = dynamic_cast<const StringGrid*>(c)) {
        for (int r = 0; r < grid->row_count; ++r)
          for (int k = 0; k < grid->col_count; ++k)
            if (HasText(grid->Cell(k, r), st.arg)) return true;
      }
    }
    return false;
  }

  bool TryStep(const Step& st, Form* top, Form* modal, Form* main, std::string& why) {
    if (st.op == Step::Op::Wait) {
      ++next_step;
      json::Object o;
      o.Str("ev", "user").Str("action", "wait").Int("ms", st.index);
      Emit(o);
      AdvanceWithTimers(static_cast<uint32_t>(std::max(0, st.index)), modal, main);
      return true;
    }
    if (top == nullptr) {
      why = "no dialog is showing for: " + StepText(st);
      return false;
    }
    if (st.op == Step::Op::Expect) {
      if (Matches(st, *top)) {
        ++next_step;
        return true;
      }
      why = "expected " + st.target + " \"" + st.arg + "\" but " + FormLabel(*top) + " is showing";
      return false;
    }
    return PerformAction(st, *top, true, why);
  }

  // A control a person can reach: it exists, has the expected kind, is
  // visible and enabled.
  template <typename T>
  T* Reach(Form& form, const std::string& name, const char* what, std::string& why) {
    Control* c = form.FindControl(name);
    if (c == nullptr) {
      why = "no " + std::string(what) + " " + name + " on " + FormLabel(form);
      return nullptr;
    }
    T* t = dynamic_cast<T*>(c);
    if (t == nullptr) {
      why = name + " on " + FormLabel(form) + " is " + A(c->Kind()) + ", not " + A(what);
      return nullptr;
    }
    if (!c->Visible()) {
      why = std::string(what) + " " + name + " is hidden";
      return nullptr;
    }
    if (!c->Enabled()) {
      why = std::string(what) + " " + name + " is disabled";
      return nullptr;
    }
    return t;
  }

  // A button by name, or by its caption with or without the & marks.
  Button* FindButton(Form& form, const std::string& target) {
    for (Control* c : form.Controls()) {
      auto* b = dynamic_cast<Button*>(c);
      if (b != nullptr && b->Visible() &&
          (U(b->Text()) == target || U(StripAccel(b->Text())) == target))
        return b;
    }
    return nullptr;
  }

  void User(json::Object& o) { Emit(o); }

  // Performs an action on a form as a person would; when it cannot be done
  // now, says why and changes nothing. consume: the step comes from the script.
  bool PerformAction(const Step& st, Form& form, bool consume, std::string& why) {
    json::Object o;
    o.Str("ev", "user");
    switch (st.op) {
      case Step::Op::Type: {
        auto* e = Reach<Edit>(form, st.target, "edit field", why);
        if (e == nullptr) return false;
        const auto text = base::FromUtf8(st.arg);
        if (!text) {
          why = "the text \"" + st.arg + "\" cannot be typed (not in code page 1252)";
          return false;
        }
        if (consume) ++next_step;
        o.Str("action", "type").Str("form", form.ClassName()).Str("control", e->Name());
        o.Str("text", st.arg);
        User(o);
        e->SetFocus();
        e->TypeText(*text);
        return true;
      }
      case Step::Op::Click: {
        Control* c = form.FindControl(st.target);
        if (c == nullptr) c = FindButton(form, st.target);
        if (c == nullptr) {
          why = "no button " + st.target + " on " + FormLabel(form);
          return false;
        }
        auto* b = dynamic_cast<Button*>(c);
        const char* what = b != nullptr ? "button" : c->Kind();
        if (!c->Visible()) {
          why = std::string(what) + " " + c->Name() + " is hidden";
          return false;
        }
        if (!c->Enabled()) {
          why = std::string(what) + " " + c->Name() + " is disabled";
          return false;
        }
        if (!c->TakesFocus()) {
          why = c->Name() + " is " + A(c->Kind()) + " and cannot be clicked";
          return false;
        }
        if (consume) ++next_step;
        o.Str("action", "click").Str("form", form.ClassName()).Str("control", c->Name());
        User(o);
        c->SetFocus();
        if (b != nullptr) b->Click();
        return true;
      }
      case Step::Op::Press: {
        if (consume) ++next_step;
        o.Str("action", "press").Str("form", form.ClassName()).Str("key", KeyName(st.key));
        User(o);
        PressKey(form, st.key);
        return true;
      }
      case Step::Op::Pick: {
        auto* g = Reach<RadioGroup>(form, st.target, "radio group", why);
        if (g == nullptr) return false;
        int index = st.index;
        const int count = static_cast<int>(g->Items().size());
        if (index < 0) {
          for (int i = 0; i < count && index < 0; ++i) {
            const std::string& item = g->Items()[static_cast<size_t>(i)];
            if (U(item) == st.arg || U(StripAccel(item)) == st.arg) index = i;
          }
          if (index < 0) {
            why = "radio group " + g->Name() + " has no item \"" + st.arg + "\"";
            return false;
          }
        } else if (index >= count) {
          why = "radio group " + g->Name() + " has no item " + std::to_string(index) + " (it has " +
                std::to_string(count) + ")";
          return false;
        }
        if (consume) ++next_step;
        o.Str("action", "pick").Str("form", form.ClassName()).Str("control", g->Name());
        o.Int("index", index);
        User(o);
        g->SetFocus();
        g->SetItemIndex(index);
        return true;
      }
      case Step::Op::SelectRow:
      case Step::Op::DoubleClick:
      case Step::Op::WheelDown:
      case Step::Op::WheelUp: {
        auto* grid = Reach<StringGrid>(form, st.target, "grid", why);
        if (grid == nullptr) return false;
        const bool wants_row =
            st.op == Step::Op::SelectRow || (st.op == Step::Op::DoubleClick && st.index >= 0);
        if (wants_row && (st.index < grid->fixed_rows || st.index >= grid->row_count)) {
          why = "grid " + grid->Name() + " has no row " + std::to_string(st.index);
          return false;
        }
        if (consume) ++next_step;
        const char* action = st.op == Step::Op::SelectRow     ? "select"
                             : st.op == Step::Op::DoubleClick ? "dblclick"
                             : st.op == Step::Op::WheelDown   ? "wheel down"
                                                              : "wheel up";
        o.Str("action", action).Str("form", form.ClassName()).Str("control", grid->Name());
        if (wants_row) o.Int("row", st.index);
        User(o);
        if (st.op == Step::Op::WheelDown) {
          grid->WheelDown();
        } else if (st.op == Step::Op::WheelUp) {
          grid->WheelUp();
        } else {
          grid->SetFocus();
          if (wants_row) grid->SetRow(st.index);
          if (st.op == Step::Op::DoubleClick) grid->DblClick();
        }
        return true;
      }
      case Step::Op::Expect:
      case Step::Op::Wait:
        break;
    }
    why = "cannot perform " + StepText(st);
    return false;
  }

  // ---- Console ----
  std::ostream& ConsoleOut() {
    return options_.console_out != nullptr ? *options_.console_out : std::cerr;
  }
  std::istream& ConsoleIn() {
    return options_.console_in != nullptr ? *options_.console_in : std::cin;
  }

  void ActConsole(Form* top, Form* modal, Form* main) {
    // Timers first: windows that work on their own are not interrupted.
    if (WaitForTimer()) return;
    if (top == nullptr) Fail("no dialog is showing and the console cannot go on");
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
      Fail("console input ended while " + FormLabel(*top) + " is showing");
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
      out << (Matches(st, *top) ? "  yes\n" : "  no\n");
    } else if (st.op == Step::Op::Wait) {
      json::Object o;
      o.Str("ev", "user").Str("action", "wait").Int("ms", st.index);
      Emit(o);
      AdvanceWithTimers(static_cast<uint32_t>(std::max(0, st.index)), modal, main);
    } else if (!PerformAction(st, *top, false, why)) {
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
  std::ostream* out_;
  uint32_t start_;
  std::vector<Form*> pending_;   // shown, not yet painted
  std::vector<Form*> reported_;  // painted and still showing
  std::vector<StringGrid*> dirty_;
  bool key_up_pending_ = false;
  uint16_t key_up_ = 0;
  uint32_t waited_ = 0;  // virtual ms spent waiting on timers for the current step
  bool failing_ = false;
  bool exited_ = false;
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
  return impl_->backend->lines;
}

size_t Session::RemainingSteps() const {
  return impl_->backend->options().script.Steps().size() - impl_->backend->next_step;
}

const std::string& Session::Failure() const {
  return impl_->backend->failure;
}

void Session::SetWorkArea(Rect r) {
  impl_->backend->SetWorkArea(r);
}

}  // namespace ui::headless
