// The transcript writer and the scripted user, shared by the headless and
// the Win32 backends.
#include "ui/headless/automation.h"

#include <algorithm>
#include <iostream>

#include "base/cp1252.h"
#include "platform/platform.h"
#include "ui/headless/internal.h"

namespace ui::headless {

namespace {

using namespace internal;

// Script arguments are UTF-8, so every program text is converted before it is compared.
std::string U(std::string_view cp) {
  return base::ToUtf8(cp);
}

// "a label", "an edit"
std::string A(std::string_view word) {
  // Only lower-case first letters count as vowels.
  const bool vowel =
      !word.empty() && std::string_view("aeiou").find(word[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(word);
}

// A substring match on the raw text or on the text without access-key marks. For example,
// "Schließen" is not found in "S&chließen" but is found in its stripped form.
bool HasText(std::string_view cp1252, const std::string& utf8) {
  return U(cp1252).find(utf8) != std::string::npos ||
         U(StripAccel(cp1252)).find(utf8) != std::string::npos;
}

// Whether a grid pointer still belongs to a live form (grids die before
// the backend hears of their form's end, so the pointer is only compared).
Form* LiveOwner(const StringGrid* grid) {
  // Returns the form whose control list holds the pointer, comparing only; a grid whose form is
  // gone gives nullptr.
  for (Form* f : Screen().Forms()) {
    const auto& cs = f->Controls();
    if (std::find(cs.begin(), cs.end(), grid) != cs.end()) return f;
  }
  return nullptr;
}

// A control a person can reach: it exists, has the expected kind, is
// visible and enabled.
template <typename T>
T* Reach(Form& form, const std::string& name, const char* what, std::string& why) {
  // Checks in order: existence, kind, visibility, enabled. why gets the first failing reason, for
  // example "Name on Tinfofrm "Info" is a label, not an edit field".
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

}  // namespace

// ---- MessageBoxForm --------------------------------------------------------------

MessageBoxForm::MessageBoxForm(std::string_view caption, std::string_view message)
    : Form("MessageBox", "MessageBox") {
  border_style = BorderStyle::Dialog;
  border_icons = BorderIcons{true, false, false};
  position = Position::ScreenCenter;
  // The width is about 6 pixels per message character, kept between 160 and 640: 20 characters
  // give 180.
  const int width = std::clamp(static_cast<int>(message.size()) * 6 + 60, 160, 640);
  SetClientSize(width, 96);
  SetCaption(caption);
  text.SetBounds(16, 16, width - 32, 28);
  text.SetText(message);
  ok.SetBounds((width - 75) / 2, 56, 75, 25);
  ok.cancel = true;
}

// ---- Transcript ------------------------------------------------------------------

Transcript::Transcript(std::ostream* out, uint32_t start_ticks)
    : out_(out != nullptr ? out : &std::cout), start_(start_ticks) {}

void Transcript::Emit(json::Object& o) {
  if (exited_) return;
  o.Int("t", platform::GetTickCount() - start_);
  lines_.push_back(o.Done());
  *out_ << lines_.back() << '\n' << std::flush;
}

bool Transcript::IsReported(const Form& f) const {
  return std::find(reported_.begin(), reported_.end(), &f) != reported_.end();
}

void Transcript::MarkDirty(StringGrid& grid) {
  if (std::find(dirty_.begin(), dirty_.end(), &grid) == dirty_.end()) dirty_.push_back(&grid);
}

void Transcript::FormDestroyed(Form& form) {
  pending_.erase(std::remove(pending_.begin(), pending_.end(), &form), pending_.end());
  reported_.erase(std::remove(reported_.begin(), reported_.end(), &form), reported_.end());
}

void Transcript::FormShown(Form& form) {
  pending_.push_back(&form);
}

void Transcript::FormHidden(Form& form) {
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

bool Transcript::Changed(Control& control, std::string_view prop) {
  if (exited_) return false;
  Form* form = control.OwnerForm();
  if (form == nullptr) return false;
  auto* grid = dynamic_cast<StringGrid*>(&control);
  if (grid != nullptr) MarkDirty(*grid);
  // Property names are plain strings here: "cells" only marks the grid dirty, and the other names
  // pass through.
  if (!IsReported(*form) || prop == "cells") return false;
  if (&control != form && !control.Visible() && prop != "visible") return false;
  const std::string value = PropertyJson(control, prop);
  if (value.empty()) return false;
  json::Object o;
  o.Str("ev", "change").Str("form", form->ClassName());
  if (&control == form) {
    // The form's "text" property is reported as "caption".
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
  return true;
}

void Transcript::FocusChanged(Form& form, Control* control) {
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

void Transcript::CursorChanged(Cursor cursor) {
  json::Object o;
  o.Str("ev", "cursor").Str("cursor", CursorName(cursor));
  Emit(o);
}

void Transcript::GridInvalidated(StringGrid& grid) {
  MarkDirty(grid);
}

void Transcript::Tone(uint32_t freq, uint32_t ms) {
  json::Object o;
  o.Str("ev", "tone").Int("freq", freq).Int("ms", ms);
  Emit(o);
}

void Transcript::Port(uint16_t port, uint8_t value) {
  json::Object o;
  o.Str("ev", "port").Int("port", port).Int("value", value);
  Emit(o);
}

void Transcript::Exit(uint32_t code) {
  if (exited_) return;
  // Pending forms get show lines without grids, then the exit line; exited_ is set last so these
  // still pass Emit.
  for (Form* f : std::vector<Form*>(pending_)) ReportShow(*f, false);
  pending_.clear();
  json::Object o;
  o.Str("ev", "exit").Int("code", code);
  Emit(o);
  exited_ = true;
}

void Transcript::ReportShow(Form& form, bool with_grids) {
  if (exited_) return;
  // Registered before writing, so a later hide produces a close line, for message boxes too.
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
  o.Raw("client",
        "[" + std::to_string(form.ClientWidth()) + "," + std::to_string(form.ClientHeight()) + "]");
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
    // Taken out of dirty_ because it is written whole here, so Paint does not write it again.
    dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), grid), dirty_.end());
    ReportGrid(form, *grid);
  }
}

void Transcript::ReportGrid(Form& form, StringGrid& grid) {
  // Per drawn row, builds parallel arrays of texts, fills, colours and styles; an unset fill or
  // colour becomes null.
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

void Transcript::Paint() {
  while (!pending_.empty()) {
    Form* f = pending_.front();
    pending_.erase(pending_.begin());
    ReportShow(*f, true);
  }
  while (!dirty_.empty()) {
    StringGrid* grid = dirty_.front();
    dirty_.erase(dirty_.begin());
    // The pointer may be stale, so it is dereferenced only after LiveOwner finds a live form.
    Form* owner = LiveOwner(grid);
    if (owner != nullptr && IsReported(*owner) && grid->Visible()) ReportGrid(*owner, *grid);
  }
}

// ---- ScriptedUser ----------------------------------------------------------------

ScriptedUser::ScriptedUser(const Script& script, Transcript& transcript, Actuator& actuator)
    : steps_(script.Steps()), transcript_(transcript), actuator_(actuator) {}

// Uses the script line when known, otherwise the 1-based index of the current step.
std::string ScriptedUser::Where(const Step& st) const {
  if (st.line > 0) return "script line " + std::to_string(st.line) + ": ";
  return "script step " + std::to_string(next_step_ + 1) + ": ";
}

void ScriptedUser::Fail(const std::string& message) {
  // failing_ makes CheckExit return early, so an exit after this failure does not report a second
  // one. The message goes to both the transcript and standard error before the process exits with
  // kScriptFailureExitCode.
  failing_ = true;
  failure_ = message;
  json::Object o;
  o.Str("ev", "failure").Str("message", message);
  transcript_.Emit(o);
  std::cerr << "script failure: " << message << std::endl;
  platform::ExitProcess(kScriptFailureExitCode);
}

void ScriptedUser::CheckExit(uint32_t code, bool mute) {
  // No complaint if the exit line was already written, a failure is under way, the caller asks for
  // silence, or every step was used.
  if (transcript_.Exited() || failing_ || mute || next_step_ >= steps_.size()) return;
  // The program ended while the script still waited for something.
  const Step& st = steps_[next_step_];
  Fail(Where(st) + "the program ended (exit code " + std::to_string(code) +
       ") before the script's step " + StepText(st));
}

// Returns true when the current step was carried out. Otherwise why says where the script stands:
// the failing step's position and reason, or, once all steps are used, which form had no answer.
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

bool ScriptedUser::Matches(const Step& st, const Form& form) {
  // "form" matches the class or the name, and "caption" matches the exact UTF-8 caption. Any other
  // target searches for a substring in the caption, the texts of visible controls, radio items and
  // every grid cell, including rows scrolled out of view.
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

bool ScriptedUser::TryStep(const Step& st, Form* top, Form* modal, Form* main, std::string& why) {
  // A wait is used up whether or not a dialog shows. st.index holds the milliseconds, and a
  // negative value waits 0.
  if (st.op == Step::Op::Wait) {
    ++next_step_;
    json::Object o;
    o.Str("ev", "user").Str("action", "wait").Int("ms", st.index);
    transcript_.Emit(o);
    actuator_.Wait(static_cast<uint32_t>(std::max(0, st.index)), modal, main);
    return true;
  }
  // Every other step needs a form to act on.
  if (top == nullptr) {
    why = "no dialog is showing for: " + StepText(st);
    return false;
  }
  // A matching expectation only moves to the next step; it writes no transcript line.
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

// Returns the first visible button whose caption equals the target, either raw or without
// access-key marks, so "Ja" finds a button captioned "&Ja".
Button* ScriptedUser::FindButton(Form& form, const std::string& target) {
  for (Control* c : form.Controls()) {
    auto* b = dynamic_cast<Button*>(c);
    if (b != nullptr && b->Visible() &&
        (U(b->Text()) == target || U(StripAccel(b->Text())) == target))
      return b;
  }
  return nullptr;
}

// consume advances next_step_ only after every check has passed, and before the transcript line
// and the actuator call. Anything the actuator triggers that asks for the next step therefore sees
// the following one.
bool ScriptedUser::PerformAction(const Step& st, Form& form, bool consume, std::string& why) {
  json::Object o;
  o.Str("ev", "user");
  switch (st.op) {
    case Step::Op::Type: {
      auto* e = Reach<Edit>(form, st.target, "edit field", why);
      if (e == nullptr) return false;
      // Text that code page 1252 cannot hold is refused before anything is typed.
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
      // The name is tried first, then a visible button's caption.
      Control* c = form.FindControl(st.target);
      if (c == nullptr) c = FindButton(form, st.target);
      if (c == nullptr) {
        why = "no button " + st.target + " on " + FormLabel(form);
        return false;
      }
      auto* b = dynamic_cast<Button*>(c);
      // Messages call a button a "button" and any other control by its own kind.
      const char* what = b != nullptr ? "button" : c->Kind();
      if (!c->Visible()) {
        why = std::string(what) + " " + c->Name() + " is hidden";
        return false;
      }
      if (!c->Enabled()) {
        why = std::string(what) + " " + c->Name() + " is disabled";
        return false;
      }
      // Controls that cannot take focus, such as labels, are refused as click targets.
      if (!c->TakesFocus()) {
        why = c->Name() + " is " + A(c->Kind()) + " and cannot be clicked";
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
      o.Str("action", "press").Str("form", form.ClassName()).Str("key", KeyName(st.key));
      transcript_.Emit(o);
      actuator_.Press(form, st.key);
      return true;
    }
    case Step::Op::Pick: {
      auto* g = Reach<RadioGroup>(form, st.target, "radio group", why);
      if (g == nullptr) return false;
      // A given index is used as is; a negative one means the item is looked up by its text, raw
      // or without access-key marks.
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
      // SelectRow always names a row, DoubleClick only when an index is given, and the wheel never
      // does. Named rows must be scrollable: with 1 fixed row and 10 rows, only 1 to 9 are
      // accepted.
      const bool wants_row =
          st.op == Step::Op::SelectRow || (st.op == Step::Op::DoubleClick && st.index >= 0);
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
      // -1 tells the actuator that no row was named.
      actuator_.GridAction(form, *grid, st.op, wants_row ? st.index : -1);
      return true;
    }
    // Expect and Wait are handled in TryStep; here they fall through to the "cannot perform"
    // reason.
    case Step::Op::Expect:
    case Step::Op::Wait:
      break;
  }
  why = "cannot perform " + StepText(st);
  return false;
}

}  // namespace ui::headless
