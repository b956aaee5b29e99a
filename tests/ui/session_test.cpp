// The headless backend with a scripted user: nested dialogs, message boxes,
// timers on virtual time, script failures and the transcript.
#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "platform/process.h"
#include "tests/ui/fixture.h"

namespace ui_test {
namespace {

using ui::Button;
using ui::ButtonKind;
using ui::Control;
using ui::automation::Script;

// A main window like the setup form.
struct MainForm : ui::Form {
  MainForm() : Form("Tmainfrm", "mainfrm") {
    SetCaption("Hauptfenster");
    border_style = ui::BorderStyle::Single;
    SetClientSize(300, 200);
    // on_ok is tested first, so a click on k_ok does nothing in tests that leave it unset.
    k_ok.OnClick = [this](Control&) {
      if (on_ok) on_ok();
    };
    // Closing the main form is what lets App().Run return in these tests.
    k_esc.OnClick = [this](Control&) { Close(); };
    Created();
  }
  // The names given to the controls are the ones the scripts target, as in "type Edit1" and "click
  // k_ok".
  ui::Label Label2{this, "Label2"};
  ui::Edit Edit1{this, "Edit1"};
  Button k_ok{this, "k_ok", ButtonKind::OK};
  Button k_esc{this, "k_esc", ButtonKind::Cancel};
  ui::Label Label5{this, "Label5"};
  std::function<void()> on_ok;
};

// A dialog with OK, cancel and a button that opens something else.
struct Dialog : ui::Form {
  // Every Dialog has the name "dlg", so tests tell them apart by class and caption.
  explicit Dialog(std::string caption, std::string cls = "Tinfofrm") : Form(cls, "dlg") {
    SetCaption(caption);
    weiter.OnClick = [this](Control&) {
      if (on_weiter) on_weiter();
    };
    Created();
  }
  ui::Label Label1{this, "Label1"};
  Button button_ok{this, "button_ok", ButtonKind::OK};
  Button button_esc{this, "button_esc", ButtonKind::Cancel};
  Button weiter{this, "weiter"};
  std::function<void()> on_weiter;
};

class Session : public ToolkitTest {};

// Each transcript line is reduced to its event, plus its form and action where present. For
// example, {"ev":"user","form":"Tmainfrm","action":"type"} becomes "user Tmainfrm type". A line
// that is not JSON or has no "ev" becomes "BAD …", so it breaks the comparison instead of
// vanishing.
std::vector<std::string> EventKinds(const Headless& h) {
  std::vector<std::string> out;
  for (const auto& l : h.Lines()) {
    JsonValue v;
    if (!ParseJson(l, v) || v.Get("ev") == nullptr) {
      out.push_back("BAD " + l);
      continue;
    }
    std::string k = v.Get("ev")->str;
    if (const JsonValue* f = v.Get("form")) k += " " + f->str;
    if (const JsonValue* a = v.Get("action")) k += " " + a->str;
    out.push_back(k);
  }
  return out;
}

TEST_F(Session, ScriptAnswersNestedDialogsInOrder) {
  Script s;
  std::string error;
  ASSERT_TRUE(Script::Parse(R"(
expect form Tmainfrm
type Edit1 "abc"
click k_ok
expect caption "Dialog A"
click weiter
expect form Tfragefrm
press Escape
expect text "Dialog A"
click "OK"
expect form MessageBox
expect text "Fertig"
press Enter
click k_esc
)",
                            s, error))
      << error;
  Headless h(s);
  MainForm main;
  std::vector<int> results;
  // Nested modals: "click weiter" opens dialog B inside A's ShowModal. Escape closes B first, so
  // mrCancel is pushed before A's mrOk. The message box then comes after A has closed.
  main.on_ok = [&] {
    Dialog a("Dialog A");
    a.on_weiter = [&] {
      Dialog b("Frage", "Tfragefrm");
      results.push_back(b.ShowModal());
    };
    results.push_back(a.ShowModal());
    ui::MessageBox("Fertig");
  };
  ui::App().Run(main);
  EXPECT_EQ(results, (std::vector<int>{ui::mrCancel, ui::mrOk}));
  EXPECT_EQ(main.Edit1.Text(), "abc");
  EXPECT_EQ(h.session.RemainingSteps(), 0u);
  EXPECT_EQ(h.session.Failure(), "");
  // Each scripted action is logged as a "user" event before its effects. Typing brings a "change",
  // and each click here is followed by a "focus" event on the same form.
  EXPECT_EQ(EventKinds(h), (std::vector<std::string>{
                               "show Tmainfrm",         "user Tmainfrm type", "change Tmainfrm",
                               "user Tmainfrm click",   "focus Tmainfrm",     "show Tinfofrm",
                               "user Tinfofrm click",   "focus Tinfofrm",     "show Tfragefrm",
                               "user Tfragefrm press",  "close Tfragefrm",    "user Tinfofrm click",
                               "focus Tinfofrm",        "close Tinfofrm",     "message MessageBox",
                               "user MessageBox press", "close MessageBox",   "user Tmainfrm click",
                               "focus Tmainfrm",        "close Tmainfrm"}))
      << h.Dump();
  // The stream handed to Headless must hold the same lines as Dump, so lines are written as they
  // happen.
  EXPECT_EQ(h.transcript.str(), h.Dump()) << "the stream gets every line as it is written";
}

TEST_F(Session, TheMessageBoxCarriesTheApplicationTitle) {
  Script s;
  s.ExpectCaption("QUARTOL-Setup").ExpectText("Ungültige").Click("OK");
  Headless h(s);
  // The message is given in single-byte code-page text, and the transcript shows it as UTF-8.
  ui::MessageBox("Ung\xFCltige Laufwerkbezeichnung");
  const auto msgs = h.Events("message");
  ASSERT_EQ(msgs.size(), 1u) << h.Dump();
  // No time passes while the message box is answered, so both events carry t 0.
  EXPECT_EQ(msgs[0],
            "{\"ev\":\"message\",\"form\":\"MessageBox\",\"caption\":\"QUARTOL-Setup\","
            "\"text\":\"Ungültige Laufwerkbezeichnung\",\"t\":0}");
  // Clicking OK gives result 1 here; the closing screen below reports 2 for mrCancel.
  EXPECT_EQ(h.Events("close").at(0),
            "{\"ev\":\"close\",\"form\":\"MessageBox\",\"name\":\"MessageBox\",\"result\":1,"
            "\"t\":0}");
}

TEST_F(Session, ADialogThatNeverComesFailsTheRun) {
  Script s;
  s.ExpectForm("Tmainfrm").Click("k_ok").ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  Headless h(s);
  MainForm main;
  main.on_ok = [] { ui::MessageBox("Installation abgebrochen"); };
  // A failed step does not return from Run: the process ends, and ExitCodeOf catches the code.
  const auto code = ExitCodeOf([&] { ui::App().Run(main); });
  EXPECT_EQ(code, ui::automation::kScriptFailureExitCode);
  // Steps count from 1: the third built step is the expect of Tinfofrm, and the message box is
  // what shows instead.
  EXPECT_EQ(h.session.Failure(),
            "script step 3: expected form \"Tinfofrm\" but MessageBox \"QUARTOL-Setup\" is "
            "showing");
  ASSERT_GE(h.Lines().size(), 2u);
  // The failure event is the second-last line, and the exit line, with code 3, comes last.
  EXPECT_EQ(h.Lines()[h.Lines().size() - 2].rfind("{\"ev\":\"failure\"", 0), 0u);
  EXPECT_EQ(h.Lines().back().rfind("{\"ev\":\"exit\",\"code\":3,", 0), 0u) << h.Dump();
}

TEST_F(Session, AProgramThatEndsBeforeTheScriptFailsTheRun) {
  Script parsed;
  std::string error;
  ASSERT_TRUE(
      Script::Parse("expect form Tmainfrm\nclick k_ok\n\nexpect form Tinfofrm\n", parsed, error));
  Headless h(parsed);
  MainForm main;
  // The program exits on its own while a step is left, and the session turns this into a script
  // failure.
  main.on_ok = [] { platform::ExitProcess(0); };
  const auto code = ExitCodeOf([&] { ui::App().Run(main); });
  EXPECT_EQ(code, ui::automation::kScriptFailureExitCode);
  EXPECT_EQ(h.session.Failure(),
            "script line 4: the program ended (exit code 0) before the script's step expect "
            "form \"Tinfofrm\"");
  EXPECT_EQ(h.Lines().back().rfind("{\"ev\":\"exit\",\"code\":3,", 0), 0u) << h.Dump();
  // The program's own exit with 0 is not logged apart: only the failure exit appears.
  EXPECT_EQ(h.Events("exit").size(), 1u);
}

TEST_F(Session, ADialogWithoutAnswerFailsTheRun) {
  struct Case {
    Script script;
    std::function<void(MainForm&)> prepare;
    std::string failure;
  } cases[] = {
      {Script().ExpectForm("Tmainfrm"), nullptr,
       "the script has no answer for Tmainfrm \"Hauptfenster\""},
      {Script().Click("k_ok"), [](MainForm& m) { m.k_ok.SetEnabled(false); },
       "script step 1: button k_ok is disabled"},
      {Script().Click("k_ok"), [](MainForm& m) { m.k_ok.SetVisible(false); },
       "script step 1: button k_ok is hidden"},
      {Script().Click("k_nope"), nullptr,
       "script step 1: no button k_nope on Tmainfrm \"Hauptfenster\""},
      {Script().Click("Label2"), nullptr, "script step 1: Label2 is a label and cannot be clicked"},
      {Script().Type("k_ok", "x"), nullptr,
       "script step 1: k_ok on Tmainfrm \"Hauptfenster\" is a button, not an edit field"},
      {Script().Type("Edit1", "Ω"), nullptr,
       "script step 1: the text \"Ω\" cannot be typed (not in code page 1252)"},
      {Script().Pick("Edit1", 0), nullptr,
       "script step 1: Edit1 on Tmainfrm \"Hauptfenster\" is an edit, not a radio group"},
      {Script().SelectRow("tab", 1), nullptr,
       "script step 1: no grid tab on Tmainfrm \"Hauptfenster\""},
  };
  // Each case gets its own Headless session and MainForm, so no state carries over between cases.
  for (auto& c : cases) {
    Headless h(c.script);
    MainForm main;
    if (c.prepare) c.prepare(main);
    const auto code = ExitCodeOf([&] { ui::App().Run(main); });
    EXPECT_EQ(code, ui::automation::kScriptFailureExitCode) << c.failure;
    EXPECT_EQ(h.session.Failure(), c.failure);
  }
}

// A progress window that starts its work in the first tick of its timer,
// as the backup window does.
struct WorkForm : ui::Form {
  // The timer starts disabled and is turned on at activation. Its first tick turns it off again,
  // so the work runs once. The pause loop spins on ProcessMessages until 250 ms of virtual time
  // pass, and other timers keep firing meanwhile.
  WorkForm() : Form("Tdatensicherfrm", "datensicherfrm") {
    Timer1.SetEnabled(false);
    Timer1.SetInterval(10);
    OnActivate = [this](Control&) { Timer1.SetEnabled(true); };
    Timer1.OnTimer = [this](ui::Timer&) {
      Timer1.SetEnabled(false);
      started = platform::GetTickCount();
      // There are four steps, 25 to 100, each followed by 250 ms, so the work ends 1000 ms after
      // the tick. That tick came at 10 ms, so the message box opens at t 1010.
      for (int p = 25; p <= 100; p += 25) {
        ProgressBar1.SetPosition(p);
        const uint32_t t0 = platform::GetTickCount();  // Pause(250)
        do ui::App().ProcessMessages();
        while (platform::GetTickCount() - t0 < 250);
      }
      ui::MessageBox("fertig");
      // After the message box, setting the modal result ends ShowModal with mrCancel.
      SetModalResult(ui::mrCancel);
    };
    Created();
  }
  ui::ProgressBar ProgressBar1{this, "ProgressBar1"};
  ui::Timer Timer1{this, "Timer1"};
  ui::Label Label2{this, "Label2"};
  uint32_t started = 0;
};

TEST_F(Session, TimersStartWorkThatThePauseLoopsCarryOn) {
  Script s;
  s.ExpectForm("Tdatensicherfrm").ExpectText("fertig").Press(ui::VK_RETURN);
  // The start lies 256 ms before the 32-bit tick count wraps, and the work spans 1010 ms.
  Headless h(s, 0xFFFFFF00u);  // the tick count wraps during the work
  WorkForm w;
  // Another form's timer keeps running during the work.
  struct Ticker : ui::Form {
    Ticker() : Form("Tticker", "ticker") {
      t.SetInterval(100);
      t.OnTimer = [this](ui::Timer&) { ++ticks; };
    }
    ui::Timer t{this, "t"};
    int ticks = 0;
  } ticker;
  EXPECT_EQ(w.ShowModal(), ui::mrCancel);
  // The first tick comes one 10 ms interval after the start.
  EXPECT_EQ(w.started, 0xFFFFFF00u + 10);
  EXPECT_EQ(ticker.ticks, 10) << "1010 ms of work and waiting";
  const auto changes = h.Events("change");
  ASSERT_EQ(changes.size(), 4u) << h.Dump();
  // The transcript's t counts from the session's start, so the first change comes at t 10.
  EXPECT_EQ(changes[0],
            "{\"ev\":\"change\",\"form\":\"Tdatensicherfrm\",\"control\":\"ProgressBar1\","
            "\"prop\":\"position\",\"value\":25,\"t\":10}");
  EXPECT_EQ(h.Events("message").at(0).find("\"t\":1010}") != std::string::npos, true)
      << h.Events("message").at(0);
  EXPECT_NE(h.Events("close").back().find("\"form\":\"Tdatensicherfrm\""), std::string::npos);
}

// The closing screen: a timer that runs from creation closes it after 2 s.
struct ClosingScreen : ui::Form {
  // The timer is enabled from construction, so its 2000 ms count from creation, not from showing.
  ClosingScreen() : Form("Tendebildfrm", "endebildfrm") {
    border_icons = ui::BorderIcons::None();
    Timer1.SetInterval(2000);
    Timer1.OnTimer = [this](ui::Timer&) { Close(); };
    Created();
  }
  ui::Label Label1{this, "Label1"};
  ui::Timer Timer1{this, "Timer1"};
};

TEST_F(Session, AClosingScreenClosesItselfAfterTwoSeconds) {
  // The second start wraps the tick count during the 2300 ms.
  for (uint32_t start : {0u, 0xFFFFF000u}) {
    Headless h(Script{}, start);
    // The form is made at 300 ms, so it closes at 300 + 2000 = 2300, and the show event says t
    // 300.
    platform::AdvanceClock(300);  // created a little later
    ClosingScreen screen;
    EXPECT_EQ(screen.ShowModal(), ui::mrCancel);
    EXPECT_EQ(platform::GetTickCount() - start, 2300u);
    ASSERT_EQ(h.Events("close").size(), 1u);
    EXPECT_NE(h.Events("show").at(0).find("\"t\":300}"), std::string::npos);
    // Close() ends the modal with mrCancel, reported as result 2.
    EXPECT_NE(h.Events("close").at(0).find("\"result\":2,\"t\":2300}"), std::string::npos)
        << h.Dump();
  }
}

TEST_F(Session, WaitLetsTimeAndTimersPass) {
  Script s;
  // A wait of 450 ms with a 100 ms timer gives ticks at 100, 200, 300 and 400: 4 in all.
  s.ExpectForm("Tmainfrm").Wait(450).Click("k_esc");
  Headless h(s);
  MainForm main;
  int ticks = 0;
  ui::Timer t(&main, "Timer1");
  t.SetInterval(100);
  t.OnTimer = [&](ui::Timer&) { ++ticks; };
  ui::App().Run(main);
  EXPECT_EQ(ticks, 4);
  // The wait event has no form field; it is logged at t 0, before the time passes.
  EXPECT_EQ(h.Events("user").at(0), "{\"ev\":\"user\",\"action\":\"wait\",\"ms\":450,\"t\":0}");
  EXPECT_NE(h.Events("close").at(0).find("\"t\":450}"), std::string::npos);
}

TEST_F(Session, TheReleaseOfF1BelongsToTheHelpDialog) {
  // Both key events run the same handler, as in the message dialogs.
  struct Info : Dialog {
    Info() : Dialog("Information  (9601)") {
      key_preview = true;
      // OnKeyUp is copied from OnKeyDown, so F1's press and its release both reach the same
      // handler. Only one help window may open, so the release must go to the help form, not this
      // one.
      OnKeyDown = [this](Control&, uint16_t& key) {
        if (key == ui::VK_F1) weiter.Click();
      };
      OnKeyUp = OnKeyDown;
    }
  } info;
  int helps = 0;
  // With weiter disabled, helps still reaches 1, so the programmatic Click() runs the handler
  // regardless.
  info.weiter.SetEnabled(false);  // the help button may be disabled
  info.on_weiter = [&] {
    ++helps;
    struct Help : ui::Form {
      Help() : Form("Thilfefrm", "hilfefrm") { key_preview = true; }
      Button button_ende{this, "button_ende", ButtonKind::Close};
    } help;
    help.ShowModal();
  };
  Script s;
  s.ExpectForm("Tinfofrm").Press(ui::VK_F1).ExpectForm("Thilfefrm").Click("button_ende");
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  Headless h(s);
  EXPECT_EQ(info.ShowModal(), ui::mrOk);
  EXPECT_EQ(helps, 1) << h.Dump();
}

TEST_F(Session, ChangesAreReportedOnceTheFormIsPainted) {
  struct Chooser : ui::Form {
    Chooser() : Form("Tsetupzeiglwsfrm", "setupzeiglwsfrm") {
      // button_ok stays disabled until a radio item is clicked. The Pick step fires OnClick, which
      // enables it in time for the click by caption.
      button_ok.SetEnabled(false);
      OnActivate = [this](Control&) {
        Label1.SetText("DIVEVAVOR auf verschiedenen Laufwerken gefunden");
        RadioGroup1.SetHeight(72);
        RadioGroup1.AddItem("D");
        RadioGroup1.AddItem("F");
      };
      RadioGroup1.OnClick = [this](Control&) { button_ok.SetEnabled(true); };
      // A hidden control is left out of the show report.
      Hidden.SetVisible(false);
      Created();
    }
    ui::Label Label1{this, "Label1"};
    Button button_ok{this, "button_ok", ButtonKind::Close};
    ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
    ui::Label Hidden{this, "Hidden"};
  } c;
  Script s;
  s.ExpectForm("Tsetupzeiglwsfrm")
      .Pick("RadioGroup1", "F")
      .Click(
          "S"
          "chlie\xC3\x9F"
          "en");
  Headless h(s);
  EXPECT_EQ(c.ShowModal(), ui::mrClose);
  EXPECT_EQ(c.RadioGroup1.ItemIndex(), 1);
  const auto shows = h.Events("show");
  ASSERT_EQ(shows.size(), 1u);
  // What the activation set up is in the report; hidden controls are not.
  EXPECT_NE(shows[0].find("\"items\":[\"D\",\"F\"]"), std::string::npos) << shows[0];
  // Only the height was set at activation, so x, y and width stay 0.
  EXPECT_NE(shows[0].find("\"bounds\":[0,0,0,72]"), std::string::npos) << shows[0];
  EXPECT_EQ(shows[0].find("Hidden"), std::string::npos);
  EXPECT_NE(shows[0].find("\"focus\":\"RadioGroup1\""), std::string::npos) << shows[0];
  // Later changes come one by one; a control that appears comes whole.
  c.Hidden.SetText("nicht zu sehen");
  c.Show();
  ui::App().ProcessMessages();
  c.Hidden.SetText("jetzt");  // still hidden: not reported
  // While hidden, the text change is not logged. Showing the control logs a "visible" change
  // carrying its whole state, latest text included.
  c.Hidden.SetVisible(true);
  const auto changes = h.Events("change");
  ASSERT_FALSE(changes.empty());
  JsonValue v;
  ASSERT_TRUE(ParseJson(changes.back(), v)) << changes.back();
  EXPECT_EQ(v.Get("prop")->str, "visible");
  ASSERT_NE(v.Get("control_state"), nullptr);
  EXPECT_EQ(v.Get("control_state")->Get("text")->str, "jetzt");
  // A pick by item text is logged with the index it found: "F" is item 1.
  EXPECT_EQ(h.Events("user").at(0),
            "{\"ev\":\"user\",\"action\":\"pick\",\"form\":\"Tsetupzeiglwsfrm\","
            "\"control\":\"RadioGroup1\",\"index\":1,\"t\":0}");
}

// The transcript reports the size an auto-sized label really has, not the
// one it was designed with; a new text brings its new size.
TEST_F(Session, AutoSizedLabelsAreReportedWithTheSizeOfTheirText) {
  Headless h;
  struct Screen : ui::Form {
    Screen() : Form("Tendebildfrm", "endebildfrm") {
      ui::Font f;
      f.name = "Arial";
      f.height = 27;
      // The label is laid out 81×32, but the report gives the size its text measures in its font.
      Label1.SetBounds(48, 248, 81, 32);
      Label1.SetFont(f);
      Label1.SetCaption("Auf Wiedersehen");
    }
    ui::Label Label1{this, "Label1"};
  } screen;
  screen.Show();
  ui::App().ProcessMessages();
  // The expected size is measured with the same font and text, so the test holds for any
  // measuring.
  const ui::Size size = ui::MeasureText(screen.Label1.GetFont(), "Auf Wiedersehen", false);
  const std::string bounds =
      "\"bounds\":[48,248," + std::to_string(size.width) + "," + std::to_string(size.height) + "]";
  ASSERT_EQ(h.Events("show").size(), 1u);
  EXPECT_NE(h.Events("show")[0].find(bounds), std::string::npos) << h.Events("show")[0];
  screen.Label1.SetCaption("Ende");
  const ui::Size shorter = ui::MeasureText(screen.Label1.GetFont(), "Ende", false);
  const auto changes = h.Events("change");
  // A new caption gives a text change and then a bounds change with the new measured size.
  ASSERT_EQ(changes.size(), 2u) << h.Dump();
  EXPECT_NE(changes[0].find("\"prop\":\"text\""), std::string::npos);
  EXPECT_NE(
      changes[1].find("\"prop\":\"bounds\",\"value\":[48,248," + std::to_string(shorter.width) +
                      "," + std::to_string(shorter.height) + "]"),
      std::string::npos)
      << changes[1];
  screen.Close();
}

TEST_F(Session, TheOuterSizeFollowsTheBorderTheFormHasWhenShown) {
  struct F : ui::Form {
    F() : Form("Tsetupfrm", "setupfrm") {
      // The client size is set before the border, yet the outer size is worked out at showing.
      // This border adds 6 to the width (555 to 561) and 25 to the height (382 to 407).
      SetClientSize(555, 382);  // the border comes later in the design
      border_style = ui::BorderStyle::Single;
      position = ui::Position::ScreenCenter;
    }
  } f;
  Headless h;
  f.Show();
  ui::App().ProcessMessages();
  EXPECT_EQ(f.Width(), 561);
  EXPECT_EQ(f.Height(), 407);
  EXPECT_NE(h.Events("show").at(0).find("\"client\":[555,382],\"outer\":[561,407],"
                                        "\"pos\":[231,180]"),
            std::string::npos)
      << h.Dump();
}

TEST_F(Session, ToneCursorPortAndExitEvents) {
  Headless h;
  ui::Screen().SetCursor(ui::Cursor::HourGlass);
  // The tone moves the virtual clock by 100 ms, so the port and later events carry t 100. Port
  // 0x61 is logged as 97.
  platform::Beep(440, 100);  // a tone takes its time on the virtual clock
  platform::PortOut(0x61, 3);
  ui::Screen().SetCursor(ui::Cursor::Default);
  // ExitCodeOf returns the code given to ExitProcess, here 7.
  EXPECT_EQ(ExitCodeOf([] { platform::ExitProcess(7); }), 7u);
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                           "{\"ev\":\"cursor\",\"cursor\":\"hourglass\",\"t\":0}",
                           "{\"ev\":\"tone\",\"freq\":440,\"ms\":100,\"t\":0}",
                           "{\"ev\":\"port\",\"port\":97,\"value\":3,\"t\":100}",
                           "{\"ev\":\"cursor\",\"cursor\":\"default\",\"t\":100}",
                           "{\"ev\":\"exit\",\"code\":7,\"t\":100}",
                       }));
  // Once the exit is logged, later events are no longer written.
  ui::Screen().SetCursor(ui::Cursor::Arrow);
  EXPECT_EQ(h.Lines().size(), 5u) << "nothing after the exit";
}

