// The platform layer's process-wide state and its one reset.
#pragma once

namespace platform {

// Puts every process-wide variable of the platform layer back to its start
// value: the current directory ("C:\"), the pending I/O result, FileMode,
// the error mode, the simulated faults, the halt routines, exit
// interception, the virtual clock (off), the platform-id override and the
// simulated speaker ports. The installed backend and the registered
// observers stay: they are put in place and taken away by whoever set them.
void ResetState();

}  // namespace platform
