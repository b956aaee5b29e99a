// The script language: every kind of line, and each fault named with its line.
#include <gtest/gtest.h>

#include "tests/ui/fixture.h"

namespace ui_test {
namespace {

using ui::automation::Script;
using ui::automation::Step;
using Op = Step::Op;

// Each case is one script line and the step it must give. A field that a command does not use is
// expected as -1 for index and 0 for key. Command words and the "expect" kind take any case
// ("EXPECT Text" gives target "text"), while control names keep theirs. A bare number after pick
// fills index, but a quoted one stays text in arg.
TEST(ScriptParse, EveryKindOfLine) {
  struct Case {
    const char* line;
    Op op;
    std::string target, arg;
    int index;
    uint16_t key;
  } cases[] = {
      {"expect form Tsetupfrm", Op::Expect, "form", "Tsetupfrm", -1, 0},
      {"expect caption \"Information  (32)\"", Op::Expect, "caption", "Information  (32)", -1, 0},
      {"EXPECT Text \"Ungültige Laufwerkbezeichnung\"", Op::Expect, "text",
       "Ungültige Laufwerkbezeichnung", -1, 0},
      {"expect text \"\\\\DIVEVAVOR \\\"neu\\\"\"", Op::Expect, "text", "\\DIVEVAVOR \"neu\"", -1,
       0},
      {"type Edit1 \"d\"", Op::Type, "Edit1", "d", -1, 0},
      {"type Edit1 d", Op::Type, "Edit1", "d", -1, 0},
      {"type Edit1 \"\"", Op::Type, "Edit1", "", -1, 0},
      {"click k_ok", Op::Click, "k_ok", "", -1, 0},
      {"click \"S&chließen\"", Op::Click, "S&chließen", "", -1, 0},
      {"press Enter", Op::Press, "", "", -1, ui::VK_RETURN},
      {"press esc", Op::Press, "", "", -1, ui::VK_ESCAPE},
      {"press F1", Op::Press, "", "", -1, ui::VK_F1},
      {"press PageDown", Op::Press, "", "", -1, ui::VK_NEXT},
      {"press 13", Op::Press, "", "", -1, 13},
      {"pick RadioGroup1 1", Op::Pick, "RadioGroup1", "", 1, 0},
      {"pick RadioGroup1 \"F\"", Op::Pick, "RadioGroup1", "F", -1, 0},
      {"pick RadioGroup1 \"1\"", Op::Pick, "RadioGroup1", "1", -1, 0},  // quoted: an item text
      {"select tab 3", Op::SelectRow, "tab", "", 3, 0},
      {"dblclick tab 3", Op::DoubleClick, "tab", "", 3, 0},
      {"dblclick tab", Op::DoubleClick, "tab", "", -1, 0},
      {"wheel down tab", Op::WheelDown, "tab", "", -1, 0},
      {"wheel Up tab", Op::WheelUp, "tab", "", -1, 0},
      {"wait 2000", Op::Wait, "", "", 2000, 0},
      {"  click   k_esc   # a comment", Op::Click, "k_esc", "", -1, 0},
      {"type Edit1 \"a # not a comment\"", Op::Type, "Edit1", "a # not a comment", -1, 0},
  };
  // A fresh Script per line keeps steps from piling up, so each parse must yield exactly one step.
  for (const Case& c : cases) {
    Script s;
    std::string error;
    // ASSERT stops at the first line that fails to parse, and shows the line with the parser's
    // message.
    ASSERT_TRUE(Script::Parse(c.line, s, error)) << c.line << ": " << error;
    ASSERT_EQ(s.Steps().size(), 1u) << c.line;
    const Step& st = s.Steps()[0];
    EXPECT_EQ(st.op, c.op) << c.line;
    EXPECT_EQ(st.target, c.target) << c.line;
    EXPECT_EQ(st.arg, c.arg) << c.line;
    EXPECT_EQ(st.index, c.index) << c.line;
    EXPECT_EQ(st.key, c.key) << c.line;
    EXPECT_EQ(st.line, 1) << c.line;
  }
}

// Keys held with Alt or Shift, and letters; each reads back as written in
// the transcript's own spelling.
TEST(ScriptParse, KeysWithModifiersAndLetters) {
  struct Case {
    const char* word;
    uint16_t key;
    bool shift, alt;
    const char* name;
  } cases[] = {
      {"Alt+C", 'C', false, true, "Alt+C"},
      {"alt+c", 'C', false, true, "Alt+C"},
      {"c", 'C', false, false, "C"},
      {"Shift+Tab", ui::VK_TAB, true, false, "Shift+Tab"},
      {"ALT+F4", ui::VK_F4, false, true, "Alt+F4"},
      {"Shift+Alt+Down", ui::VK_DOWN, true, true, "Shift+Alt+Down"},
      {"Alt+Esc", ui::VK_ESCAPE, false, true, "Alt+Escape"},
  };
  for (const Case& c : cases) {
    Script s;
    std::string error;
    // The word is put after "press " so that only the key reading is tested.
    ASSERT_TRUE(Script::Parse(std::string("press ") + c.word, s, error)) << c.word << ": " << error;
    // at(0) throws instead of reading past the end if the parse gave no step.
    const Step& st = s.Steps().at(0);
    EXPECT_EQ(st.key, c.key) << c.word;
    EXPECT_EQ(st.shift.shift, c.shift) << c.word;
    EXPECT_EQ(st.shift.alt, c.alt) << c.word;
    // KeyName spells a key back in its own form: lowercase letters turn upper, "Esc" becomes
    // "Escape", and Shift comes before Alt.
    EXPECT_EQ(ui::automation::KeyName(st.key, st.shift), c.name) << c.word;
  }
  // A modifier with no key, Ctrl, a word of two letters, a function key past F12, and a leading
  // '+' are all refused as unknown keys.
  for (const char* bad : {"press Alt+", "press Ctrl+C", "press cc", "press Alt+F13", "press +C"}) {
    Script s;
    std::string error;
    EXPECT_FALSE(Script::Parse(bad, s, error)) << bad;
    // rfind(prefix, 0) == 0 tests whether the message starts with that prefix, so the quoted word
    // after it is not compared.
    EXPECT_EQ(error.rfind("line 1: unknown key", 0), 0u) << bad << ": " << error;
  }
}

TEST(ScriptParse, CommentsBlankLinesLineEndsAndLineNumbers) {
  // The text mixes CRLF and LF ends and has a line of blanks and a tab. It has extra bytes before
  // the leading comment and no end after the last line. All of these must be skipped without
  // losing the line count.
  const std::string text =
      "\xEF\xBB\xBF# answers for the setup form\r\n"
      "\r\n"
      "expect form Tsetupfrm\r\n"
      "   \t\n"
      "click k_ok\n"
      "press Enter";  // no line end at the end
  Script s;
  std::string error;
  ASSERT_TRUE(Script::Parse(text, s, error)) << error;
  ASSERT_EQ(s.Steps().size(), 3u);
  EXPECT_EQ(s.Steps()[0].line, 3);
  EXPECT_EQ(s.Steps()[1].line, 5);
  EXPECT_EQ(s.Steps()[2].line, 6);
  // s is reused: a good parse of empty text replaces the three earlier steps, leaving none.
  ASSERT_TRUE(Script::Parse("", s, error));
  EXPECT_TRUE(s.Steps().empty());
}

TEST(ScriptParse, EachFaultIsNamedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"hop k_ok", "line 1: unknown command \"hop\""},
      {"expect", "line 1: too few words for expect"},
      {"expect form", "line 1: too few words for expect"},
      {"expect window Tsetupfrm", "line 1: expect form, caption or text, not \"window\""},
      {"click", "line 1: too few words for click"},
      {"click k_ok k_esc", "line 1: too many words for click"},
      {"press", "line 1: too few words for press"},
      {"press F13", "line 1: unknown key \"F13\""},
      {"press 0", "line 1: unknown key \"0\""},
      {"press 256", "line 1: unknown key \"256\""},
      {"pick RadioGroup1 x", "line 1: pick needs an item number or a quoted item text"},
      {"pick RadioGroup1 -1", "line 1: pick needs an item number"},
      {"select tab", "line 1: too few words for select"},
      {"select tab drei", "line 1: select needs a row number"},
      {"dblclick tab 1 2", "line 1: too many words for dblclick"},
      {"wheel sideways tab", "line 1: wheel down or wheel up"},
      {"wait", "line 1: too few words for wait"},
      {"wait -5", "line 1: wait needs milliseconds"},
      {"wait 99999999999", "line 1: wait needs milliseconds"},
      {"type Edit1 \"d", "line 1: text without its closing quote"},
      {"type Edit1 \"d\\\"", "line 1: text without its closing quote"},
      {"type Edit1 \"a\\nb\"", "line 1: unknown escape \\n"},
      {"type Edit1 \"a\"b", "line 1: a blank must follow the closing quote"},
      {"type Ed\"it1 a", "line 1: a quote inside a word"},
      {"type Edit1 \"\xCE\xA9\"", "line 1: \"\xCE\xA9\" is not UTF-8 or holds a character outside"},
      {"type Edit1 \"\xFF\"", "line 1: \"\xFF\" is not UTF-8"},
      {"# fine\nclick k_ok\n\nklick k_ok", "line 4: unknown command \"klick\""},
  };
  // Each faulty text is parsed into a script that already holds one step, to show a failed parse
  // does not touch it.
  for (const Case& c : cases) {
    Script s;
    s.Click("kept");
    std::string error;
    EXPECT_FALSE(Script::Parse(c.text, s, error)) << c.text;
    // Only the start of the message is pinned. For example, the text about characters outside goes
    // on past "outside".
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n  got: " << error;
    EXPECT_EQ(s.Steps().size(), 1u) << "a failed parse leaves the script alone";
  }
}

