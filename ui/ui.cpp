// The toolkit model: controls, forms, timers, the application and the screen.
// Every property change goes through a setter that tells the backend, and
// only when the value really changes.
#include "ui/ui.h"

#include <algorithm>
#include <exception>

#include "platform/process.h"
#include "ui/state.h"

namespace ui {

namespace {

// Hands out the slot itself, not a copy, so that SetBackend can replace or clear the one backend
// held in the process-wide state.
std::unique_ptr<Backend>& BackendSlot() {
  return detail::State().backend;
}

// Null when no backend is installed; every notifying call below checks for that, so the model also
// runs headless and just keeps its values.
Backend* TheBackend() {
  return BackendSlot().get();
}

// All live timers in creation order.
std::vector<Timer*>& AllTimers() {
  return detail::State().timers;
}

// A linear search by address. It is used after a handler has run, because a handler may have
// destroyed any timer, and a destroyed timer leaves AllTimers in its destructor.
bool TimerAlive(const Timer* t) {
  const auto& v = AllTimers();
  return std::find(v.begin(), v.end(), t) != v.end();
}

// Whether tick count `due` has come at `now`, across the 2^32 wrap.
bool IsDue(uint32_t now, uint32_t due) {
  // The difference is read as signed. Example: now 5 and due 0xFFFFFFF0 give 21, so it is due; now
  // 0xFFFFFFF0 and due 5 give -21, so it is not. This holds while the two lie less than 2^31 ms
  // apart.
  return static_cast<int32_t>(now - due) >= 0;
}

}  // namespace

// Each entry of QUARTOL_UI_PROPERTIES expands to one case that returns its name; a value outside
// that list falls through to "?".
std::string_view PropertyName(Property p) {
  switch (p) {
#define QUARTOL_UI_PROPERTY_NAME(id, name) \
  case Property::id:                       \
    return name;
    QUARTOL_UI_PROPERTIES(QUARTOL_UI_PROPERTY_NAME)
#undef QUARTOL_UI_PROPERTY_NAME
  }
  return "?";
}

void SetBackend(std::unique_ptr<Backend> backend) {
  BackendSlot() = std::move(backend);
}
// Dereferences without a check: callers must know that HasBackend is true.
Backend& CurrentBackend() {
  return *BackendSlot();
}
bool HasBackend() {
  return TheBackend() != nullptr;
}

// ---- Control -------------------------------------------------------------------

Control::Control(Form* form, std::string name) : form_(form), name_(std::move(name)) {
  // A control created on a form starts with the form's font and joins the form's control list;
  // without a form it keeps its default font and belongs to no list.
  if (form_ != nullptr) {
    font_ = form_->font_;
    form_->Register(this);
  }
}

Control::~Control() {
  // A form is its own form_, and it must not try to unregister itself from its own list.
  if (form_ != nullptr && form_ != this) form_->Unregister(this);
}

void Control::Changed(Property property) {
  if (Backend* b = TheBackend()) b->Changed(*this, property);
}

void Control::SetBounds(int left, int top, int width, int height) {
  // While the form is showing, a control that sizes itself to its content replaces the requested
  // size with the size measured for the requested width. Before the form is shown the given bounds
  // stand, and PlaceOnScreen fits them later.
  if (form_ != nullptr && form_ != this && form_->Showing()) {
    if (const auto size = ContentSize(width)) {
      width = size->width;
      height = size->height;
    }
  }
  // Unchanged bounds send no Bounds notice.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed(Property::Bounds);
}

// Passes the current width, so a wrapping label measures its lines at the width it already has.
void Control::FitToContent() {
  if (const auto size = ContentSize(width_)) SetBounds(left_, top_, size->width, size->height);
}

void Control::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed(Property::Visible);
}

void Control::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Changed(Property::Enabled);
}

bool Control::CanFocus() const {
  return TakesFocus() && visible_ && enabled_ && form_ != nullptr && form_->Showing();
}