TEST_F(Session, TranscriptTextsAreEscapedJsonInUtf8) {
  // Quote, backslash, control characters and single-byte characters above 127 test the JSON
  // escaping and the conversion to UTF-8.
  const std::string caption = "Quote \" back \\ tab \t cr \r lf \n bell \x07 \xE4\x80\xFF";
  Script s;
  // The caption is matched through ToUtf8, so the script compares against the converted form.
  s.ExpectText("Quote \" back \\").ExpectCaption(base::ToUtf8(caption)).Press(ui::VK_ESCAPE);
  Headless h(s);
  Dialog d(caption);
  // The explicit length 9 keeps the NUL and the text after it.
  d.Label1.SetText(std::string("nul \0 end", 9));
  EXPECT_EQ(d.ShowModal(), ui::mrCancel) << h.Dump();
  for (const auto& l : h.Lines()) {
    JsonValue v;
    EXPECT_TRUE(ParseJson(l, v)) << l;
    EXPECT_NE(v.Get("t"), nullptr) << l;
  }
  JsonValue show;
  ASSERT_TRUE(ParseJson(h.Events("show").at(0), show));
  EXPECT_EQ(show.Get("caption")->str, "Quote \" back \\ tab \t cr \r lf \n bell \x07 ä€ÿ");
  EXPECT_EQ(show.Get("controls")->items.at(0).Get("text")->str, std::string("nul \0 end", 9));
  EXPECT_NE(h.Events("show").at(0).find("bell \\u0007"), std::string::npos);
}

