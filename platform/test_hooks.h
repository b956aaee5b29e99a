// What only tests (and the harnesses that run the program inside a test)
// use to steer the platform layer: exit interception, the clock and the
// platform identifier set by hand, and the fault simulation armed directly.
// The program itself never includes this header (the CTest test layer_rules
// refuses it in the program's folders, docs/architecture.md): the built
// program takes its faults from QUARTOL_FAULTS (platform/faults.h) and
// really ends when it ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/faults.h"

namespace platform {

// ---- The end of the process ---------------------------------------------

// Thrown by ExitProcess and Halt instead of ending the process while a test
// harness intercepts the exit (InterceptExit(true)). A simulated crash or
// power cut throws it too, with kCrashExitCode and crashed set, and without
// telling the observers (a killed process writes nothing more).
struct ProcessExit {
  uint32_t code;
  bool crashed = false;
};
void InterceptExit(bool on);

// ---- Time and platform ----------------------------------------------------

// Whether UseVirtualClock is in force, and the virtual clock set to ticks.
bool ClockIsVirtual();
void SetTickCount(uint32_t ticks);
// Overrides the platform identifier (1 = Windows 9x, 2 = NT) for tests of
// the speaker path; 0 restores the backend's own.
void SetPlatformIdOverride(uint32_t id);

// ---- The fault simulation, armed directly ---------------------------------

void SetDriveFaults(char letter, const DriveFaults& faults);
DriveFaults& DriveFaultsOf(char letter);

// The nth file operation from now (1 = the next) fails with code. Counted
// operations: opening or creating a file, reading, writing, flushing,
// deleting, renaming, creating or removing a folder, and starting a
// directory search.
//
// Besides these, the simulation counts and fails seeking, asking a file's
// size and closing. A close that fails loses what was written since the
// file's last flush (the file keeps no byte beyond its length at that flush,
// or at opening); the close a file makes on the way out of its scope (a
// destructor, a reopening) is not counted. Seeking and asking the size fail
// with the armed code when it is 21 (not ready), else with 1117 (the device
// failed); a close with the armed code when it is 21, 112 or 1117, else 1117.
void FailNthOperation(uint64_t n, uint32_t code);
// Did the armed operation fault fire?
bool NthOperationFired();
// The operation the armed fault struck and its absolute path, as
// "close C:\DIVEVAVOR\ZELM\STAMM.DAT"; "" when it has not fired. The
// operations: open, read, write, seek, size, flush, close, delete, rename
// (with the old name), mkdir, rmdir, search (with the folder).
std::string NthOperationStruck();

// The process ends at the nth counted file operation from now, that
// operation not carried out: no clean-up, no halt routine, no observer, no
// further file operation (a crash, the task manager). With power_loss the
// disk also loses what a disk without power loses: of every write made to a
// file since its last flush, each is kept or lost, the last one possibly cut
// short, as seed chooses; creations, renames, deletions and new folders
// that returned stay done, except those of a rename batch not yet flushed,
// which stay only up to one the seed chooses. A test that intercepts the exit gets ProcessExit with crashed
// set; every file operation after it fails with 21 and changes nothing
// until ResetState. (CrashFired, platform/faults.h, tells whether it struck.)
void CrashAtOperation(uint64_t n, bool power_loss = false, uint64_t seed = 0);
// Counted file operations since the last ResetState, so that a test can
// spread crash points over a run it has measured.
uint64_t CountedOperations();

}  // namespace platform
