// The message dialogs and the stop routines under the headless toolkit with
// a scripted user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/text_numbers.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/test_hooks.h"
#include "runtime/frage.h"
#include "runtime/hilfe.h"
#include "runtime/info.h"
#include "runtime/rout.h"
#include "runtime/state.h"
#include "tests/runtime/runtime_env.h"
#include "ui/ui.h"

namespace {

using runtime::G;
using runtime::R;
using runtime_test::Text;
using Script = ui::automation::Script;

// What a person saw of a dialog, taken from inside its modal loop.
struct Shot {
  std::string form;
  std::string caption;
  std::string text;                  // Label1 or StaticText1
  ui::Font font;                     // of that text
  ui::Color color;                   // of the form
  std::vector<std::string> buttons;  // "name caption enabled"
  std::string focus;
  // True when the runtime pointer for that dialog class (R.infofrm, R.fragefrm or R.hilfefrm)
  // pointed at this very form when the shot was taken.
  bool unit_variable_is_this = false;
};

// Looks at the topmost dialog each time the scripted user lets time pass
// (a Wait step): a timer of a hidden form fires inside any message loop.
class Probe;
// Lets the fixture's SessionStarted reach the running test's probe. The constructor sets it and
// the destructor clears it, so a probe must exist before RunScripted for it to be armed.
Probe* current_probe = nullptr;

class Probe {
 public:
  // Registers this probe in current_probe and sends each tick of its timer to Take.
  Probe() {
    timer_.OnTimer = [this](ui::Timer&) { Take(); };
    current_probe = this;
  }
  // Clearing the pointer keeps a later session from arming a destroyed probe.
  ~Probe() { current_probe = nullptr; }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  // Starts the timer on the clock of the session that has just begun.
  void Arm() { timer_.SetInterval(1); }
  std::vector<Shot> shots;

  // Returns the nth shot, counting from 0, of the given form class in the order taken, or nullptr
  // if there are fewer. nth counts down only on matching shots, so Of("Tinfofrm", 1) skips the
  // first information dialog.
  const Shot* Of(std::string_view form, int nth = 0) const {
    for (const auto& s : shots)
      if (s.form == form && nth-- == 0) return &s;
    return nullptr;
  }

 private:
  // A shot is taken only when the active form differs from the last one seen, or is the same form
  // shown again. Repeated ticks during one showing therefore add a single shot.
  void Take() {
    ui::Form* f = ui::Screen().ActiveForm();
    // The hidden host form that owns the timer is never recorded.
    if (f == nullptr || f == &host_) return;
    if (f == last_ && f->ShowSerial() == last_serial_) return;
    last_ = f;
    last_serial_ = f->ShowSerial();
    Shot s;
    s.form = f->ClassName();
    s.caption = f->Caption();
    s.color = f->GetColor();
    for (ui::Control* c : f->Controls()) {
      // Buttons are recorded in control order as name, caption and on or off, and the tests
      // compare them as whole lists.
      if (auto* b = dynamic_cast<ui::Button*>(c))
        s.buttons.push_back(b->Name() + " " + b->Caption() + (b->Enabled() ? " on" : " off"));
      // If a form had both labels, the later one in control order would win.
      if (c->Name() == "Label1" || c->Name() == "StaticText1") {
        s.text = c->Text();
        s.font = c->GetFont();
      }
    }
    if (f->ActiveControl() != nullptr) s.focus = f->ActiveControl()->Name();
    if (auto* i = dynamic_cast<runtime::Tinfofrm*>(f))
      s.unit_variable_is_this = runtime::R.infofrm == i;
    if (auto* q = dynamic_cast<runtime::Tfragefrm*>(f))
      s.unit_variable_is_this = runtime::R.fragefrm == q;
    if (auto* h = dynamic_cast<runtime::Thilfefrm*>(f))
      s.unit_variable_is_this = runtime::R.hilfefrm == h;
    shots.push_back(std::move(s));
  }
  ui::Form host_{"Tprobe", "probe"};
  ui::Timer timer_{&host_, "Timer1"};
  ui::Form* last_ = nullptr;
  uint64_t last_serial_ = 0;
};

// Counts calls of the exit routine that tests install into R.ExitRoutine; SetUp sets it back to 0.
int exit_routine_calls = 0;
void CountingExitRoutine() {
  ++exit_routine_calls;
}

class Dialogs : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    LoadCatalog(runtime_test::StandardRecords());
    G.ReportTextErrors = 1;
    exit_routine_calls = 0;
  }
  // Arms the probe when the scripted session starts, so its timer runs on that session's clock.
  void SessionStarted() override {
    if (current_probe != nullptr) current_probe->Arm();
  }
};