// An owner-drawn table, as the table viewer draws its rows.
struct TableForm : ui::Form {
  TableForm() : Form("Tbtabfrm", "btabfrm") {
    // The grid has 4 rows, row 0 being the title, drawn as fixed. Its height is 4 × 21 + 4 = 88
    // pixels.
    tab.row_count = 4;
    tab.col_count = 2;
    tab.default_row_height = 20;
    tab.row_select = true;
    tab.SetBounds(2, 48, 300, 4 * 21 + 4);
    tab.SetColor(ui::clWhite);
    for (int r = 0; r < 4; ++r) {
      tab.SetCell(0, r, r == 0 ? "Nr" : "   " + std::to_string(r) + "Satz" + std::to_string(r));
      tab.SetCell(1, r, r == 0 ? "Datum" : "0" + std::to_string(r) + ".05.2004");
    }
    tab.OnDrawCell = [](ui::StringGrid& g, int c, int r, const ui::Rect& rect, ui::GridDrawState st,
                        ui::Canvas& canvas) {
      // Row 2 turns red only when not selected, so a selected row 2 keeps the selection colours.
      if (r == 2 && !st.selected) canvas.font.color = ui::clRed;
      if (r == 3) canvas.font.strike_out = true;
      canvas.FillRect(rect);
      std::string text = g.Cell(c, r);
      // Column 0's body texts begin with three blanks and the row digit. Dropping 4 characters
      // turns "   1Satz1" into "Satz1".
      if (c == 0 && r > 0) text = text.substr(4);
      canvas.TextOut(rect.left + 1, rect.top + 2, text);
    };
    // A double click ends the modal with mrOk, so no third repaint is logged.
    tab.OnDblClick = [this](Control&) { SetModalResult(ui::mrOk); };
    Created();
  }
  Button button_ende{this, "button_ende"};
  ui::StringGrid tab{this, "tab"};
};