void Control::SetFocus() {
  if (form_ == nullptr || form_ == this) return;
  // Focusing the control that is already active would stop early in SetActiveControl, so Entered
  // is called here directly.
  if (form_->ActiveControl() == this) {
    Entered();
    return;
  }
  form_->SetActiveControl(this);
}

bool Control::Focused() const {
  return form_ != nullptr && form_->ActiveControl() == this;
}

void Control::SetText(std::string_view text) {
  if (text == text_) return;
  text_ = std::string(text);
  TextReplaced();
  Changed(Property::Text);
  // The size is refitted only while the form is showing; hidden forms are fitted in PlaceOnScreen.
  if (form_ != nullptr && form_ != this && form_->Showing()) FitToContent();
}

void Control::SetFont(const Font& font) {
  // Cleared even when the font is equal, so from now on the control no longer follows its form's
  // font.
  parent_font_ = false;
  if (font == font_) return;
  font_ = font;
  Changed(Property::Font);
  if (form_ != nullptr && form_ != this && form_->Showing()) FitToContent();
  // A form hands its font on to the controls that use the form's font.
  if (form_ == this) {
    for (Control* c : static_cast<Form*>(this)->Controls()) {
      // Controls with their own font, or with this font already, get no notice.
      if (c->parent_font_ && !(c->font_ == font)) {
        c->font_ = font;
        c->Changed(Property::Font);
        if (static_cast<Form*>(this)->Showing()) c->FitToContent();
      }
    }
  }
}

void Control::SetColor(Color c) {
  if (c == color_) return;
  color_ = c;
  Changed(Property::Color);
}

// ---- Timer ---------------------------------------------------------------------

Timer::Timer(Form* form, std::string name) : form_(form), name_(std::move(name)) {
  // The first period counts from construction with the default interval. The timer joins its
  // form's list and the global list in creation order.
  due = platform::GetTickCount() + interval_;
  if (form_ != nullptr) form_->timers_.push_back(this);
  AllTimers().push_back(this);
}

Timer::~Timer() {
  auto& all = AllTimers();
  // Leaving the global list is what makes TimerAlive false for a timer that a handler destroyed
  // during FireDueTimers.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  if (form_ != nullptr) {
    auto& mine = form_->timers_;
    mine.erase(std::remove(mine.begin(), mine.end(), this), mine.end());
  }
}

void Timer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  // A new interval restarts the period from now.
  due = platform::GetTickCount() + interval_;
  if (Backend* b = TheBackend()) b->TimerChanged(*this);
}

void Timer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // Enabling restarts the period from now; disabling leaves due as it is.
  if (on) due = platform::GetTickCount() + interval_;
  if (Backend* b = TheBackend()) b->TimerChanged(*this);
}

bool FireDueTimers() {
  // Most turns of a message loop find no timer due: they then copy nothing.
  // Without a handler running the clock stands still, so none becomes due
  // during the walk below either.
  const uint32_t start = platform::GetTickCount();
  bool any_due = false;
  for (const Timer* t : AllTimers())
    any_due = any_due || (t->Active() && !t->firing_ && IsDue(start, t->due));
  if (!any_due) return false;
  bool fired = false;
  // The walk runs over a copy because a handler may create or destroy timers. Timers created
  // during the walk are not fired until a later call.
  const std::vector<Timer*> snapshot = AllTimers();
  for (Timer* t : snapshot) {
    // A handler may have destroyed timers further down the list.
    if (!TimerAlive(t) || !t->Active() || t->firing_) continue;
    const uint32_t now = platform::GetTickCount();
    if (!IsDue(now, t->due)) continue;
    // The next due time counts from now, not from the old due time, so late ticks do not pile up.
    // Example: interval 100, due 1000, now 1030 gives 1130. It is set before the handler, so the
    // handler's own SetInterval or SetEnabled has the last word.
    t->due = now + t->Interval();
    // Keeps the timer from firing again if its handler runs a nested loop that calls
    // FireDueTimers.
    t->firing_ = true;
    fired = true;
    // The copy keeps the callable alive even if the handler reassigns OnTimer or destroys the
    // timer.
    auto handler = t->OnTimer;  // the handler may replace or destroy it
    handler(*t);
    // A destroyed timer must not be touched.
    if (TimerAlive(t)) t->firing_ = false;
  }
  return fired;
}

