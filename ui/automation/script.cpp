// The script language of the scripted user: one step a line.
//
//   expect form Tsetupfrm           expect caption "Information  (32)"
//   expect text "Ungültige"          type Edit1 "d"
//   click k_ok                       click "S&chließen"  (or "Schließen")
//   press Enter                      pick RadioGroup1 1 / pick RadioGroup1 "F"
//   select tab 3                     dblclick tab 3
//   wheel down tab                   wait 2000
//   press Alt+C                      press Shift+Tab
//
// Words are separated by blanks; texts with blanks go in double quotes with
// \" and \\ as the only escapes; # starts a comment outside quotes.
#include "ui/automation/script.h"

#include <string>
#include <vector>

#include "base/cp1252.h"
#include "ui/ui.h"

namespace ui::automation {

namespace {

// A word or a quoted text of a line. quoted lets pick tell a quoted item text from a bare number.
struct Token {
  std::string text;
  bool quoted = false;
};

bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d == '\\') {
          // A backslash as the last character leaves the text unclosed, which gives the
          // missing-quote error below.
          if (i + 1 >= line.size()) break;
          const char e = line[i + 1];
          if (e != '"' && e != '\\') {
            error = std::string("unknown escape \\") + e + " in a text (only \\\" and \\\\)";
            return false;
          }
          t.text += e;
          i += 2;
          continue;
        }
        t.text += d;
        ++i;
      }
      if (!closed) {
        error = "text without its closing quote";
        return false;
      }
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
        error = "a blank must follow the closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        if (line[i] == '"') {
          error = "a quote inside a word";
          return false;
        }
        t.text += line[i];
        ++i;
      }
    }
    out.push_back(std::move(t));
  }
  return true;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Accepts only unsigned decimal digits, at most 10 of them, so the int64 sum cannot overflow, and
// rejects values above INT32_MAX. So 2147483647 passes, 2147483648 fails, and a sign or an empty
// word fails.
bool ParseNumber(std::string_view s, int& value) {
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

struct KeyWord {
  const char* name;
  uint16_t key;
};
// Names of keys, matched without regard to case. Where a key has two names, the first one listed
// is what KeyName writes.
constexpr KeyWord kKeys[] = {
    {"Enter", VK_RETURN},  {"Escape", VK_ESCAPE}, {"Tab", VK_TAB},     {"Space", VK_SPACE},
    {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT}, {"End", VK_END},     {"Home", VK_HOME},
    {"Left", VK_LEFT},     {"Up", VK_UP},         {"Right", VK_RIGHT}, {"Down", VK_DOWN},
    {"Return", VK_RETURN}, {"Esc", VK_ESCAPE},    {"PgUp", VK_PRIOR},  {"PgDn", VK_NEXT},
};

}  // namespace

// Strips any number of Shift+ and Alt+ prefixes in any order, then tries the table, then F1 to
// F12, then a single letter, and last a decimal key code. Alt+Shift+f4 gives alt, shift and VK_F1
// + 3. A word that is only a prefix, such as Shift+, is not stripped and fails. A lone digit is
// read as a key code, so 5 means key code 5.
bool ParseKey(std::string_view word, uint16_t& key, ShiftState& shift) {
  std::string w = Lower(word);
  shift = {};
  for (;;) {
    if (w.size() > 6 && w.compare(0, 6, "shift+") == 0) {
      shift.shift = true;
      w.erase(0, 6);
    } else if (w.size() > 4 && w.compare(0, 4, "alt+") == 0) {
      shift.alt = true;
      w.erase(0, 4);
    } else {
      break;
    }
  }
  for (const KeyWord& k : kKeys) {
    if (w == Lower(k.name)) {
      key = k.key;
      return true;
    }
  }
  // Needs at least two characters, so that a lone f is the letter key F. F13 or F0 fall through
  // and then fail as key codes, since the f is not a digit.
  if (w.size() >= 2 && w[0] == 'f') {
    int n = 0;
    if (ParseNumber(w.substr(1), n) && n >= 1 && n <= 12) {
      key = static_cast<uint16_t>(VK_F1 + n - 1);
      return true;
    }
  }
  // A letter is the key of its capital.
  if (w.size() == 1 && w[0] >= 'a' && w[0] <= 'z') {
    key = static_cast<uint16_t>(w[0] - 'a' + 'A');
    return true;
  }
  int code = 0;
  if (ParseNumber(w, code) && code >= 1 && code <= 255) {
    key = static_cast<uint16_t>(code);
    return true;
  }
  return false;
}

