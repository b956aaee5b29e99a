#include "ui/state.h"

namespace ui {

namespace detail {

ToolkitState& State() {
  static ToolkitState state;
  return state;
}

}  // namespace detail

void ResetState() {
  detail::ToolkitState& s = detail::State();
  s.backend.reset();
  s.show_serial = 0;
  s.message_box_watcher = nullptr;
  s.app = Application{};
  // The screen keeps the forms that are alive; everything else starts anew.
  std::vector<Form*> forms = std::move(s.screen.forms_);
  s.screen = ScreenObject{};
  s.screen.forms_ = std::move(forms);
}

}  // namespace ui