// Returns nothing when no timer is active. Example: at now 100, a timer due at 150 (distance 50)
// loses to one due at 90 (distance -10), so an overdue timer comes first.
std::optional<uint32_t> NextTimerDue() {
  std::optional<uint32_t> best;
  const uint32_t now = platform::GetTickCount();
  for (const Timer* t : AllTimers()) {
    if (!t->Active() || t->firing_) continue;
    // Compare by the distance from now so that the wrap does not matter.
    if (!best || static_cast<int32_t>(t->due - now) < static_cast<int32_t>(*best - now)) {
      best = t->due;
    }
  }
  return best;
}

// ---- Form ----------------------------------------------------------------------

Form::Form(std::string class_name, std::string name, Form* owner)
    : Control(nullptr, std::move(name)), class_name_(std::move(class_name)), owner_(owner) {
  // Control's constructor got nullptr, so no registration happened; the form then points at
  // itself, and that is the mark every Control method uses to tell a form apart.
  form_ = this;
  parent_font_ = false;
  Screen().forms_.push_back(this);
  if (Backend* b = TheBackend()) b->FormCreated(*this);
}

Form::~Form() {
  // The backend hears of the destruction while the form is still whole and still listed.
  if (Backend* b = TheBackend()) b->FormDestroyed(*this);
  auto& forms = Screen().forms_;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (App().main_form_ == this) App().main_form_ = nullptr;
  // Controls and timers that outlive the form (they should not) forget it.
  for (Control* c : controls_) c->form_ = nullptr;
  for (Timer* t : timers_) t->form_ = nullptr;
}

void Form::Register(Control* c) {
  controls_.push_back(c);
}

void Form::Unregister(Control* c) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  // The focus pointer never outlives the control it points to.
  if (active_ == c) active_ = nullptr;
}

Control* Form::FindControl(std::string_view name) const {
  for (Control* c : controls_)
    if (c->Name() == name) return c;
  return nullptr;
}

// Headless, the frame adds nothing, so the outer size equals the client size. SetBounds reports
// Bounds by itself; Client is reported only when the client size really changed.
void Form::SetClientSize(int width, int height) {
  int extra_w = 0, extra_h = 0;
  if (Backend* b = TheBackend()) b->FrameSize(*this, extra_w, extra_h);
  const bool changed = width != client_width_ || height != client_height_;
  client_width_ = width;
  client_height_ = height;
  SetBounds(left_, top_, width + extra_w, height + extra_h);
  if (changed) Changed(Property::Client);
}

void Form::SetOuterSize(int width, int height) {
  int extra_w = 0, extra_h = 0;
  if (Backend* b = TheBackend()) b->FrameSize(*this, extra_w, extra_h);
  // A frame larger than the outer size gives a client size of 0, not a negative one.
  const int cw = std::max(0, width - extra_w), ch = std::max(0, height - extra_h);
  const bool changed = cw != client_width_ || ch != client_height_;
  client_width_ = cw;
  client_height_ = ch;
  SetBounds(left_, top_, width, height);
  if (changed) Changed(Property::Client);
}

void Form::SetWindowState(WindowState s) {
  if (s == window_state_) return;
  window_state_ = s;
  Changed(Property::State);
}

// No notice: ShowModal and Close read the value directly.
void Form::SetModalResult(int r) {
  modal_result_ = r;
}

