// The toolkit model without a backend or with a recording one: keys, focus,
// buttons, edits, radio groups, timers, sizes and notifications.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/test_hooks.h"
#include "tests/ui/fixture.h"

namespace ui_test {
namespace {

using ui::Button;
using ui::ButtonKind;
using ui::Control;

// A message dialog: OK (default), cancel, help; F1 through key preview
// clicks the help button programmatically, as the program's dialogs do.
struct InfoForm : ui::Form {
  // Key preview lets the form's OnKeyDown see F1 before any control does. Each handler appends one
  // word and a space to log, so a run of clicks reads like "ok esc ", which the tests compare.
  // Created() comes last, once every member exists and every handler is set.
  InfoForm() : Form("Tinfofrm", "infofrm") {
    key_preview = true;
    Label1.auto_size = false;
    button_ok.OnClick = [this](Control&) { log += "ok "; };
    button_esc.OnClick = [this](Control&) { log += "esc "; };
    button_Hilfe.OnClick = [this](Control&) { log += "help "; };
    OnKeyDown = [this](Control&, uint16_t& key) {
      // Click() is the programmatic click; the F1 test shows it runs the handler even while the
      // help button is disabled.
      if (key == ui::VK_F1) button_Hilfe.Click();
    };
    Created();
  }
  Button button_ok{this, "button_ok", ButtonKind::OK};
  Button button_esc{this, "button_esc", ButtonKind::Cancel};
  ui::Label Label1{this, "Label1"};
  Button button_Hilfe{this, "button_Hilfe", ButtonKind::Help};
  std::string log;
};

// A question: yes (default), no (a cancel button of its own kind), cancel.
struct QuestionForm : ui::Form {
  // button_esc has no kind of its own, so it is made a cancel button with mrCancel here. While it
  // is enabled, Escape prefers it to button_nein, whose No kind is only the fallback.
  QuestionForm() : Form("Tfragefrm", "fragefrm") {
    button_esc.cancel = true;
    button_esc.modal_result = ui::mrCancel;
    for (Button* b : {&button_ja, &button_nein, &button_esc})
      b->OnClick = [this](Control& c) { log += c.Name() + " "; };
    Created();
  }
  ui::Label Label1{this, "Label1"};
  Button button_ja{this, "button_ja", ButtonKind::OK};
  Button button_nein{this, "button_nein", ButtonKind::No};
  Button button_esc{this, "button_esc"};
  std::string log;
};

// The tests share ToolkitTest's setup; some install a RecordingBackend with ui::SetBackend, the
// others run with no backend.
class Model : public ToolkitTest {};

// button_ok is the first control that can take the focus, so Enter first goes to it. Once
// button_esc holds the focus, Enter goes there instead. A disabled focused button hands Enter to
// the default button, and a disabled default button swallows it.
TEST_F(Model, EnterClicksTheFocusedButtonElseTheDefaultOne) {
  InfoForm f;
  f.Show();
  EXPECT_EQ(f.ActiveControl(), &f.button_ok) << "first control that takes the focus";
  f.KeyDown(ui::VK_RETURN);
  EXPECT_EQ(f.log, "ok ");

  f.log.clear();
  f.button_esc.SetFocus();
  f.KeyDown(ui::VK_RETURN);
  EXPECT_EQ(f.log, "esc ") << "the focused button takes Enter";

  // The focus left on a button that was disabled since: the default button.
  f.log.clear();
  f.button_esc.SetEnabled(false);
  f.KeyDown(ui::VK_RETURN);
  EXPECT_EQ(f.log, "ok ");

  f.log.clear();
  f.button_ok.SetEnabled(false);
  f.KeyDown(ui::VK_RETURN);
  EXPECT_EQ(f.log, "") << "a disabled default button is not pressed";
}

// The cancel button's click sets mrCancel on the form. A disabled or hidden cancel button leaves
// both log and the modal result alone.
TEST_F(Model, EscapeClicksOnlyAnEnabledCancelButton) {
  InfoForm f;
  f.Show();
  f.KeyDown(ui::VK_ESCAPE);
  EXPECT_EQ(f.log, "esc ");
  EXPECT_EQ(f.ModalResult(), ui::mrCancel);

  f.log.clear();
  f.button_esc.SetEnabled(false);
  f.KeyDown(ui::VK_ESCAPE);
  EXPECT_EQ(f.log, "");
  // Enabled again before hiding, so the last check tests visibility alone.
  f.button_esc.SetEnabled(true);
  f.button_esc.SetVisible(false);
  f.KeyDown(ui::VK_ESCAPE);
  EXPECT_EQ(f.log, "") << "a hidden cancel button is not pressed";
}

// With button_esc enabled, Escape clicks it and gives mrCancel. Disabled, Escape falls back to the
// No-kind button, and its kind gives mrNo.
TEST_F(Model, EscapeInAQuestionPrefersCancelAndFallsBackToNo) {
  QuestionForm f;
  f.Show();
  f.KeyDown(ui::VK_ESCAPE);
  EXPECT_EQ(f.log, "button_esc ");
  EXPECT_EQ(f.ModalResult(), ui::mrCancel);

  f.log.clear();
  f.button_esc.SetEnabled(false);
  f.KeyDown(ui::VK_ESCAPE);
  EXPECT_EQ(f.log, "button_nein ");
  EXPECT_EQ(f.ModalResult(), ui::mrNo);
}

// The disabled help button still logs "help ", because the form's F1 handler calls Click()
// directly. The help kind leaves the result at mrNone.
TEST_F(Model, F1ThroughKeyPreviewRunsADisabledHelpButtonsHandler) {
  InfoForm f;
  f.button_Hilfe.SetEnabled(false);
  f.Show();
  f.KeyDown(ui::VK_F1);
  EXPECT_EQ(f.log, "help ");
  EXPECT_EQ(f.ModalResult(), ui::mrNone) << "a help button has no modal result";

  // Without key preview the form does not see the key.
  f.log.clear();
  // Without preview, the form's OnKeyDown is not called, so nothing logs.
  f.key_preview = false;
  f.KeyDown(ui::VK_F1);
  EXPECT_EQ(f.log, "");
}

TEST_F(Model, KeyPreviewCanSwallowAKeyAndUnusedEnterBecomesAKeyPress) {
  InfoForm f;
  f.Show();
  // A preview handler that sets key to 0 consumes it, so Enter never reaches button_ok and nothing
  // is logged.
  f.OnKeyDown = [](Control&, uint16_t& key) {
    if (key == ui::VK_RETURN) key = 0;
  };
  f.KeyDown(ui::VK_RETURN);
  EXPECT_EQ(f.log, "");

  // A form without buttons that take Enter hears it as a key press.
  struct Plain : ui::Form {
    // Plain holds only an Edit, so no button takes Enter or Escape. Both arrive at OnKeyPress as
    // characters 13 and 27. F1 has no character and gives no key press, hence "13 27 ".
    Plain() : Form("Tplain", "plain") { key_preview = true; }
    ui::Edit Edit1{this, "Edit1"};
  } p;
  std::string pressed;
  p.OnKeyPress = [&](Control&, char& key) { pressed += std::to_string(key) + " "; };
  p.Show();
  p.KeyDown(ui::VK_RETURN);
  p.KeyDown(ui::VK_ESCAPE);
  p.KeyDown(ui::VK_F1);
  EXPECT_EQ(pressed, "13 27 ");
  // Key up reaches the form only with key preview.
  int ups = 0;
  // The first KeyUp has preview on and counts; the second has it off, so ups ends at 1.
  p.OnKeyUp = [&](Control&, uint16_t&) { ++ups; };
  p.KeyUp(ui::VK_F1);
  p.key_preview = false;
  p.KeyUp(ui::VK_F1);
  EXPECT_EQ(ups, 1);
}

// Click() sets the result from the button's kind (mrOk) before OnClick runs. The handler therefore
// reads mrOk and can reset it to mrNone.
TEST_F(Model, ClickSetsTheModalResultBeforeTheHandlerWhichMayTakeItBack) {
  InfoForm f;
  f.Show();
  int seen = -1;
  f.button_ok.OnClick = [&](Control&) {
    seen = f.ModalResult();
    f.SetModalResult(ui::mrNone);  // the form stays open
  };
  f.button_ok.Click();
  EXPECT_EQ(seen, ui::mrOk);
  EXPECT_EQ(f.ModalResult(), ui::mrNone);

  // A programmatic click works on a disabled button too.
  f.button_esc.SetEnabled(false);
  // Unlike Enter and Escape, a direct Click() ignores the disabled state: the handler runs and
  // mrCancel is set.
  f.button_esc.Click();
  EXPECT_EQ(f.log, "esc ");
  EXPECT_EQ(f.ModalResult(), ui::mrCancel);
}

// What a person gets from Enter and Escape on dialogs made of standard
// buttons (the focus on the first button, as a dialog opens).
TEST_F(Model, EnterAndEscapeOnDialogsOfStandardButtons) {
  using K = ButtonKind;
  struct Case {
    const char* name;
    std::vector<K> kinds;  // in declaration order; the first gets the focus
    uint16_t key;
    int result;        // the dialog's modal result afterwards
    bool still_shows;  // only a Close button closes a modeless form
  } cases[] = {
      {"OK/Cancel, Enter", {K::OK, K::Cancel}, ui::VK_RETURN, ui::mrOk, true},
      {"OK/Cancel, Escape", {K::OK, K::Cancel}, ui::VK_ESCAPE, ui::mrCancel, true},
      {"Yes/No, Enter", {K::Yes, K::No}, ui::VK_RETURN, ui::mrYes, true},
      {"Yes/No, Escape answers no", {K::Yes, K::No}, ui::VK_ESCAPE, ui::mrNo, true},
      {"Yes/No/Cancel, Escape cancels",
       {K::Yes, K::No, K::Cancel},
       ui::VK_ESCAPE,
       ui::mrCancel,
       true},
      {"OK/Help, Escape does nothing", {K::OK, K::Help}, ui::VK_ESCAPE, ui::mrNone, true},
      {"Help first, Enter presses Help", {K::Help, K::OK}, ui::VK_RETURN, ui::mrNone, true},
      {"Close, Enter closes", {K::Close}, ui::VK_RETURN, ui::mrClose, false},
      {"Close, Escape does nothing", {K::Close}, ui::VK_ESCAPE, ui::mrNone, true},
      {"custom first, Enter presses it", {K::Custom, K::OK}, ui::VK_RETURN, ui::mrNone, true},
  };
  // Each case builds a fresh dialog, so no focus or result carries over. Example "Yes/No, Escape
  // answers no": there is no Cancel-kind button, so Escape falls back to No and gives mrNo, and
  // the form keeps showing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Form dialog("Tdialog", "dialog");
    std::vector<std::unique_ptr<Button>> buttons;
    for (K kind : c.kinds)
      buttons.push_back(
          std::make_unique<Button>(&dialog, "b" + std::to_string(buttons.size()), kind));
    dialog.Show();
    dialog.KeyDown(c.key);
    EXPECT_EQ(dialog.ModalResult(), c.result);
    EXPECT_EQ(dialog.Showing(), c.still_shows);
    // Destroys the buttons while dialog still exists, before the form goes out of scope.
    buttons.clear();
  }
}

// Label, image and static text never take the focus, and the hidden and disabled buttons are
// skipped. The focus therefore lands on RadioGroup1, the first control left in declaration order.
TEST_F(Model, FocusGoesToTheFirstControlThatCanTakeIt) {
  struct F : ui::Form {
    F() : Form("Tf", "f") {}
    ui::Label Label1{this, "Label1"};
    ui::Image Image1{this, "Image1"};
    ui::StaticText Static1{this, "StaticText1"};
    Button hidden{this, "hidden"};
    Button disabled{this, "disabled"};
    ui::RadioGroup group{this, "RadioGroup1"};
    ui::Edit edit{this, "Edit1"};
  };
  {
    F f;
    f.hidden.SetVisible(false);
    f.disabled.SetEnabled(false);
    f.Show();
    EXPECT_EQ(f.ActiveControl(), &f.group);
    // Tab moves on in declaration order and wraps round.
    f.KeyDown(ui::VK_TAB);
    EXPECT_EQ(f.ActiveControl(), &f.edit);
    f.KeyDown(ui::VK_TAB);
    EXPECT_EQ(f.ActiveControl(), &f.group);
  }
  {
    F f;
    // An active control set before Show overrides the first-control rule.
    f.SetActiveControl(&f.edit);  // as designed
    f.Show();
    EXPECT_EQ(f.ActiveControl(), &f.edit);
  }
  {
    // The activation handler runs after the focus was given and may move it.
    F f;
    // Show first gives the focus to group; this handler then moves it to edit.
    f.OnActivate = [&](Control&) { f.edit.SetFocus(); };
    f.Show();
    EXPECT_TRUE(f.edit.Focused());
  }
}

// One form serves every case, so each case's settings replace the last. With max 1, "de" becomes
// "D": both letters are converted, and only the first is kept. Typing an empty string over the
// selection leaves "".
TEST_F(Model, EditTypingConvertsToCapitalsAndKeepsTheLimit) {
  struct F : ui::Form {
    F() : Form("Tf", "f") {}
    ui::Edit e{this, "Edit1"};
  } f;
  struct Case {
    bool upper;
    int max;
    std::string typed, want;
  } cases[] = {
      {true, 0, "d", "D"},
      {true, 0, "de", "DE"},
      {true, 1, "de", "D"},
      {false, 0, "d", "d"},
      {false, 3, "abcdef", "abc"},
      {true, 0, "\xE4\xF6\xFC\xDF\xFF", "\xC4\xD6\xDC\xDF\x9F"},  // äöüßÿ -> ÄÖÜßŸ
      {true, 0, "", ""},
  };
  for (const Case& c : cases) {
    f.e.upper_case = c.upper;
    f.e.max_length = c.max;
    // Selecting everything makes the typed text replace whatever the previous case left.
    f.e.SelectAll();  // typed over the whole text
    f.e.TypeText(c.typed);
    EXPECT_EQ(f.e.Text(), c.want) << c.typed;
  }
}

// OnClick counts the calls and enables button_ok once an item is selected. 1 from -1 fires once. 1
// again does not fire. 7, out of range, resets the index to -1 without firing, so clicks stays 1.
TEST_F(Model, RadioGroupClickRunsOnlyWhenTheSelectionChanges) {
  struct F : ui::Form {
    F() : Form("Tsetupzeiglwsfrm", "setupzeiglwsfrm") {
      button_ok.SetEnabled(false);
      RadioGroup1.OnClick = [this](Control&) {
        ++clicks;
        if (RadioGroup1.ItemIndex() >= 0) button_ok.SetEnabled(true);
      };
    }
    ui::Label Label1{this, "Label1"};
    Button button_ok{this, "button_ok", ButtonKind::Close};
    ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
    int clicks = 0;
  } f;
  f.RadioGroup1.AddItem("D");
  f.RadioGroup1.AddItem("F");
  // A group with items but no selection reports -1.
  EXPECT_EQ(f.RadioGroup1.ItemIndex(), -1);
  f.RadioGroup1.SetItemIndex(1);
  EXPECT_EQ(f.clicks, 1);
  EXPECT_TRUE(f.button_ok.Enabled());
  f.RadioGroup1.SetItemIndex(1);
  EXPECT_EQ(f.clicks, 1) << "the same item again";
  f.RadioGroup1.SetItemIndex(7);
  EXPECT_EQ(f.RadioGroup1.ItemIndex(), -1) << "out of range selects none";
  EXPECT_EQ(f.clicks, 1);
  f.RadioGroup1.ClearItems();
  EXPECT_TRUE(f.RadioGroup1.Items().empty());
}

// A backend that only records what the model tells it.
class RecordingBackend : public ui::Backend {
 public:
  // A reference to the test's vector: the backend is handed over with SetBackend as a unique_ptr,
  // yet the test still reads the entries. The vector must outlive any use of the backend.
  std::vector<std::string>& log;
  explicit RecordingBackend(std::vector<std::string>& l) : log(l) {}
  void FormCreated(ui::Form&) override {}
  void FormDestroyed(ui::Form&) override {}
  void FormShown(ui::Form& f) override { log.push_back("shown " + f.Name()); }
  void FormHidden(ui::Form& f) override { log.push_back("hidden " + f.Name()); }
  // Returns at once with mrOk set, which is why ShowModal in the tests returns mrOk.
  void RunModal(ui::Form& f) override {
    log.push_back("modal " + f.Name());
    f.SetModalResult(ui::mrOk);
  }
  void RunMain(ui::Form&) override {}
  void ProcessMessages() override {}
  void Changed(Control& c, ui::Property p) override {
    // Entries read "<control>.<property>", e.g. "Label5.text"; the expected logs below are built
    // from these.
    log.push_back(c.Name() + "." + std::string(ui::PropertyName(p)));
  }
  void FocusChanged(ui::Form&, Control* c) override {
    // A null control, meaning no focus, is logged as "-".
    log.push_back("focus " + (c ? c->Name() : "-"));
  }
  void CursorChanged(ui::Cursor) override { log.push_back("cursor"); }
  void MessageBox(std::string_view caption, std::string_view text) override {
    log.push_back("box " + std::string(caption) + ": " + std::string(text));
  }
  void GridInvalidated(ui::StringGrid& g) override { log.push_back("invalidate " + g.Name()); }
  // The 800×600 screen is used for centring: a 808×580 form lands at (800−808)/2 = −4, (600−580)/2
  // = 10.
  ui::Rect WorkArea() override { return {0, 0, 800, 570}; }
  int ScreenWidth() override { return 800; }
  int ScreenHeight() override { return 600; }
  void TimerChanged(ui::Timer&) override {}
  // A frame of 6 by 25 links the two sizes. Client 555×382 gives an outer 561×407, and an outer
  // 808×580 gives a client 802×555.
  void FrameSize(const ui::Form&, int& w, int& h) override {
    w = 6;
    h = 25;
  }
};

// Auto-sized labels take the size their text needs, in the model, so that
// every backend reports what a person sees.
TEST_F(Model, AutoSizedLabelsTakeTheSizeOfTheirText) {
  // Labels are expected to measure their text with access marks removed: "&Hilfe" as "Hilfe", and
  // "&&" as one "&". CR LF and a lone CR both break lines, so "ab\r\nWWWW\rc" is three lines as
  // wide as "WWWW". Word wrap keeps the designed width 40 and needs two lines.
  const ui::Font font;  // the form's font
  struct Case {
    const char* name;
    const char* text;
    bool auto_size, word_wrap;
    ui::Size want;
  } cases[] = {
      {"a short text", "OK", true, false, ui::MeasureText(font, "OK", false)},
      {"access marks take no room", "&Hilfe", true, false, ui::MeasureText(font, "Hilfe", false)},
      {"a doubled mark is one &", "A&&B", true, false, ui::MeasureText(font, "A&B", false)},
      {"the widest line, all lines high",
       "ab\r\nWWWW\rc",
       true,
       false,
       {ui::MeasureText(font, "WWWW", false).width, 3 * ui::MeasureText(font, "c", false).height}},
      {"wrapping keeps the width and adds lines",
       "aaa bbb ccc ddd",
       true,
       true,
       {40, 2 * ui::MeasureText(font, "a", false).height}},
      {"no auto size: the design stands", "a long text that does not fit", false, false, {40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Form f("Tf", "f");
    ui::Label label(&f, "Label1");
    // The design sets the bounds before it switches auto size off.
    label.SetBounds(8, 16, 40, 20);
    label.auto_size = c.auto_size;
    label.word_wrap = c.word_wrap;
    label.SetCaption(c.text);
    // Sizes are checked after Show; in every case Left and Top keep the designed 8 and 16.
    f.Show();
    EXPECT_EQ(label.Left(), 8);
    EXPECT_EQ(label.Top(), 16);
    EXPECT_EQ((ui::Size{label.Width(), label.Height()}), c.want);
  }
  // Wider text, bolder and larger fonts need more room.
  ui::Font bold = font;
  bold.bold = true;
  ui::Font large = font;
  large.height = 27;
  // "Kontobaum" is the baseline: bold must widen it, height 27 must raise it, and longer text must
  // widen it.
  const ui::Size plain = ui::MeasureText(font, "Kontobaum", false);
  EXPECT_GT(ui::MeasureText(bold, "Kontobaum", false).width, plain.width);
  EXPECT_GT(ui::MeasureText(large, "Kontobaum", false).height, plain.height);
  EXPECT_GT(ui::MeasureText(font, "Kontobaum Software", false).width, plain.width);
}

TEST_F(Model, AShownAutoSizedLabelFollowsItsTextAndFont) {
  std::vector<std::string> log;
  ui::SetBackend(std::make_unique<RecordingBackend>(log));
  ui::Form f("Tf", "f");
  ui::Label label(&f, "Label1");
  // The 81×32 design gives way to auto size: with no caption the width becomes 0 once shown.
  label.SetBounds(8, 16, 81, 32);
  f.Show();
  EXPECT_EQ(label.Width(), 0) << "no text, no width";
  // Drops the entries made during setup and Show, so only the changes below are compared.
  log.clear();
  label.SetCaption("Auf Wiedersehen");
  EXPECT_EQ(label.Width(), ui::MeasureText(label.GetFont(), "Auf Wiedersehen", false).width);
  ui::Font larger = label.GetFont();
  larger.height = 27;
  label.SetFont(larger);
  EXPECT_EQ(label.Height(), ui::MeasureText(larger, "A", false).height);
  // Only the position is taken; auto size sets the width and height back from the text and font.
  // SetCaption and SetFont each log their property and then "bounds", while this call logs one
  // "bounds".
  label.SetBounds(100, 200, 5, 5);  // a new place; the size stays the text's
  EXPECT_EQ((ui::Size{label.Width(), label.Height()}),
            ui::MeasureText(larger, "Auf Wiedersehen", false));
  EXPECT_EQ(label.Left(), 100);
  EXPECT_EQ(log, (std::vector<std::string>{"Label1.text", "Label1.bounds", "Label1.font",
                                           "Label1.bounds", "Label1.bounds"}));
}

TEST_F(Model, SettersTellTheBackendOnlyRealChanges) {
  std::vector<std::string> log;
  ui::SetBackend(std::make_unique<RecordingBackend>(log));
  struct F : ui::Form {
    F() : Form("Tf", "f") {}
    ui::Label Label5{this, "Label5"};
    ui::ProgressBar bar{this, "ProgressBar1"};
  } f;
  // Only real changes reach the backend. Repeated text, making a visible label visible and
  // enabling an enabled one add nothing. Position 40 logs once, and 140 is held at 100, so
  // SetPosition(100) adds nothing. The two cursor entries come from HourGlass and then Default.
  f.Label5.SetText("a");
  f.Label5.SetText("a");
  f.Label5.SetVisible(true);  // already visible
  f.Label5.SetVisible(false);
  f.Label5.SetEnabled(true);
  f.bar.SetPosition(40);
  f.bar.SetPosition(40);
  f.bar.SetPosition(140);  // kept at the maximum
  f.bar.SetPosition(100);
  f.SetWindowState(ui::WindowState::Maximized);
  f.SetWindowState(ui::WindowState::Maximized);
  ui::Screen().SetCursor(ui::Cursor::HourGlass);
  ui::Screen().SetCursor(ui::Cursor::HourGlass);
  ui::Screen().SetCursor(ui::Cursor::Default);
  EXPECT_EQ(log,
            (std::vector<std::string>{"Label5.text", "Label5.visible", "ProgressBar1.position",
                                      "ProgressBar1.position", "f.state", "cursor", "cursor"}));
  EXPECT_EQ(f.bar.Position(), 100);
}

TEST_F(Model, ShowModalRunsTheBackendLoopAndReturnsTheResult) {
  std::vector<std::string> log;
  ui::SetBackend(std::make_unique<RecordingBackend>(log));
  InfoForm f;
  // The clear below drops whatever this sizing logged.
  f.SetClientSize(588, 145);
  log.clear();
  // ShowModal starts afresh, so this leftover mrCancel is not returned; the backend's mrOk is.
  f.SetModalResult(ui::mrCancel);  // an old result does not count
  f.OnActivate = [&](Control&) { log.push_back("activate"); };
  EXPECT_EQ(f.ShowModal(), ui::mrOk);
  EXPECT_EQ(log, (std::vector<std::string>{"shown infofrm", "focus button_ok", "activate",
                                           "modal infofrm", "hidden infofrm"}));
  EXPECT_FALSE(f.Showing());

  // Closing a modal form gives Cancel unless it has a result.
  log.clear();
  // Close during activation ends the show before RunModal, so no "modal" entry appears. With no
  // result set, ShowModal returns mrCancel.
  f.OnActivate = [&](Control&) { f.Close(); };
  EXPECT_EQ(f.ShowModal(), ui::mrCancel);
  EXPECT_EQ(log, (std::vector<std::string>{"shown infofrm", "hidden infofrm"}))
      << "a form closed during its activation needs no loop";
}

TEST_F(Model, SizesPositionsAndTheScreen) {
  std::vector<std::string> log;
  ui::SetBackend(std::make_unique<RecordingBackend>(log));
  struct F : ui::Form {
    F() : Form("Tendebildfrm", "endebildfrm") {}
  } f;
  f.border_style = ui::BorderStyle::Single;
  // Worked through FrameSize: 555+6 = 561 and 382+25 = 407. The reverse direction gives 808−6 =
  // 802 and 580−25 = 555.
  f.SetClientSize(555, 382);
  EXPECT_EQ(f.Width(), 561);
  EXPECT_EQ(f.Height(), 407);
  f.SetOuterSize(808, 580);
  EXPECT_EQ(f.ClientWidth(), 802);
  EXPECT_EQ(f.ClientHeight(), 555);
  f.position = ui::Position::ScreenCenter;
  f.Show();
  // The form is wider than the screen, so its centred Left is negative.
  EXPECT_EQ(f.Left(), (800 - 808) / 2);
  EXPECT_EQ(f.Top(), (600 - 580) / 2);
  EXPECT_EQ(ui::Screen().WorkArea().Width(), 800);
  EXPECT_EQ(ui::Screen().ActiveForm(), &f);

  InfoForm top;
  top.Show();
  EXPECT_EQ(ui::Screen().ActiveForm(), &top) << "the form shown last is on top";
  // Closing the top form makes the previous one active again.
  top.Close();
  EXPECT_EQ(ui::Screen().ActiveForm(), &f);

  // The backend receives the application's caption and the text as "box <caption>: <text>".
  ui::MessageBox("Hallo");
  EXPECT_EQ(log.back(), "box QUARTOL-Setup: Hallo");
}

TEST_F(Model, ClosingTheMainFormEndsTheApplication) {
  InfoForm f;
  // With no backend, Run shows the form, makes it the main form and returns at once.
  ui::App().Run(f);  // no backend: shows and returns
  EXPECT_EQ(ui::App().MainForm(), &f);
  EXPECT_FALSE(ui::App().Terminated());
  // Closing the main form hides it and sets Terminated.
  f.Close();
  EXPECT_TRUE(ui::App().Terminated());
  EXPECT_FALSE(f.Showing());
}

TEST_F(Model, TimersFireOnVirtualTimeAcrossTheWrap) {
  struct F : ui::Form {
    F() : Form("Tf", "f") {
      Timer1.OnTimer = [this](ui::Timer&) { fired.push_back(platform::GetTickCount()); };
    }
    ui::Timer Timer1{this, "Timer1"};
    std::vector<uint32_t> fired;
  };
  // The tick count is set before the timer exists, since the due time counts from the current
  // tick. 0xFFFFFF00 + 0x180 wraps the 32-bit count to 0x80.
  platform::SetTickCount(0xFFFFFF00u);
  F f;
  f.Timer1.SetInterval(0x180);  // due 0x80 after the wrap
  EXPECT_EQ(ui::NextTimerDue(), 0x80u);
  platform::SetTickCount(0x7F);
  EXPECT_FALSE(ui::FireDueTimers());
  platform::SetTickCount(0x80);
  EXPECT_TRUE(ui::FireDueTimers());
  // The next firing is one interval on: 0x80 + 0x180 = 0x200.
  EXPECT_EQ(ui::NextTimerDue(), 0x200u);
  // Late by more than one interval: one firing, then on from there.
  platform::SetTickCount(0x500);
  // Several intervals late, it fires once, and the next due time counts from now: 0x500 + 0x180 =
  // 0x680. The second call at the same tick finds nothing due.
  EXPECT_TRUE(ui::FireDueTimers());
  EXPECT_FALSE(ui::FireDueTimers());
  EXPECT_EQ(f.fired, (std::vector<uint32_t>{0x80, 0x500}));
  EXPECT_EQ(ui::NextTimerDue(), 0x680u);

  // Disabled it does not fire; enabling starts a full interval.
  f.Timer1.SetEnabled(false);
  EXPECT_FALSE(ui::NextTimerDue().has_value());
  platform::SetTickCount(0x1000);
  EXPECT_FALSE(ui::FireDueTimers());
  // Enabling at tick 0x1000 gives 0x1000 + 0x180 = 0x1180.
  f.Timer1.SetEnabled(true);
  EXPECT_EQ(ui::NextTimerDue(), 0x1180u);
  // Interval 0 or no handler: never.
  f.Timer1.SetInterval(0);
  EXPECT_FALSE(ui::NextTimerDue().has_value());
}

TEST_F(Model, ATimerDoesNotFireInsideItsOwnHandlerAndMayDestroyOthers) {
  struct F : ui::Form {
    F() : Form("Tf", "f") {}
    ui::Timer a{this, "a"};
  } f;
  auto other = std::make_unique<ui::Timer>(&f, "b");
  int a_runs = 0, b_runs = 0;
  f.a.SetInterval(10);
  other->SetInterval(10);
  other->OnTimer = [&](ui::Timer&) { ++b_runs; };
  // While a's handler runs, a is left out of the due list. At tick 60 only b (due 10) is waited
  // for, and the nested call fires only b. b is then destroyed, and the outer call must not touch
  // it afterwards. b therefore runs once, and Timers() holds only a.
  f.a.OnTimer = [&](ui::Timer&) {
    ++a_runs;
    platform::AdvanceClock(50);  // a long handler that processes messages
    EXPECT_EQ(ui::NextTimerDue(), std::optional<uint32_t>(10u)) << "only b is waited for";
    ui::FireDueTimers();  // nested: only b may fire
    other.reset();        // and is gone afterwards
  };
  platform::SetTickCount(10);
  ui::FireDueTimers();
  EXPECT_EQ(a_runs, 1);
  EXPECT_EQ(b_runs, 1);
  EXPECT_EQ(f.Timers().size(), 1u);
}

}  // namespace
}  // namespace ui_test
