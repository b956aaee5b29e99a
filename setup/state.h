// The process-wide state of the setup layer, and the reset of every layer
// the installer is built on.
#pragma once

namespace setup {

// Puts the setup layer's variables back to their start values: the medium
// folder, the mutex handle, the setup form pointer and the files and buffers
// of the unpacking. The sequence stages (Stages()) are wiring set by the
// program entry, not state, and stay.
void ResetState();

// Resets every layer from the lowest up: platform, runtime, setup. Test
// harnesses call this before and after each run of the program.
void ResetAllLayers();

}  // namespace setup