void Form::SetActiveControl(Control* c) {
  if (c == active_) return;
  active_ = c;
  if (Backend* b = TheBackend()) b->FocusChanged(*this, c);
  // Entered runs only if the backend's FocusChanged left the focus on c.
  if (c != nullptr && c == active_) c->Entered();
}

void Form::Created() {
  if (OnCreate) OnCreate(*this);
}

void Form::Activate() {
  // The focus first, so that the activation handler can move it.
  Control* focus = active_ != nullptr && active_->CanFocus() ? active_ : nullptr;
  if (focus == nullptr) {
    for (Control* c : controls_) {
      if (c->CanFocus()) {
        focus = c;
        break;
      }
    }
  }
  SetActiveControl(focus);
  if (OnActivate) OnActivate(*this);
}

void Form::EndShowing() {
  // A second call does nothing, so ShowModal and Close may both end the same showing.
  if (!showing_) return;
  showing_ = false;
  modal_ = false;
  if (Backend* b = TheBackend()) b->FormHidden(*this);
}

namespace {
// Resets a form's showing state when a loop is left by the process-exit
// exception of a test harness; the backend hears nothing more then.
struct ShowingGuard {
  bool& showing;
  bool& modal;
  // The count taken at construction lets the destructor tell unwinding by a new exception from a
  // normal return.
  int uncaught = std::uncaught_exceptions();
  ~ShowingGuard() {
    if (std::uncaught_exceptions() > uncaught) showing = modal = false;
  }
};
}  // namespace

void Form::PlaceOnScreen() {
  // Controls that size themselves to their content do so before anyone sees
  // them.
  for (Control* c : controls_) c->FitToContent();
  // The design may set the border after the client size: the frame is
  // measured again with the border the form has now.
  int extra_w = 0, extra_h = 0;
  if (Backend* b = TheBackend()) b->FrameSize(*this, extra_w, extra_h);
  int left = left_, top = top_;
  const int width = client_width_ + extra_w, height = client_height_ + extra_h;
  if (position == Position::ScreenCenter) {
    const ScreenObject& screen = Screen();
    // Example: on a 1024 x 768 screen, a 400 x 300 form with no frame goes to left 312, top 234.
    left = (screen.Width() - width) / 2;
    top = (screen.Height() - height) / 2;
  }
  SetBounds(left, top, width, height);
}

int Form::ShowModal() {
  PlaceOnScreen();
  // The result is reset before activation, so an activation handler that sets a result ends the
  // modal form at once.
  modal_result_ = mrNone;
  showing_ = true;
  modal_ = true;
  // Each showing gets a higher serial, and ActiveForm takes the showing form with the highest one.
  show_serial_ = ++detail::State().show_serial;
  ShowingGuard guard{showing_, modal_};
  Backend* b = TheBackend();
  if (b != nullptr) b->FormShown(*this);
  Activate();
  // Without a backend there is nobody to answer: the form closes at once
  // with what its activation left.
  if (b != nullptr && modal_result_ == mrNone) b->RunModal(*this);
  // OnClose runs however the modal loop ended, and before the showing ends.
  if (OnClose) OnClose(*this);
  EndShowing();
  return modal_result_;
}

void Form::Show() {
  if (showing_) return;
  PlaceOnScreen();
  showing_ = true;
  modal_ = false;
  show_serial_ = ++detail::State().show_serial;
  if (Backend* b = TheBackend()) b->FormShown(*this);
  Activate();
}

void Form::Close() {
  if (modal_) {
    // A modal form is not hidden here: Close only sets mrCancel when no result is set yet, and
    // ShowModal does the rest.
    if (modal_result_ == mrNone) modal_result_ = mrCancel;
    return;
  }
  if (!showing_) return;
  if (OnClose) OnClose(*this);
  EndShowing();
  // Closing the main form also ends the application.
  if (App().MainForm() == this) App().Terminate();
}

