// The console mode: a person at the terminal answers the dialogs.
#include "ui/headless/console.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "ui/automation/describe.h"
#include "ui/automation/text.h"

namespace ui::headless {

using namespace automation;

namespace {

// Printed when the person enters "?" or "help"; apart from Enter, a number, esc, f1 and show,
// every command listed here goes through ParseStepLine.
constexpr const char* kConsoleHelp =
    "  <Enter>             press Enter (the button marked = Enter)\n"
    "  1, 2, ...           click the button with that number\n"
    "  esc, f1             press Escape, F1\n"
    "  type FIELD \"text\"   type into an edit field\n"
    "  click NAME          click a button by name, or click \"caption\"\n"
    "  press KEY           Enter, Escape, Tab, F1, Up, Down, PageUp, PageDown, Home, End,\n"
    "                      a letter; Alt+C presses the button marked C, Shift+Tab\n"
    "  pick GROUP N        choose item N (from 0) of a radio group; pick GROUP \"text\"\n"
    "  select GRID ROW     select a row; dblclick GRID [ROW]; wheel down|up GRID\n"
    "  wait MS             let MS milliseconds pass\n"
    "  show                show the dialog again\n";

// A window with a running timer of its own works on its own (the closing
// screen closes itself): the person waits for it instead of answering.
bool WorksOnItsOwn(const Form& f) {
  // True when at least one of the form's timers is active; a form with no timers never counts as
  // working on its own.
  return std::any_of(f.Timers().begin(), f.Timers().end(),
                     [](const Timer* t) { return t->Active(); });
}

}  // namespace

// Only references are kept, so every object passed in must outlive the console.
Console::Console(std::istream& in, std::ostream& out, Transcript& transcript, ScriptedUser& user,
                 Actuator& actuator, EventLoop& loop, EventLoop::Host& host)
    : in_(in),
      out_(out),
      transcript_(transcript),
      user_(user),
      actuator_(actuator),
      loop_(loop),
      host_(host) {}

void Console::TextShown(const Control& control) {
  // Buttons and edit fields are skipped; only other visible controls with non-empty text are
  // echoed, indented by two spaces.
  if (control.Visible() && !control.Text().empty() &&
      dynamic_cast<const Button*>(&control) == nullptr &&
      dynamic_cast<const Edit*>(&control) == nullptr) {
    out_ << "  " << Utf8(control.Text()) << "\n" << std::flush;
  }
}

void Console::Turn(Form* modal, Form* main) {
  Form* top = Screen().ActiveForm();
  // With no active form the turn counts as "on its own", so the loop waits for a timer; only when
  // none can be waited for does the null check below fail.
  const bool on_its_own = top == nullptr || WorksOnItsOwn(*top);
  // A window that works on its own is shown to the person too, though it
  // asks nothing.
  if (top != nullptr && on_its_own &&
      (top != described_ || top->ShowSerial() != described_serial_)) {
    out_ << ConsoleText(*top) << "  (this window works on its own; please wait)\n" << std::flush;
    described_ = top;
    described_serial_ = top->ShowSerial();
  }
  // Such a window is not interrupted; a dialog that asks is asked at once,
  // even while timers of other windows run.
  if (on_its_own && loop_.MayWaitForTimer()) {
    loop_.Waited(host_.WaitForTimer());
    return;
  }
  // Fail does not return, so every use of top below has a form.
  if (top == nullptr) user_.Fail("no dialog is showing and the console cannot go on");
  if (top != described_ || top->ShowSerial() != described_serial_) {
    out_ << ConsoleText(*top)
         << "  (Enter = marked button, a number = that button, esc, f1, "
            "? = commands)\n";
    described_ = top;
    described_serial_ = top->ShowSerial();
  }
  out_ << "> " << std::flush;
  std::string line;
  // End of input or a read error ends the process through Fail, naming the form that was left
  // unanswered.
  if (!std::getline(in_, line)) {
    out_ << "\n";
    user_.Fail("console input ended while " + FormLabel(*top) + " is showing");
  }
  loop_.ResetIdle();
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(line.begin());
  // Only the fixed words are compared in ASCII lower case; line keeps its case, so quoted text
  // handed to ParseStepLine is unchanged.
  std::string lower = line;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  Step st;
  // Press is the default so that the three shortcuts below only need to set the key.
  st.op = Step::Op::Press;
  if (line.empty()) {
    st.key = VK_RETURN;
  } else if (lower == "esc") {
    st.key = VK_ESCAPE;
  } else if (lower == "f1") {
    st.key = VK_F1;
  } else if (lower == "?" || lower == "help") {
    out_ << kConsoleHelp;
    return;
  } else if (lower == "show") {
    // Clearing described_ makes the next turn print the dialog again; no action is taken.
    described_ = nullptr;
    return;
  } else if (std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // The line is non-empty here. Up to three digits keeps stoi in range: "2" clicks the second
    // numbered button, "0" finds none, and "1234" is rejected without parsing.
    Button* b = line.size() <= 3 ? NumberedButton(*top, std::stoi(line)) : nullptr;
    if (b == nullptr) {
      out_ << "  no button " << line << "\n";
      return;
    }
    st.op = Step::Op::Click;
    // The click goes by name so it passes the same checks as a scripted click in PerformAction.
    st.target = b->Name();
  } else {
    bool empty = false;
    std::string error;
    if (!ParseStepLine(line, st, empty, error)) {
      out_ << "  " << error << "\n";
      return;
    }
  }
  std::string why;
  if (st.op == Step::Op::Expect) {
    // An expect step only answers yes or no and leaves the dialog unchanged.
    out_ << (ScriptedUser::Matches(st, *top) ? "  yes\n" : "  no\n");
  } else if (st.op == Step::Op::Wait) {
    // A wait does not go through PerformAction, so its user event is written here; a negative
    // duration becomes 0 ms.
    json::Object o;
    o.Str("ev", "user").Str("action", "wait").Int("ms", st.index);
    transcript_.Emit(o);
    actuator_.Wait(static_cast<uint32_t>(std::max(0, st.index)), modal, main);
  } else if (!user_.PerformAction(st, *top, false, why)) {
    out_ << "  " << why << "\n";
  }
  // After an action the dialog is shown again when it is still on top.
  described_ = nullptr;
}

Button* NumberedButton(const Form& f, int n) {
  // Counts, in Controls() order starting at 1, only buttons for which CanFocus holds, the same
  // buttons ConsoleText numbers; n of 0 or less gives nullptr.
  int k = 0;
  for (Control* c : f.Controls()) {
    auto* b = dynamic_cast<Button*>(c);
    if (b != nullptr && b->CanFocus() && ++k == n) return b;
  }
  return nullptr;
}

std::string ConsoleText(Form& f) {
  // The dialog is printed as a header with caption and class name, then one entry for each visible
  // control, chosen by its kind.
  std::string s = "\n=== " + Utf8(f.Caption()) + " ===  (" + f.ClassName() + ")\n";
  const Button* enter = f.EnterButton();
  const Button* escape = f.EscapeButton();
  int number = 0;
  for (Control* c : f.Controls()) {
    if (!c->Visible()) continue;
    const std::string focus = c->Focused() ? "   <- focus" : "";
    if (auto* b = dynamic_cast<Button*>(c)) {
      // A button that cannot take focus is shown as "( )" and takes no number, so the numbers
      // match NumberedButton.
      std::string line = b->CanFocus() ? "  (" + std::to_string(++number) + ") " : "  ( ) ";
      line += Utf8(StripAccel(b->Text())) + "  [" + b->Name() + "]";
      if (!b->Enabled()) line += " disabled";
      if (b == enter) line += "  = Enter";
      if (b == escape) line += "  = esc";
      s += line + focus + "\n";
    } else if (auto* e = dynamic_cast<Edit*>(c)) {
      s += "  " + e->Name() + ": [" + Utf8(e->Text()) + "]" + (e->Enabled() ? "" : " disabled") +
           focus + "\n";
    } else if (auto* g = dynamic_cast<RadioGroup*>(c)) {
      s += "  " + g->Name() + " \"" + Utf8(StripAccel(g->Text())) + "\":" + focus + "\n";
      for (size_t i = 0; i < g->Items().size(); ++i) {
        s += std::string("     ") + (static_cast<int>(i) == g->ItemIndex() ? "(*) " : "( ) ") +
             std::to_string(i) + ": " + Utf8(g->Items()[i]) + "\n";
      }
    } else if (auto* p = dynamic_cast<ProgressBar*>(c)) {
      s += "  " + p->Name() + ": " + std::to_string(p->Position()) + " of " +
           std::to_string(p->Max()) + "\n";
    } else if (auto* grid = dynamic_cast<StringGrid*>(c)) {
      // The current row is shown against row_count - 1.
      s += "  " + grid->Name() + " (row " + std::to_string(grid->Row()) + " of " +
           std::to_string(grid->row_count - 1) + "):" + focus + "\n";
      // Only the rows DrawGrid drew are listed; the current row is marked with ">" and the cells
      // of a row are joined by " | ".
      const DrawnGrid d = DrawGrid(*grid);
      for (size_t i = 0; i < d.rows.size(); ++i) {
        std::string line = d.rows[i] == grid->Row() ? "   > " : "     ";
        for (size_t k = 0; k < d.cells[i].size(); ++k) {
          if (k > 0) line += " | ";
          line += Utf8(d.cells[i][k].text);
        }
        s += line + "\n";
      }
    } else if (dynamic_cast<Image*>(c) == nullptr && !c->Text().empty()) {
      // Lines of a multi-line text stay indented under the first.
      std::string text = Utf8(c->Text());
      // CRs are dropped and two spaces follow each LF, so "A\r\nB" becomes "A\n  B".
      std::string indented;
      for (char ch : text) {
        if (ch == '\r') continue;
        indented += ch;
        if (ch == '\n') indented += "  ";
      }
      // Trailing spaces and newlines are removed so that a text ending in a line break leaves no
      // empty indented line.
      while (!indented.empty() && (indented.back() == ' ' || indented.back() == '\n'))
        indented.pop_back();
      s += "  " + indented + "\n";
    }
  }
  return s;
}

}  // namespace ui::headless