TEST_F(Dialogs, InformationWithAnInsertionAndNoCancel) {
  // The insertion "15" follows the text after one space, giving "I9601 15", and the caption shows
  // the text number in parentheses.
  G.InfoTextParam = runtime::NumToStr(15, 0);
  // These preset values prove that the dialog writes LastKey (13 for Return) and resets HelpNumber
  // to 0.
  G.LastKey = 99;
  G.HelpNumber = 7;
  Script script;
  script.ExpectCaption("T9609  (9601)")
      .ExpectText("I9601 15")
      .Wait(5)
      .Press(ui::VK_ESCAPE)  // cancel is disabled: nothing happens
      .Wait(5)
      .Press(ui::VK_RETURN);
  Probe probe;
  // The last argument 0 leaves cancel disabled, so the Escape press is ignored and only Return
  // closes the dialog.
  RunScripted(script, [] { runtime::ShowInfo(texts::kInfoStartupFreeSpace, 0, 0); });
  EXPECT_EQ(G.LastKey, 13);
  EXPECT_EQ(G.HelpNumber, 0);
  // The dialog empties the insertion after use, and R.infofrm is back to nullptr once the dialog
  // is gone.
  EXPECT_TRUE(G.InfoTextParam.empty());
  const Shot* s = probe.Of("Tinfofrm");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->caption, "T9609  (9601)");
  EXPECT_EQ(s->text, "I9601 15");
  EXPECT_EQ(s->font.color, ui::clBlack);
  EXPECT_FALSE(s->font.bold);
  EXPECT_EQ(s->font.name, "Arial");
  EXPECT_EQ(s->buttons, (std::vector<std::string>{"button_ok &OK on", "button_esc &T9603 off",
                                                  "button_Hilfe &T9608 off"}));
  EXPECT_EQ(s->focus, "button_ok");
  EXPECT_TRUE(s->unit_variable_is_this);
  EXPECT_EQ(runtime::R.infofrm, nullptr);
}

TEST_F(Dialogs, InformationWithCancel) {
  struct Case {
    uint16_t key;
    uint8_t last_key;
  };
  // With cancel enabled, Escape gives LastKey 27 and Return gives 13; clicking the cancel button
  // below also gives 27.
  for (const Case c : {Case{ui::VK_ESCAPE, 27}, Case{ui::VK_RETURN, 13}}) {
    Script script;
    script.ExpectForm("Tinfofrm").Press(c.key);
    RunScripted(script, [] { runtime::ShowInfo(32, 0, 1); });
    EXPECT_EQ(G.LastKey, c.last_key);
  }
  Script click;
  click.ExpectText("I32").Click("button_esc");
  RunScripted(click, [] { runtime::ShowInfo(32, 0, 1); });
  EXPECT_EQ(G.LastKey, 27);
}

TEST_F(Dialogs, F1OpensTheGeneralHelpPageWhenThereIsNoHelpNumber) {
  Script script;
  script.ExpectForm("Tinfofrm")
      .Press(ui::VK_F1)
      .ExpectCaption("T9608 (965)")
      .ExpectText("H9650")
      .Wait(5)
      .Click("button_ende")
      .ExpectForm("Tinfofrm")
      .Press(ui::VK_RETURN);
  Probe probe;
  RunScripted(script, [] { runtime::ShowInfo(32, 0, 0); });
  // With no help number set, F1 shows page kHelpGeneral, whose caption reads 965, and that number
  // stays in HelpNumber after the help closes.
  EXPECT_EQ(G.HelpNumber, texts::kHelpGeneral);
  EXPECT_EQ(G.LastKey, 13);
  const Shot* h = probe.Of("Thilfefrm");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->color, (ui::Color{192, 220, 192}));
  EXPECT_EQ(h->buttons, (std::vector<std::string>{"button_ende &T9604 on"}));
  EXPECT_EQ(h->font.name, "Lucida Console");
  std::string want;
  // The help page shows ten lines, H9650 to H9659, each ended by a carriage return.
  for (int i = 0; i < 10; ++i) want += "H965" + std::to_string(i) + "\r";
  EXPECT_EQ(h->text, want);
  EXPECT_TRUE(h->unit_variable_is_this);
  EXPECT_EQ(runtime::R.hilfefrm, nullptr);
}

