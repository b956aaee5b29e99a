// The process-wide state of the viewer layer: the unit variable of btab
// (the shared viewer settings live in runtime's shared state).
#pragma once

namespace viewer {

// Puts the viewer's own process-wide variables back to their start values.
void ResetState();

}  // namespace viewer
