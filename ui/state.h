// The toolkit's process-wide state, kept in one place: the installed
// backend, the live timers, the show counter, the application object and the
// screen object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/ui.h"

namespace ui {

// Puts the toolkit's process-wide state back to its start values: no
// backend, an application without title or main form, the default cursor,
// the show counter at 0. Forms and timers that are still alive stay
// registered; they leave the lists themselves when they are destroyed.
void ResetState();

namespace detail {

struct ToolkitState {
  std::unique_ptr<Backend> backend;
  std::vector<Timer*> timers;  // all live timers in creation order
  uint64_t show_serial = 0;    // the last ShowSerial given to a form
  MessageBoxWatcher message_box_watcher = nullptr;
  Application app;
  ScreenObject screen;
};

ToolkitState& State();

}  // namespace detail

}  // namespace ui
