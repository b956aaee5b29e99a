// The scripted user, shared by the headless and the Win32 backends.
#include "ui/automation/scripted_user.h"

#include <algorithm>
#include <cstdio>

#include "base/cp1252.h"
#include "platform/process.h"
#include "ui/automation/text.h"

namespace ui::automation {

namespace {

// True when the UTF-8 text occurs in the CP1252 text, either as it stands or after StripAccel, so
// a step may leave out accelerator marks.
bool HasText(std::string_view cp1252, const std::string& utf8) {
  return Utf8(cp1252).find(utf8) != std::string::npos ||
         Utf8(StripAccel(cp1252)).find(utf8) != std::string::npos;
}

// A control a person can reach: it exists, has the expected kind, is
// visible and enabled.
template <typename T>
T* Reach(Form& form, const std::string& name, const char* what, std::string& why) {
  // The checks run in this order and the first that fails gives the reason, so a control that is
  // both hidden and disabled is reported as hidden.
  Control* c = form.FindControl(name);
  if (c == nullptr) {
    why = "no " + std::string(what) + " " + name + " on " + FormLabel(form);
    return nullptr;
  }
  T* t = dynamic_cast<T*>(c);
  if (t == nullptr) {
    why = name + " on " + FormLabel(form) + " is " + WithArticle(c->Kind()) + ", not " +
          WithArticle(what);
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

}  // namespace

// ---- ScriptedUser ----------------------------------------------------------------

ScriptedUser::ScriptedUser(const Script& script, Transcript& transcript, Actuator& actuator)
    : steps_(script.Steps()), transcript_(transcript), actuator_(actuator) {}

std::string ScriptedUser::Where(const Step& st) const {
  if (st.line > 0) return "script line " + std::to_string(st.line) + ": ";
  return "script step " + std::to_string(next_step_ + 1) + ": ";
}

// failing_ is set before anything is written, so CheckExit returns at once from then on. The
// failure goes to the transcript and to stderr, then the process ends with kScriptFailureExitCode.
void ScriptedUser::Fail(const std::string& message) {
  failing_ = true;
  failure_ = message;
  json::Object o;
  o.Str("ev", "failure").Str("message", message);
  transcript_.Emit(o);
  std::fprintf(stderr, "script failure: %s\n", message.c_str());
  std::fflush(stderr);
  platform::ExitProcess(kScriptFailureExitCode);
}

void ScriptedUser::CheckExit(uint32_t code, bool mute) {
  // There is nothing to report when the transcript already counts as exited, a failure is under
  // way, mute is set, or every step has been used.
  if (transcript_.Exited() || failing_ || mute || next_step_ >= steps_.size()) return;
  // The program ended while the script still waited for something.
  const Step& st = steps_[next_step_];
  Fail(Where(st) + "the program ended (exit code " + std::to_string(code) +
       ") before the script's step " + StepText(st));
}

// Past the last step every call fails, naming the topmost form the script cannot answer, or saying
// that no dialog is showing. Otherwise the reason from TryStep is prefixed with Where.
bool ScriptedUser::Next(Form* top, Form* modal, Form* main, std::string& why) {
  if (next_step_ < steps_.size()) {
    const Step& st = steps_[next_step_];
    if (TryStep(st, top, modal, main, why)) return true;
    why = Where(st) + why;
    return false;
  }
  why = top != nullptr ? "the script has no answer for " + FormLabel(*top)
                       : "the script ended while no dialog is showing";
  return false;
}

// A form target compares the class name or the name exactly, and a caption target compares the
// whole converted caption. Any other target is a text search over the caption and over the visible
// controls' texts, radio items and every grid cell, fixed rows included.
bool ScriptedUser::Matches(const Step& st, const Form& form) {
  if (st.target == "form") return form.ClassName() == st.arg || form.Name() == st.arg;
  if (st.target == "caption") return Utf8(form.Caption()) == st.arg;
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

bool ScriptedUser::TryStep(const Step& st, Form* top, Form* modal, Form* main, std::string& why) {
  // A wait needs no form and is consumed before the actuator runs, so a Next called while time
  // passes sees the step after it.
  if (st.op == Step::Op::Wait) {
    ++next_step_;
    json::Object o;
    o.Str("ev", "user").Str("action", "wait").Int("ms", st.index);
    transcript_.Emit(o);
    actuator_.Wait(static_cast<uint32_t>(std::max(0, st.index)), modal, main);
    return true;
  }
  if (top == nullptr) {
    why = "no dialog is showing for: " + StepText(st);
    return false;
  }
  // An expect step advances only when it matches, and it leaves the form untouched.
  if (st.op == Step::Op::Expect) {
    if (Matches(st, *top)) {
      ++next_step_;
      return true;
    }
    why = "expected " + st.target + " \"" + st.arg + "\" but " + FormLabel(*top) + " is showing";
    return false;
  }
  return PerformAction(st, *top, true, why);
}

// Finds the first visible button whose caption equals target, with or without accelerator marks.
// It is used when no control has target as its name.
Button* ScriptedUser::FindButton(Form& form, const std::string& target) {
  for (Control* c : form.Controls()) {
    auto* b = dynamic_cast<Button*>(c);
    if (b != nullptr && b->Visible() &&
        (Utf8(b->Text()) == target || Utf8(StripAccel(b->Text())) == target))
      return b;
  }
  return nullptr;
}

bool ScriptedUser::PerformAction(const Step& st, Form& form, bool consume, std::string& why) {
  json::Object o;
  o.Str("ev", "user");
  switch (st.op) {
    case Step::Op::Type: {
      auto* e = Reach<Edit>(form, st.target, "edit field", why);
      if (e == nullptr) return false;
      // The text is converted before the step is consumed, so a text that cannot be typed fails
      // without changing next_step_.
      const auto text = base::FromUtf8(st.arg);
      if (!text) {
        why = "the text \"" + st.arg + "\" cannot be typed (not in code page 1252)";
        return false;
      }
      if (consume) ++next_step_;
      o.Str("action", "type").Str("form", form.ClassName()).Str("control", e->Name());
      o.Str("text", st.arg);
      transcript_.Emit(o);
      actuator_.Type(form, *e, *text);
      return true;
    }
    case Step::Op::Click: {
      // A name is tried before a caption, so a control with that name wins over a button with that
      // caption. Any visible, enabled control that takes focus can be clicked, not only a button.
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
        why = c->Name() + " is " + WithArticle(c->Kind()) + " and cannot be clicked";
        return false;
      }
      if (consume) ++next_step_;
      o.Str("action", "click").Str("form", form.ClassName()).Str("control", c->Name());
      transcript_.Emit(o);
      actuator_.Click(form, *c);
      return true;
    }
    case Step::Op::Press: {
      if (consume) ++next_step_;
      o.Str("action", "press").Str("form", form.ClassName()).Str("key", KeyName(st.key, st.shift));
      transcript_.Emit(o);
      actuator_.Press(form, st.key, st.shift);
      return true;
    }
    case Step::Op::Pick: {
      auto* g = Reach<RadioGroup>(form, st.target, "radio group", why);
      if (g == nullptr) return false;
      int index = st.index;
      const int count = static_cast<int>(g->Items().size());
      // index -1 means the step names the item by text. The first item equal to arg, with or
      // without accelerator marks, is picked.
      if (index < 0) {
        for (int i = 0; i < count && index < 0; ++i) {
          const std::string& item = g->Items()[static_cast<size_t>(i)];
          if (Utf8(item) == st.arg || Utf8(StripAccel(item)) == st.arg) index = i;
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
      if (consume) ++next_step_;
      o.Str("action", "pick").Str("form", form.ClassName()).Str("control", g->Name());
      o.Int("index", index);
      transcript_.Emit(o);
      actuator_.Pick(form, *g, index);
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
      // Rows below fixed_rows are headers: with fixed_rows 1 and row_count 5, only rows 1 to 4 are
      // accepted. Wheel steps and a double-click without a row skip this check and pass row -1.
      if (wants_row && (st.index < grid->fixed_rows || st.index >= grid->row_count)) {
        why = "grid " + grid->Name() + " has no row " + std::to_string(st.index);
        return false;
      }
      if (consume) ++next_step_;
      const char* action = st.op == Step::Op::SelectRow     ? "select"
                           : st.op == Step::Op::DoubleClick ? "dblclick"
                           : st.op == Step::Op::WheelDown   ? "wheel down"
                                                            : "wheel up";
      o.Str("action", action).Str("form", form.ClassName()).Str("control", grid->Name());
      if (wants_row) o.Int("row", st.index);
      transcript_.Emit(o);
      actuator_.GridAction(form, *grid, st.op, wants_row ? st.index : -1);
      return true;
    }
    // Expect and wait are handled in TryStep. They reach this point only when PerformAction is
    // called directly with them, which gives the failure below.
    case Step::Op::Expect:
    case Step::Op::Wait:
      break;
  }
  why = "cannot perform " + StepText(st);
  return false;
}

}  // namespace ui::automation