TEST_F(Dialogs, HelpButtonShowsThePageOfTheDialog) {
  runtime::ResetState();
  auto records = runtime_test::StandardRecords();
  LoadCatalog(records);
  Script script;
  script.ExpectForm("Tfragefrm")
      .Click("button_Hilfe")
      .ExpectCaption("T9608 (942)")
      .Click("button_ende")
      .ExpectForm("Tfragefrm")
      .Click("button_ja");
  // Help number 942 enables the help button, and its page caption names 942. After the help closes
  // the question is still open, and clicking yes gives Answer 1 with LastKey 0.
  RunScripted(script, [] { runtime::AskQuestion(9910, 942, 0, 1); });
  EXPECT_EQ(G.HelpNumber, 942);
  EXPECT_EQ(G.Answer, 1);
  EXPECT_EQ(G.LastKey, 0);
}

TEST_F(Dialogs, HelpPageOfThreeLinesShowsSevenEmptyLinesAfterThem) {
  runtime::ResetState();
  auto records = runtime_test::StandardRecords();
  // Only lines 0 to 2 of page 77; line 1 takes the first 20 characters of
  // the help insertion.
  records.push_back(Text('H', 770, "erste Zeile"));
  // The <$$$> placeholder takes the insertion cut to 20 characters, so the 26 letters become
  // "abcdefghijklmnopqrst".
  records.push_back(Text('H', 771, "<$$$>"));
  records.push_back(Text('H', 772, "dritte Zeile"));
  LoadCatalog(tools::GroupCatalog(records));
  // Set again after the ResetState above.
  G.ReportTextErrors = 1;
  G.HelpNumber = 77;
  G.HelpTextParam = "abcdefghijklmnopqrstuvwxyz";
  Script script;
  script.ExpectForm("Thilfefrm").Wait(5).Click("button_ende");
  Probe probe;
  RunScripted(script, [] { runtime::ShowHelp(); });
  const Shot* h = probe.Of("Thilfefrm");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->caption, "T9608 (77)");
  // Three lines plus seven empty ones make the ten carriage returns of a full page.
  EXPECT_EQ(h->text, "erste Zeile\r<abcdefghijklmnopqrst>\rdritte Zeile\r\r\r\r\r\r\r\r");
  EXPECT_EQ(G.HelpNumber, 77);
  EXPECT_EQ(G.HelpTextParam.view(), "abcdefghijklmnopqrstuvwxyz");  // never emptied
}

TEST_F(Dialogs, ErrorIsRedAndBoldWithoutCancel) {
  G.ErrorTextParam = "DATEI.DAT";
  Script script;
  // Without cancel, the error dialog ignores Escape just as the information dialog does, and
  // Return leaves LastKey 13.
  script.ExpectCaption("T9602  (9404)").Wait(5).Press(ui::VK_ESCAPE).Wait(5).Press(ui::VK_RETURN);
  Probe probe;
  RunScripted(script, [] { runtime::ShowError(9404, 0); });
  EXPECT_EQ(G.LastKey, 13);
  EXPECT_TRUE(G.ErrorTextParam.empty());
  const Shot* s = probe.Of("Tinfofrm");
  ASSERT_NE(s, nullptr);
  // The insertion DATEI.DAT follows the text after one space and is emptied once shown.
  EXPECT_EQ(s->text, "E9404 DATEI.DAT");
  EXPECT_EQ(s->font.color, ui::clRed);
  EXPECT_TRUE(s->font.bold);
  EXPECT_EQ(s->buttons, (std::vector<std::string>{"button_ok &OK on", "button_esc &T9603 off",
                                                  "button_Hilfe &T9608 off"}));
}