TEST(ScriptBuild, InProcessStepsMatchTheParsedOnes) {
  Script built;
  // Each builder call returns the script, so calls chain one after another.
  built.ExpectForm("Tsetupfrm").Type("Edit1", "d").Click("k_ok").Press(ui::VK_ESCAPE);
  built.Pick("RadioGroup1", 1).Pick("RadioGroup1", "F").SelectRow("tab", 3);
  built.DoubleClick("tab", 2).WheelDown("tab").WheelUp("tab").Wait(10).ExpectCaption("x");
  built.ExpectText("y");
  Script parsed;
  std::string error;
  // The closing newline adds no step, so both scripts must have the same count.
  ASSERT_TRUE(Script::Parse(
      "expect form Tsetupfrm\ntype Edit1 d\nclick k_ok\npress Escape\npick RadioGroup1 1\n"
      "pick RadioGroup1 \"F\"\nselect tab 3\ndblclick tab 2\nwheel down tab\nwheel up tab\n"
      "wait 10\nexpect caption x\nexpect text y\n",
      parsed, error))
      << error;
  ASSERT_EQ(built.Steps().size(), parsed.Steps().size());
  for (size_t i = 0; i < built.Steps().size(); ++i) {
    // Steps are compared by op, target, arg, index and key only; the line field is left out.
    const Step &a = built.Steps()[i], &b = parsed.Steps()[i];
    EXPECT_EQ(a.op, b.op) << i;
    EXPECT_EQ(a.target, b.target) << i;
    EXPECT_EQ(a.arg, b.arg) << i;
    EXPECT_EQ(a.index, b.index) << i;
    EXPECT_EQ(a.key, b.key) << i;
  }
}

}  // namespace
}  // namespace ui_test