void Form::FocusNext(bool backwards) {
  if (controls_.empty()) return;
  const size_t n = controls_.size();
  auto it = std::find(controls_.begin(), controls_.end(), active_);
  // Without a valid active control, a forward search starts after n-1 and so tries index 0 first;
  // a backward search starts at 0 and tries n-1 first. Example: n 3, forward: (2 + 1) % 3 = 0.
  const size_t start = it != controls_.end() ? static_cast<size_t>(it - controls_.begin())
                       : backwards           ? 0
                                             : n - 1;
  for (size_t k = 1; k <= n; ++k) {
    // Adding n before subtracting k keeps the unsigned index from going below zero.
    Control* c = controls_[backwards ? (start + n - k) % n : (start + k) % n];
    if (c->CanFocus()) {
      SetActiveControl(c);
      return;
    }
  }
}

namespace {

bool IsArrow(uint16_t key) {
  return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT;
}

bool IsLetterOrDigit(uint16_t key) {
  return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
}

char Capital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// Returns the capital after the first single '&'. Example: "Save &as" gives 'A', "A&&B" gives 0,
// and a final lone '&' is ignored.
char AccessLetter(std::string_view caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return Capital(caption[i + 1]);
    ++i;  // "&&" is a plain "&"
  }
  return 0;
}

// Controls are tried in registration order and the first match wins: a button is clicked, a radio
// group gets focus and the matching item, or only focus when its caption carries the letter.
bool Form::AccessKey(char letter) {
  letter = Capital(letter);
  if (letter == 0) return false;
  for (Control* c : controls_) {
    if (!c->CanFocus()) continue;
    if (auto* b = dynamic_cast<Button*>(c); b != nullptr && AccessLetter(b->Text()) == letter) {
      b->Click();
      return true;
    }
    auto* g = dynamic_cast<RadioGroup*>(c);
    if (g == nullptr) continue;
    for (size_t i = 0; i < g->Items().size(); ++i) {
      if (AccessLetter(g->Items()[i]) == letter) {
        g->SetFocus();
        g->SetItemIndex(static_cast<int>(i));
        return true;
      }
    }
    if (AccessLetter(g->Text()) == letter) {
      g->SetFocus();
      return true;
    }
  }
  return false;
}

void Form::SystemClose() {
  if (!border_icons.system_menu) return;
  Close();
}

bool Form::KeyDown(uint16_t key, ShiftState shift) {
  if (key_preview && OnKeyDown) OnKeyDown(*this, key);
  // A key of 0 at this point counts as handled and goes no further.
  if (key == 0) return true;

  if (shift.alt) {
    if (key == VK_F4) {
      SystemClose();
      return true;
    }
    // With Alt, only Alt+F4 and access keys are handled; every other Alt combination is left
    // unhandled.
    return IsLetterOrDigit(key) && AccessKey(static_cast<char>(key));
  }

  if (auto* grid = dynamic_cast<StringGrid*>(active_); grid != nullptr && grid->CanFocus()) {
    grid->KeyDown(key);
    if (key == 0) return true;
  }

  if (auto* group = dynamic_cast<RadioGroup*>(active_);
      group != nullptr && group->CanFocus() && IsArrow(key)) {
    const int n = static_cast<int>(group->Items().size());
    if (n > 0) {
      const int from = std::max(group->ItemIndex(), 0);
      // n - 1 steps back by one modulo n. Example: 3 items, index 0, Up gives (0 + 2) % 3 = 2; an
      // index of -1 counts as 0.
      const int step = key == VK_DOWN || key == VK_RIGHT ? 1 : n - 1;
      group->SetItemIndex((from + step) % n);
    }
    return true;
  }

  Button* press = nullptr;
  if (key == VK_RETURN) {
    press = EnterButton();
  } else if (key == VK_ESCAPE) {
    press = EscapeButton();
  } else if (key == VK_TAB) {
    FocusNext(shift.shift);
    return true;
  } else if (IsLetterOrDigit(key)) {
    const bool takes_characters =
        active_ != nullptr && active_->CanFocus() && active_->TakesCharacters();
    // A letter or digit reaches the access keys only when the focused control does not take
    // characters itself.
    return !takes_characters && AccessKey(static_cast<char>(key));
  }
  if (press != nullptr) {
    press->Click();
    return true;
  }

  // Enter or Escape with no button to press reaches the preview as a character and stays
  // unhandled.
  if (key == VK_RETURN || key == VK_ESCAPE) {
    char ch = static_cast<char>(key);
    if (key_preview && OnKeyPress) OnKeyPress(*this, ch);
  }
  return false;
}