TEST_F(Dialogs, ErrorWithAHelpNumberOffersHelp) {
  Script script;
  script.ExpectForm("Tinfofrm").Wait(5).Click("button_ok");
  Probe probe;
  // A nonzero help number turns the third button on and stays in HelpNumber.
  RunScripted(script, [] { runtime::ShowError(9406, 942); });
  ASSERT_NE(probe.Of("Tinfofrm"), nullptr);
  EXPECT_EQ(probe.Of("Tinfofrm")->buttons[2], "button_Hilfe &T9608 on");
  EXPECT_EQ(G.HelpNumber, 942);
}

TEST_F(Dialogs, CheckCharInSetShowsItsError) {
  Script script;
  script.ExpectCaption("T9602  (9406)").ExpectText("E9406").Press(ui::VK_RETURN);
  bool in_set = true;
  RunScripted(script,
              [&] { in_set = runtime::CheckCharInSet("", runtime::CharRange('A', 'Z'), 0, 9406); });
  EXPECT_FALSE(in_set);
}

// Questions: how the dialog is left and what Answer and LastKey say.
TEST_F(Dialogs, QuestionAnswers) {
  struct Case {
    const char* what;
    uint8_t default_answer;
    uint8_t cancel;
    bool press;  // press key, else click control
    uint16_t key;
    const char* control;
    uint8_t answer;
    uint8_t last_key;
  };
  // Enter confirms whichever answer default_answer put the focus on. Escape answers 0, and it sets
  // LastKey 27 only when cancel is enabled, leaving 0 otherwise.
  const Case cases[] = {
      {"Enter confirms yes", 1, 1, true, ui::VK_RETURN, "", 1, 0},
      {"Enter confirms no", 0, 1, true, ui::VK_RETURN, "", 0, 0},
      {"Escape without cancel answers no", 1, 0, true, ui::VK_ESCAPE, "", 0, 0},
      {"Escape with cancel cancels", 1, 1, true, ui::VK_ESCAPE, "", 0, 27},
      {"yes clicked", 0, 0, false, 0, "button_ja", 1, 0},
      {"no clicked", 1, 0, false, 0, "button_nein", 0, 0},
      {"cancel clicked", 1, 1, false, 0, "button_esc", 0, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both start at 99 so that each case shows the dialog writes them.
    G.LastKey = 99;
    G.Answer = 99;
    Script script;
    script.ExpectCaption("T9605  (9910)").ExpectText("F9910?").Wait(5);
    if (c.press) {
      script.Press(c.key);
    } else {
      script.Click(c.control);
    }
    Probe probe;
    RunScripted(script, [&] { runtime::AskQuestion(9910, 0, c.default_answer, c.cancel); });
    EXPECT_EQ(G.Answer, c.answer);
    EXPECT_EQ(G.LastKey, c.last_key);
    const Shot* s = probe.Of("Tfragefrm");
    ASSERT_NE(s, nullptr);
    // Focus starts on yes for a nonzero default answer and on no otherwise; only the cancel button
    // depends on the cancel argument.
    EXPECT_EQ(s->focus, c.default_answer != 0 ? "button_ja" : "button_nein");
    EXPECT_EQ(s->buttons, (std::vector<std::string>{
                              "button_ja &T9606 on", "button_nein &T9607 on",
                              std::string("button_esc &T9603 ") + (c.cancel != 0 ? "on" : "off"),
                              "button_Hilfe &T9608 off"}));
    EXPECT_TRUE(s->unit_variable_is_this);
  }
}

TEST_F(Dialogs, QuestionOfTheFullLengthLosesItsQuestionMark) {
  runtime::ResetState();
  auto records = runtime_test::StandardRecords();
  records.push_back(Text('F', 5, "$$$" + std::string(87, 'q')));
  LoadCatalog(tools::GroupCatalog(records));
  // The insertion replaces the three $ characters, giving 77 x followed by 87 q, 164 characters in
  // all. The dialog shows this without the question mark other questions end with, and the
  // insertion is emptied afterwards.
  G.QuestionTextParam = std::string(77, 'x');  // 77 + 87 = 164
  Script script;
  script.ExpectForm("Tfragefrm").Wait(5).Press(ui::VK_RETURN);
  Probe probe;
  RunScripted(script, [] { runtime::AskQuestion(5, 0, 1, 0); });
  ASSERT_NE(probe.Of("Tfragefrm"), nullptr);
  EXPECT_EQ(probe.Of("Tfragefrm")->text, std::string(77, 'x') + std::string(87, 'q'));
  EXPECT_TRUE(G.QuestionTextParam.empty());
}

TEST_F(Dialogs, StopMessageKeepsTheFormFontAndCutsItsTexts) {
  Script script;
  script.ExpectForm("Tinfofrm").Wait(5).Press(ui::VK_RETURN);
  Probe probe;
  RunScripted(script,
              [] { runtime::ShowStopMessage(std::string(50, 'c'), std::string(100, 't'), 0); });
  const Shot* s = probe.Of("Tinfofrm");
  ASSERT_NE(s, nullptr);
  // The caption is cut to 40 characters and the text to 80. The text keeps the form's own font,
  // not bold and in clWindowText.
  EXPECT_EQ(s->caption, std::string(40, 'c'));
  EXPECT_EQ(s->text, std::string(80, 't'));
  EXPECT_FALSE(s->font.bold);
  EXPECT_EQ(s->font.color, ui::clWindowText);
  EXPECT_EQ(s->buttons[1], "button_esc &T9603 off");
  EXPECT_EQ(G.LastKey, 13);
}

TEST_F(Dialogs, StopMessageSoundsOneShortTone) {
  struct Tones : platform::Observer {
    std::vector<std::pair<uint32_t, uint32_t>> beeps;
    void OnBeep(uint32_t f, uint32_t ms) override { beeps.emplace_back(f, ms); }
  } tones;
  platform::AddObserver(&tones);
  // Tones are recorded here with platform id 2 and sound switched on in the master record.
  platform::SetPlatformIdOverride(2);
  G.MasterRecord.SetSoundOn(true);
  Script script;
  script.ExpectForm("Tinfofrm").Press(ui::VK_RETURN).ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  RunScripted(script, [] {
    runtime::ShowStopMessage("c", "t", 0);
    runtime::ShowInfo(32, 0, 0);
  });
  // Removed before the checks, so the platform keeps no pointer to this local observer.
  platform::RemoveObserver(&tones);
  // The stop message gives the single tone of 300 for 100 ms; the five 300 ms tones rising from
  // 100 to 500 come from the information dialog shown after it.
  EXPECT_EQ(tones.beeps,
            (std::vector<std::pair<uint32_t, uint32_t>>{
                {300, 100}, {100, 300}, {200, 300}, {300, 300}, {400, 300}, {500, 300}}));
}

TEST_F(Dialogs, FatalIoErrorShowsTheCheckPointAndEndsTheProcess) {
  R.ExitRoutine = CountingExitRoutine;
  int halt_routine_calls = 0;
  platform::AddHaltRoutine([&] { ++halt_routine_calls; });
  Script script;
  // Point and code are right-aligned, the point in five places and the code in three: 101 and 100
  // give "  101:100", and in CheckIo below 1 and 5 give "    1:  5".
  script.ExpectCaption("T9929").ExpectText("E9603  101:100").Wait(5).Press(ui::VK_RETURN);
  Probe probe;
  std::vector<std::string> lines;
  // RunUntilExit returns the exit code; FatalIoError runs the exit routine and the halt routine
  // once each and ends with code 0.
  const int64_t code = RunUntilExit(
      script, [] { runtime::FatalIoError(101, 100); }, &lines);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(exit_routine_calls, 1);
  EXPECT_EQ(halt_routine_calls, 1);
  EXPECT_EQ(G.MasterRecord.StopKind(), 2);
  EXPECT_EQ(G.MasterRecord.StopPoint(), 101);
  EXPECT_EQ(G.MasterRecord.StopCode(), 100);
  ASSERT_NE(probe.Of("Tinfofrm"), nullptr);
  EXPECT_EQ(probe.Of("Tinfofrm")->text, "E9603  101:100");
  EXPECT_EQ(probe.Of("Tinfofrm")->caption, "T9929");
}

TEST_F(Dialogs, CheckIoStopsOnlyOnAnError) {
  R.ExitRoutine = runtime::NoRoutine;
  Script none;
  // With no I/O result pending, CheckIo shows nothing and leaves IoStatus at 0, so the empty
  // script is enough.
  RunScripted(none, [] { runtime::CheckIo(1); });
  EXPECT_EQ(G.IoStatus, 0);

  // A pending result of 5 makes CheckIo copy it to IoStatus, clear it, record point 1 and code 5,
  // and end the process.
  platform::SetIoResult(5);
  Script script;
  script.ExpectText("E9603    1:  5").Press(ui::VK_RETURN);
  const int64_t code = RunUntilExit(script, [] { runtime::CheckIo(1); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(G.IoStatus, 5);
  EXPECT_EQ(platform::PeekIoResult(), 0u);
  EXPECT_EQ(G.MasterRecord.StopPoint(), 1);
  EXPECT_EQ(G.MasterRecord.StopCode(), 5);
}

TEST_F(Dialogs, FatalErrorReturnsToItsCaller) {
  R.ExitRoutine = CountingExitRoutine;
  Script script;
  script.ExpectText("E9602 203").Wait(5).Press(ui::VK_RETURN);
  Probe probe;
  bool returned = false;
  RunScripted(script, [&] {
    // Unlike FatalIoError, FatalError returns after running the exit routine. It records stop kind
    // 4 with code 0, and its dialog has an empty caption.
    runtime::FatalError(203);
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(exit_routine_calls, 1);
  EXPECT_EQ(G.MasterRecord.StopKind(), 4);
  EXPECT_EQ(G.MasterRecord.StopPoint(), 203);
  EXPECT_EQ(G.MasterRecord.StopCode(), 0);
  ASSERT_NE(probe.Of("Tinfofrm"), nullptr);
  EXPECT_EQ(probe.Of("Tinfofrm")->caption, "");
}

TEST_F(Dialogs, FatalFileErrorNamesTheFileAndReturns) {
  R.ExitRoutine = CountingExitRoutine;
  Script script;
  // Here the file number 55 follows the T, the point 12 takes five places and the code 7 takes
  // four.
  script.ExpectCaption("T9930").ExpectText("E9604T55   12:   7").Press(ui::VK_RETURN);
  bool returned = false;
  RunScripted(script, [&] {
    // FatalFileError also returns to its caller, recording stop kind 1.
    runtime::FatalFileError(12, 55, 1, 7);
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(exit_routine_calls, 1);
  EXPECT_EQ(G.MasterRecord.StopKind(), 1);
  EXPECT_EQ(G.MasterRecord.StopPoint(), 12);
  EXPECT_EQ(G.MasterRecord.StopCode(), 7);
}

// The information dialog's activation fetches a missing caption; the report
// is a second information dialog on top of the first, with its own instance.
TEST_F(Dialogs, ReportFromInsideADialogUsesItsOwnInstance) {
  runtime::ResetState();
  auto records = runtime_test::StandardRecords();
  // Removing the cancel button's caption leaves the information dialog's activation with a text it
  // cannot find.
  std::erase_if(records, [](const tools::CatalogText& t) {
    return t.kind == 'T' && t.number == texts::kLabelCancelButton;
  });
  LoadCatalog(records);
  G.ReportTextErrors = 1;
  Script script;
  script.ExpectCaption("TEXTDAT-Fehler")
      .ExpectText("TEXTDAT not ok.:T9603")
      .Wait(5)
      .Press(ui::VK_RETURN)
      .ExpectCaption("T9609  (32)")
      .Wait(5)
      .Press(ui::VK_RETURN);
  Probe probe;
  RunScripted(script, [] { runtime::ShowInfo(32, 0, 0); });
  // Shots come in the order the dialogs became active: first the report, then the information
  // dialog once the report is closed.
  const Shot* report = probe.Of("Tinfofrm", 0);
  const Shot* info = probe.Of("Tinfofrm", 1);
  ASSERT_NE(report, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(report->caption, "TEXTDAT-Fehler");
  // Each shot saw R.infofrm pointing at its own form, so the report did not reuse the information
  // dialog's instance.
  EXPECT_TRUE(report->unit_variable_is_this);
  EXPECT_EQ(info->caption, "T9609  (32)");
  EXPECT_EQ(info->text, "I32");
  EXPECT_EQ(info->buttons[1], "button_esc & off");  // the missing caption is empty
  EXPECT_TRUE(info->unit_variable_is_this);
  EXPECT_EQ(runtime::R.infofrm, nullptr);
  EXPECT_EQ(G.LastKey, 13);
}

}  // namespace