TEST_F(Session, GridCellsAreReportedAsDrawn) {
  Script s;
  s.ExpectForm("Tbtabfrm").SelectRow("tab", 2).DoubleClick("tab", 3);
  Headless h(s);
  TableForm t;
  EXPECT_EQ(t.ShowModal(), ui::mrOk);
  EXPECT_EQ(t.tab.Row(), 3);
  const auto grids = h.Events("grid");
  // Drawn when shown and after the selection moved; the double click closes
  // the window before it is painted again.
  ASSERT_EQ(grids.size(), 2u) << h.Dump();
  // The first grid report has row 1 selected, with a #000080 fill and white text. Row 2 is red on
  // white, row 3 struck out, and the fixed title row filled #D4D0C8.
  EXPECT_EQ(
      grids[0],
      "{\"ev\":\"grid\",\"form\":\"Tbtabfrm\",\"control\":\"tab\",\"row\":1,\"top_row\":1,"
      "\"rows\":[0,1,2,3],"
      "\"cells\":[[\"Nr\",\"Datum\"],[\"Satz1\",\"01.05.2004\"],[\"Satz2\",\"02.05.2004\"],"
      "[\"Satz3\",\"03.05.2004\"]],"
      "\"fill\":[[\"#D4D0C8\",\"#D4D0C8\"],[\"#000080\",\"#000080\"],[\"#FFFFFF\",\"#FFFFFF\"],"
      "[\"#FFFFFF\",\"#FFFFFF\"]],"
      "\"color\":[[\"#000000\",\"#000000\"],[\"#FFFFFF\",\"#FFFFFF\"],[\"#FF0000\",\"#FF0000\"],"
      "[\"#000000\",\"#000000\"]],"
      "\"style\":[[\"\",\"\"],[\"\",\"\"],[\"\",\"\"],[\"strike\",\"strike\"]],\"t\":0}");
  // After the selection moved, the grid is drawn again: row 2 keeps the
  // selection colours now.
  JsonValue second;
  ASSERT_TRUE(ParseJson(grids[1], second));
  // After SelectRow 2, row 2 is drawn selected, so the red from OnDrawCell is not applied.
  EXPECT_EQ(second.Get("row")->number, 2);
  EXPECT_EQ(second.Get("color")->items.at(2).items.at(0).str, "#FFFFFF");
  EXPECT_EQ(second.Get("fill")->items.at(2).items.at(0).str, "#000080");
}

}  // namespace
}  // namespace ui_test
