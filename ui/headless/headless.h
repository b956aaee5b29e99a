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

#include "ui/automation/script.h"
#include "ui/ui.h"

namespace ui::headless {

struct Options {
  automation::Script script;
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

}  // namespace ui::headless