Button* Form::EnterButton() const {
  // A focused button takes Enter itself; otherwise the default button does
  // (also when the focus stayed on a button that has since been disabled).
  if (auto* focused = dynamic_cast<Button*>(active_); focused != nullptr && focused->CanFocus()) {
    return focused;
  }
  for (Control* c : controls_) {
    auto* b = dynamic_cast<Button*>(c);
    // The first default button in registration order wins.
    if (b != nullptr && b->is_default && b->CanFocus()) return b;
  }
  return nullptr;
}

Button* Form::EscapeButton() const {
  Button* best = nullptr;
  for (Control* c : controls_) {
    auto* b = dynamic_cast<Button*>(c);
    if (b != nullptr && b->cancel && b->CanFocus() &&
        (best == nullptr || b->cancel_order < best->cancel_order)) {
      best = b;
    }
  }
  return best;
}

void Form::KeyUp(uint16_t key) {
  if (key_preview && OnKeyUp) OnKeyUp(*this, key);
}

// ---- Application ---------------------------------------------------------------

Application& App() {
  return detail::State().app;
}

void Application::SetTitle(std::string_view title) {
  title_ = std::string(title);
}

void Application::Run(Form& main_form) {
  main_form_ = &main_form;
  terminated_ = false;
  main_form.Show();
  Backend* b = TheBackend();
  // The main loop runs only if showing did not already close the main form or terminate the
  // application, for example from an activation handler.
  if (b != nullptr && !terminated_ && main_form.Showing()) b->RunMain(main_form);
}

void Application::ProcessMessages() {
  if (Backend* b = TheBackend()) b->ProcessMessages();
}

void Application::Terminate() {
  terminated_ = true;
}

// ---- Screen --------------------------------------------------------------------

ScreenObject& Screen() {
  return detail::State().screen;
}

void ScreenObject::SetCursor(Cursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  if (Backend* b = TheBackend()) b->CursorChanged(c);
}

int ScreenObject::Width() const {
  Backend* b = TheBackend();
  // Headless, the screen counts as 1024 x 768.
  return b != nullptr ? b->ScreenWidth() : 1024;
}

int ScreenObject::Height() const {
  Backend* b = TheBackend();
  return b != nullptr ? b->ScreenHeight() : 768;
}

Rect ScreenObject::WorkArea() const {
  Backend* b = TheBackend();
  return b != nullptr ? b->WorkArea() : Rect{0, 0, Width(), Height()};
}

Form* ScreenObject::ActiveForm() const {
  Form* top = nullptr;
  for (Form* f : forms_)
    if (f->Showing() && (top == nullptr || f->ShowSerial() > top->ShowSerial())) top = f;
  return top;
}

void MessageBox(std::string_view text) {
  Backend* b = TheBackend();
  if (b == nullptr) return;
  // The caption is taken before the box: a handler run while it is shown
  // may change the title.
  const std::string caption(App().Title());
  b->MessageBox(caption, text);
  // The watcher sees the same caption as the box, after the box has returned.
  if (MessageBoxWatcher w = detail::State().message_box_watcher) w(caption, text);
}

void WatchMessageBoxes(MessageBoxWatcher watcher) {
  detail::State().message_box_watcher = watcher;
}

}  // namespace ui
