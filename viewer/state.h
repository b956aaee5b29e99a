// The process-wide state of the viewer layer: the variable of the unit btab
// (the shared viewer settings live in runtime's shared state).
#pragma once

#include <cstdint>

namespace viewer {

// Every process-wide variable of the viewer layer; all start zero.
struct ViewerState {
  // Grid rows the table viewer shows at once (the title row counts).
  uint16_t VisibleRows = 0;
};

extern ViewerState Viewer;

// Puts the viewer's own process-wide variables back to their start values.
void ResetState();

}  // namespace viewer
