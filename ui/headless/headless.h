// The headless backend of the toolkit: no windows, a virtual clock, a
// scripted user, an interactive console mode and a JSON Lines transcript of
// everything a person would see. docs/automation.md describes the script and
// transcript formats; they are the program's automation interface.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace ui::headless {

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
  int line = 0;  // line in the script file, for messages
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
  Script& Press(uint16_t key);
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

struct Options {
  Script script;
  bool console = false;                 // a person answers at the terminal instead
  std::ostream* transcript = nullptr;   // JSON Lines; nullptr: standard output
  std::istream* console_in = nullptr;   // console mode input (nullptr: std::cin)
  std::ostream* console_out = nullptr;  // console mode output (nullptr: std::cerr)
  int screen_width = 1024, screen_height = 768;
  Rect work_area{0, 0, 1024, 738};
  uint32_t start_ticks = 0;
};

// Installs the headless backend (ui::SetBackend), switches the platform to
// its virtual clock and watches the platform for tones and the exit.
// Destroying the session uninstalls it.
class Session {
 public:
  explicit Session(Options options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The transcript lines written so far (UTF-8 JSON, one object a line).
  const std::vector<std::string>& Lines() const;
  // Steps of the script not yet used.
  size_t RemainingSteps() const;
  // A script fault ("expected ... but ...") or empty.
  const std::string& Failure() const;

  // The headless screen; tests may change its work area.
  void SetWorkArea(Rect r);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Exit code of a run that a script could not drive to its end.
inline constexpr uint32_t kScriptFailureExitCode = 3;

}  // namespace ui::headless
