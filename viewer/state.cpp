/*
 * Defines the viewer's single ViewerState and resets it to its defaults.
 */
#include "viewer/state.h"

namespace viewer {

ViewerState Viewer;

void ResetState() {
  Viewer = ViewerState{};
}

}  // namespace viewer
