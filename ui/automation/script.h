// The script of the scripted user: the steps it takes, built in a test or
// parsed from a script file. docs/automation.md describes the script
// language; it is part of the program's automation interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace ui::automation {

// One step of a scripted user. Texts are UTF-8 (as written in a script file).
struct Step {
  enum class Op {
    Expect,     // wait for a dialog: target = "form" | "caption" | "text", arg = value
    Type,       // type arg into the edit field target
    Click,      // click the control target (a button by name or caption)
    Press,      // press the key `key` on the dialog
    Pick,       // pick item `index` (0-based) of radio group target, or the item whose text is arg
    SelectRow,  // select row `index` of grid target
    DoubleClick,  // double-click control target (a grid: on row `index` when >= 0)
    WheelDown,    // mouse wheel on grid target
    WheelUp,
    Wait,  // let `index` milliseconds of virtual time pass
  };
  Op op = Op::Expect;
  std::string target;
  std::string arg;
  int index = -1;
  uint16_t key = 0;
  ShiftState shift;  // the modifiers held with the key
  int line = 0;      // line in the script file, for messages
};

class Script {
 public:
  // Parses a script file (UTF-8). On error returns false with a message that
  // names the line and the fault.
  static bool Parse(std::string_view text, Script& out, std::string& error);

  // In-process building; texts are UTF-8.
  Script& ExpectForm(std::string_view class_name);
  Script& ExpectCaption(std::string_view caption);
  Script& ExpectText(std::string_view text);  // a substring of any visible text
  Script& Type(std::string_view control, std::string_view text);
  Script& Click(std::string_view control);
  Script& Press(uint16_t key, ShiftState shift = {});
  Script& Pick(std::string_view radio_group, int index);
  Script& Pick(std::string_view radio_group, std::string_view item_text);
  Script& SelectRow(std::string_view grid, int row);
  Script& DoubleClick(std::string_view control, int row = -1);
  Script& WheelDown(std::string_view grid);
  Script& WheelUp(std::string_view grid);
  Script& Wait(int ms);

  const std::vector<Step>& Steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// Exit code of a run that a script could not drive to its end.
inline constexpr uint32_t kScriptFailureExitCode = 3;

// Parses one script line. Blank and comment lines give ok with empty = true.
// On a fault returns false with a message (without the line number).
bool ParseStepLine(std::string_view line, Step& out, bool& empty, std::string& error);

// Key names of the script language ("Enter", "Escape", "F1", "C", ...),
// with the modifiers before them: "Alt+C", "Shift+Tab", "Alt+F4".
bool ParseKey(std::string_view word, uint16_t& key, ShiftState& shift);
std::string KeyName(uint16_t key, ShiftState shift = {});

// How a step reads in a message: `click k_ok`, `expect form Tinfofrm`.
std::string StepText(const Step& step);

}  // namespace ui::automation
