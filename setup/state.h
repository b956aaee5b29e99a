// The process-wide state of the setup layer, and the reset of every layer
// the installer is built on.
#pragma once

namespace setup {

// Puts the setup layer's variables back to their start values: the medium
// folder, the mutex handle, the setup form pointer and the files and buffers
// of the unpacking.
void ResetState();

// Resets every layer from the lowest up: platform, runtime, viewer, convert,
// backup, setup. The toolkit (ui::ResetState) is left to whoever installs
// its backend, as that backend outlives a run's resets. Test harnesses call
// this before and after each run of the program.
void ResetAllLayers();

}  // namespace setup