// Writes Shift+ before Alt+, then the first table name, F1 to F12, a capital letter or the decimal
// code. For key codes 1 to 255 its output reads back through ParseKey to the same key and
// modifiers.
std::string KeyName(uint16_t key, ShiftState shift) {
  std::string name = shift.shift ? "Shift+" : "";
  if (shift.alt) name += "Alt+";
  for (const KeyWord& k : kKeys)
    if (k.key == key) return name + k.name;  // the first name of a key is its own
  if (key >= VK_F1 && key < VK_F1 + 12) return name + "F" + std::to_string(key - VK_F1 + 1);
  if (key >= 'A' && key <= 'Z') return name + static_cast<char>(key);
  return name + std::to_string(key);
}

// Checks every word for conversion to code page 1252 before looking at the command, so a bad text
// fails even in a word the command would not use. On success out gets the whole step; on any
// failure out is left as it was.
bool ParseStepLine(std::string_view line, Step& out, bool& empty, std::string& error) {
  std::vector<Token> t;
  empty = false;
  if (!Tokenize(line, t, error)) return false;
  if (t.empty()) {
    empty = true;
    return true;
  }
  for (const Token& tok : t) {
    const auto cp = base::FromUtf8(tok.text);
    if (!cp) {
      error = "\"" + tok.text + "\" is not UTF-8 or holds a character outside code page 1252";
      return false;
    }
  }
  const std::string cmd = Lower(t[0].text);
  const size_t args = t.size() - 1;
  Step s;
  // Checks the count of words after the command against lo..hi and writes a usage message that
  // says whether there were too few or too many.
  auto need = [&](size_t lo, size_t hi, const char* usage) {
    if (args < lo || args > hi) {
      error = std::string(args < lo ? "too few" : "too many") + " words for " + t[0].text +
              " (usage: " + usage + ")";
      return false;
    }
    return true;
  };
  if (cmd == "expect") {
    if (!need(2, 2, "expect form|caption|text VALUE")) return false;
    const std::string what = Lower(t[1].text);
    if (what != "form" && what != "caption" && what != "text") {
      error = "expect form, caption or text, not \"" + t[1].text + "\"";
      return false;
    }
    s.op = Step::Op::Expect;
    s.target = what;
    s.arg = t[2].text;
  } else if (cmd == "type") {
    if (!need(2, 2, "type FIELD \"text\"")) return false;
    s.op = Step::Op::Type;
    s.target = t[1].text;
    s.arg = t[2].text;
  } else if (cmd == "click") {
    if (!need(1, 1, "click BUTTON or click \"caption\"")) return false;
    s.op = Step::Op::Click;
    s.target = t[1].text;
  } else if (cmd == "press") {
    if (!need(1, 1, "press KEY")) return false;
    s.op = Step::Op::Press;
    if (!ParseKey(t[1].text, s.key, s.shift)) {
      error = "unknown key \"" + t[1].text +
              "\" (Enter, Escape, Tab, F1..F12, Up, Down, Left, Right, PageUp, PageDown, "
              "Home, End, Space, A..Z or a key code 1..255; Alt+KEY, Shift+KEY)";
      return false;
    }
  } else if (cmd == "pick") {
    if (!need(2, 2, "pick GROUP INDEX or pick GROUP \"item\"")) return false;
    s.op = Step::Op::Pick;
    s.target = t[1].text;
    // A bare word must be a number. A quoted one is an item text and leaves index at -1, so pick
    // RadioGroup1 "1" looks for an item whose text is 1.
    if (!t[2].quoted) {
      if (!ParseNumber(t[2].text, s.index)) {
        error = "pick needs an item number or a quoted item text, not " + t[2].text;
        return false;
      }
    } else {
      s.arg = t[2].text;
    }
  } else if (cmd == "select") {
    if (!need(2, 2, "select GRID ROW")) return false;
    s.op = Step::Op::SelectRow;
    s.target = t[1].text;
    if (!ParseNumber(t[2].text, s.index)) {
      error = "select needs a row number, not " + t[2].text;
      return false;
    }
  } else if (cmd == "dblclick") {
    if (!need(1, 2, "dblclick CONTROL [ROW]")) return false;
    s.op = Step::Op::DoubleClick;
    s.target = t[1].text;
    // Without a row, index stays -1, which PerformAction passes on to the actuator as no row.
    if (args == 2 && !ParseNumber(t[2].text, s.index)) {
      error = "dblclick needs a row number, not " + t[2].text;
      return false;
    }
  } else if (cmd == "wheel") {
    if (!need(2, 2, "wheel down|up GRID")) return false;
    const std::string dir = Lower(t[1].text);
    if (dir != "down" && dir != "up") {
      error = "wheel down or wheel up, not \"" + t[1].text + "\"";
      return false;
    }
    s.op = dir == "down" ? Step::Op::WheelDown : Step::Op::WheelUp;
    s.target = t[2].text;
  } else if (cmd == "wait") {
    if (!need(1, 1, "wait MILLISECONDS")) return false;
    s.op = Step::Op::Wait;
    // The milliseconds go in index, the same field pick and select use for their numbers.
    if (!ParseNumber(t[1].text, s.index)) {
      error = "wait needs milliseconds, not " + t[1].text;
      return false;
    }
  } else {
    error = "unknown command \"" + t[0].text +
            "\" (expect, type, click, press, pick, select, dblclick, wheel, wait)";
    return false;
  }
  out = std::move(s);
  return true;
}

