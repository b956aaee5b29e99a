// The keyboard as a person uses it on the toolkit's dialogs: the selection
// of an edit field and typing over it, access keys, the arrow keys in a
// radio group, Tab and Shift+Tab, and the system's close command; in the
// model, and through the scripted user and the transcript of a headless run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/fixture.h"

namespace ui_test {
namespace {

using ui::Button;
using ui::ButtonKind;
using ui::Control;
using ui::ShiftState;
using ui::automation::Script;

constexpr ShiftState kAlt{false, true};
constexpr ShiftState kShift{true, false};

// A setup form in small: the drive field with its proposal, OK and cancel.
struct DriveForm : ui::Form {
  DriveForm() : Form("Tdrivefrm", "drivefrm") {
    Edit1.upper_case = true;
    Edit1.max_length = 0;
    Edit1.SetText("C");
    k_esc.OnClick = [this](Control&) { Close(); };
    Created();
  }
  ui::Label Label2{this, "Label2"};
  ui::Edit Edit1{this, "Edit1"};
  Button k_ok{this, "k_ok", ButtonKind::OK};
  Button k_esc{this, "k_esc", ButtonKind::Cancel};
};

// A drive chooser in small: no border icons, a close button that waits for
// a pick, one radio item per drive.
struct Chooser : ui::Form {
  explicit Chooser(std::vector<std::string> drives) : Form("Tchooserfrm", "chooserfrm") {
    border_icons = ui::BorderIcons::None();
    button_ok.SetCaption(
        "S&chlie\xDF"
        "en");
    button_ok.SetEnabled(false);
    RadioGroup1.SetCaption("Laufwerke");
    RadioGroup1.OnClick = [this](Control&) {
      picks.push_back(RadioGroup1.ItemIndex());
      button_ok.SetEnabled(true);
    };
    for (const auto& d : drives) RadioGroup1.AddItem(d);
    Created();
  }
  ui::Label Label1{this, "Label1"};
  Button button_ok{this, "button_ok", ButtonKind::Close};
  ui::RadioGroup RadioGroup1{this, "RadioGroup1"};
  std::vector<int> picks;
};

class Keyboard : public ToolkitTest {};

TEST_F(Keyboard, TypingReplacesTheSelection) {
  struct F : ui::Form {
    F() : Form("Tf", "f") {}
    ui::Edit e{this, "Edit1"};
  } f;
  struct Case {
    std::string text;
    int sel_start, sel_length;
    bool upper;
    int max;
    std::string typed, want;
    int caret;
  } cases[] = {
      {"C", 0, 1, true, 0, "d", "D", 1},          // the proposal, selected: replaced
      {"C", 0, 0, true, 0, "d", "DC", 1},         // the caret before it
      {"C", 1, 0, true, 0, "d", "CD", 2},         // the caret behind it
      {"ABCD", 1, 2, false, 0, "xy", "AxyD", 3},  // inside the text
      {"AB", 2, 0, true, 2, "c", "AB", 2},        // full: refused
      {"AB", 0, 1, true, 2, "cde", "CB", 1},      // what fits in place of the selection
      {"", 0, 0, true, 1, "de", "D", 1},
      {"ABC", 0, 3, true, 0, "", "", 0},  // typing nothing over a selection removes it
      {"x", 0, 1, true, 0, "\xE4\xDF", "\xC4\xDF", 2},  // äß -> Äß
  };
  for (const Case& c : cases) {
    f.e.upper_case = c.upper;
    f.e.max_length = c.max;
    f.e.SetText(c.text);
    f.e.SetSel(c.sel_start, c.sel_length);
    f.e.TypeText(c.typed);
    EXPECT_EQ(f.e.Text(), c.want) << c.text << " + " << c.typed;
    EXPECT_EQ(f.e.SelStart(), c.caret) << c.text << " + " << c.typed;
    EXPECT_EQ(f.e.SelLength(), 0) << c.text << " + " << c.typed;
  }
}

TEST_F(Keyboard, AFieldThatGetsTheFocusSelectsItsWholeText) {
  DriveForm f;
  f.Show();
  ASSERT_TRUE(f.Edit1.Focused());
  EXPECT_EQ(f.Edit1.SelLength(), 1) << "focused by the form's activation";
  // A new proposal by the program puts the caret before it; the program's
  // SetFocus selects it again, also on the focused field.
  f.Edit1.SetText("E");
  EXPECT_EQ(f.Edit1.SelStart(), 0);
  EXPECT_EQ(f.Edit1.SelLength(), 0);
  f.Edit1.SetFocus();
  EXPECT_EQ(f.Edit1.SelLength(), 1);
  // Typed into: the caret behind it. Tab away and back: selected again.
  f.Edit1.TypeText("f");
  EXPECT_EQ(f.Edit1.SelLength(), 0);
  f.KeyDown(ui::VK_TAB);
  EXPECT_TRUE(f.k_ok.Focused());
  f.KeyDown(ui::VK_TAB, kShift);
  EXPECT_TRUE(f.Edit1.Focused());
  EXPECT_EQ(f.Edit1.SelStart(), 0);
  EXPECT_EQ(f.Edit1.SelLength(), 1);
}

TEST_F(Keyboard, TabAndShiftTabFollowTheDeclarationOrderRoundTheEnds) {
  DriveForm f;
  f.Show();
  const std::vector<std::pair<ShiftState, Control*>> steps = {
      {{}, &f.k_ok}, {{}, &f.k_esc}, {{}, &f.Edit1}, {kShift, &f.k_esc}, {kShift, &f.k_ok},
  };
  for (const auto& [shift, want] : steps) {
    EXPECT_TRUE(f.KeyDown(ui::VK_TAB, shift));
    EXPECT_EQ(f.ActiveControl(), want) << want->Name();
  }
}

TEST_F(Keyboard, AccessKeysPressTheButtonThatMarksTheLetter) {
  struct F : ui::Form {
    F() : Form("Tfragefrm", "fragefrm") {
      for (Button* b : {&button_ja, &button_nein, &button_esc, &button_und}) {
        b->OnClick = [this](Control& c) { log += c.Name() + " "; };
        b->modal_result = ui::mrNone;
      }
      button_esc.SetCaption("Abbrechen");
      button_und.SetCaption("Q && &R");
      Created();
    }
    ui::Edit Edit1{this, "Edit1"};
    Button button_ja{this, "button_ja", ButtonKind::Yes};
    Button button_nein{this, "button_nein", ButtonKind::No};
    Button button_esc{this, "button_esc"};
    Button button_und{this, "button_und"};
    std::string log;
  };
  struct Case {
    const char* focus;  // the focused control's name
    uint16_t key;
    ShiftState shift;
    bool disable_nein;
    bool used;
    std::string clicked;
  } cases[] = {
      {"button_ja", 'N', kAlt, false, true, "button_nein "},
      {"button_ja", 'N', {}, false, true, "button_nein "},  // no field takes the letter
      {"Edit1", 'N', {}, false, false, ""},                 // the field takes it
      {"Edit1", 'N', kAlt, false, true, "button_nein "},
      {"button_ja", 'A', kAlt, false, false, ""},  // "Abbrechen" marks no letter
      {"button_ja", 'Q', kAlt, false, false, ""},  // "&&" is a plain "&"
      {"button_ja", 'R', kAlt, false, true, "button_und "},
      {"button_ja", 'N', kAlt, true, false, ""},  // a disabled button takes no key
      {"button_ja", 'J', kShift, false, true, "button_ja "},
  };
  for (const Case& c : cases) {
    F f;
    f.Show();
    f.button_nein.SetEnabled(!c.disable_nein);
    f.FindControl(c.focus)->SetFocus();
    EXPECT_EQ(f.KeyDown(c.key, c.shift), c.used) << c.focus << " " << char(c.key);
    EXPECT_EQ(f.log, c.clicked) << c.focus << " " << char(c.key);
    EXPECT_EQ(f.ActiveControl()->Name(), c.focus) << "a pressed button takes no focus";
  }
  EXPECT_EQ(ui::AccessLetter("S&chlie\xDF"
                             "en"),
            'C');
  EXPECT_EQ(ui::AccessLetter("&&"), 0);
  EXPECT_EQ(ui::AccessLetter("Ende&"), 0);
}

TEST_F(Keyboard, ArrowKeysMoveTheChoiceOfARadioGroupRoundTheEnds) {
  struct Case {
    int from;
    uint16_t key;
    int want;
  } cases[] = {
      {-1, ui::VK_DOWN, 1},  // none chosen: from the first item, which has the focus
      {-1, ui::VK_UP, 2},   {0, ui::VK_DOWN, 1}, {2, ui::VK_DOWN, 0},
      {2, ui::VK_RIGHT, 0}, {1, ui::VK_LEFT, 0}, {0, ui::VK_UP, 2},
  };
  for (const Case& c : cases) {
    Chooser f({"D", "F", "G"});
    f.RadioGroup1.SetItemIndex(c.from);
    f.picks.clear();
    f.Show();
    f.RadioGroup1.SetFocus();
    EXPECT_TRUE(f.KeyDown(c.key));
    EXPECT_EQ(f.RadioGroup1.ItemIndex(), c.want) << c.from << " key " << c.key;
    EXPECT_EQ(f.picks, std::vector<int>{c.want}) << "chosen as by a click";
    EXPECT_TRUE(f.button_ok.Enabled());
  }
}

TEST_F(Keyboard, AltF4ClosesOnlyAFormWithBorderIcons) {
  for (const bool icons : {false, true}) {
    Chooser f({"D", "F"});
    if (icons) f.border_icons = ui::BorderIcons{};
    f.Show();
    EXPECT_TRUE(f.KeyDown(ui::VK_F4, kAlt));
    EXPECT_EQ(f.Showing(), !icons) << "border icons: " << icons;
    f.SystemClose();
    EXPECT_EQ(f.Showing(), !icons) << "border icons: " << icons;
  }
}

// The chooser through a scripted run: Alt+F4 leaves it open, the arrow keys
// pick, Alt+C closes it; the keys appear in the transcript as pressed.
TEST_F(Keyboard, AScriptedChooserIsAnsweredByKeys) {
  Script s;
  std::string error;
  ASSERT_TRUE(Script::Parse(R"(
expect form Tchooserfrm
press Alt+F4
press c          # an access key (the group takes no letters) of a disabled button
press Down
press Up
press alt+c
expect form Tdrivefrm
type Edit1 "e"
type Edit1 "f"
press Shift+Tab
press Tab
type Edit1 "g"
click k_esc
)",
                            s, error))
      << error;
  Headless h(s);
  DriveForm main;
  std::vector<int> picks;
  int result = ui::mrNone;
  main.OnActivate = [&](Control&) {
    Chooser chooser({"D", "F"});
    result = chooser.ShowModal();
    picks = chooser.picks;
    main.Edit1.SetText(chooser.RadioGroup1.Items()[chooser.RadioGroup1.ItemIndex()]);
    main.Edit1.SetFocus();
  };
  ui::App().Run(main);
  EXPECT_EQ(h.session.Failure(), "");
  EXPECT_EQ(result, ui::mrClose);
  EXPECT_EQ(picks, (std::vector<int>{1, 0}));
  // The pick D is proposed; "e" replaces it, "f" follows it; Tab away and
  // back selects the whole text again, which "g" replaces.
  std::vector<std::string> texts, keys;
  for (const std::string& line : h.Lines()) {
    JsonValue v;
    ASSERT_TRUE(ParseJson(line, v)) << line;
    const JsonValue* ev = v.Get("ev");
    const JsonValue* control = v.Get("control");
    if (ev->str == "change" && control != nullptr && control->str == "Edit1" &&
        v.Get("prop")->str == "text") {
      texts.push_back(v.Get("value")->str);
    }
    if (ev->str == "user" && v.Get("action")->str == "press") keys.push_back(v.Get("key")->str);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"D", "E", "EF", "G"}));
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Alt+F4", "C", "Down", "Up", "Alt+C", "Shift+Tab", "Tab"}));
}

}  // namespace
}  // namespace ui_test