// Rebuilds a step as a script line for messages. Texts are put in quotes without escaping, so the
// output is meant for reading and does not always parse again.
std::string StepText(const Step& s) {
  auto q = [](const std::string& x) { return "\"" + x + "\""; };
  switch (s.op) {
    case Step::Op::Expect:
      return "expect " + s.target + " " + q(s.arg);
    case Step::Op::Type:
      return "type " + s.target + " " + q(s.arg);
    case Step::Op::Click:
      return "click " + s.target;
    case Step::Op::Press:
      return "press " + KeyName(s.key, s.shift);
    case Step::Op::Pick:
      // A pick step with index at -1 names its item by text.
      return "pick " + s.target + " " + (s.index >= 0 ? std::to_string(s.index) : q(s.arg));
    case Step::Op::SelectRow:
      return "select " + s.target + " " + std::to_string(s.index);
    case Step::Op::DoubleClick:
      return "dblclick " + s.target + (s.index >= 0 ? " " + std::to_string(s.index) : "");
    case Step::Op::WheelDown:
      return "wheel down " + s.target;
    case Step::Op::WheelUp:
      return "wheel up " + s.target;
    case Step::Op::Wait:
      return "wait " + std::to_string(s.index);
  }
  return {};
}

// Reads lines split at \n, with an optional \r before it, and numbers them from 1 after any byte
// order mark. It keeps only non-empty steps, each with its line number. The first faulty line
// stops the parse with its number in error and leaves out unchanged. A text ending in a newline
// gives no extra empty line.
bool Script::Parse(std::string_view text, Script& out, std::string& error) {
  Script parsed;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte order mark
  int line_no = 0;
  // The line_no == 0 case makes one pass for an empty text, which yields an empty script.
  while (!text.empty() || line_no == 0) {
    ++line_no;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Step step;
    bool empty = false;
    std::string why;
    if (!ParseStepLine(line, step, empty, why)) {
      error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    }
    if (empty) continue;
    step.line = line_no;
    parsed.steps_.push_back(std::move(step));
  }
  out = std::move(parsed);
  return true;
}

namespace {
Step MakeStep(Step::Op op, std::string_view target, std::string_view arg = {}, int index = -1) {
  Step s;
  s.op = op;
  s.target = std::string(target);
  s.arg = std::string(arg);
  s.index = index;
  return s;
}
}  // namespace

Script& Script::ExpectForm(std::string_view class_name) {
  steps_.push_back(MakeStep(Step::Op::Expect, "form", class_name));
  return *this;
}
Script& Script::ExpectCaption(std::string_view caption) {
  steps_.push_back(MakeStep(Step::Op::Expect, "caption", caption));
  return *this;
}
Script& Script::ExpectText(std::string_view text) {
  steps_.push_back(MakeStep(Step::Op::Expect, "text", text));
  return *this;
}
Script& Script::Type(std::string_view control, std::string_view text) {
  steps_.push_back(MakeStep(Step::Op::Type, control, text));
  return *this;
}
Script& Script::Click(std::string_view control) {
  steps_.push_back(MakeStep(Step::Op::Click, control));
  return *this;
}
Script& Script::Press(uint16_t key, ShiftState shift) {
  Step s = MakeStep(Step::Op::Press, {});
  s.key = key;
  s.shift = shift;
  steps_.push_back(std::move(s));
  return *this;
}
Script& Script::Pick(std::string_view radio_group, int index) {
  steps_.push_back(MakeStep(Step::Op::Pick, radio_group, {}, index));
  return *this;
}
Script& Script::Pick(std::string_view radio_group, std::string_view item_text) {
  steps_.push_back(MakeStep(Step::Op::Pick, radio_group, item_text));
  return *this;
}
Script& Script::SelectRow(std::string_view grid, int row) {
  steps_.push_back(MakeStep(Step::Op::SelectRow, grid, {}, row));
  return *this;
}
Script& Script::DoubleClick(std::string_view control, int row) {
  steps_.push_back(MakeStep(Step::Op::DoubleClick, control, {}, row));
  return *this;
}
Script& Script::WheelDown(std::string_view grid) {
  steps_.push_back(MakeStep(Step::Op::WheelDown, grid));
  return *this;
}
Script& Script::WheelUp(std::string_view grid) {
  steps_.push_back(MakeStep(Step::Op::WheelUp, grid));
  return *this;
}
Script& Script::Wait(int ms) {
  steps_.push_back(MakeStep(Step::Op::Wait, {}, {}, ms));
  return *this;
}

}  // namespace ui::automation
