// The backup window as a program of its own: a backup of the installation on
// the current drive onto another drive, as the people who look after a
// club's data run it.
#pragma once

namespace backup {

// Starts the runtime on the current drive (its catalog and shared state),
// then writes a new set onto drive in the backup window. Ends the process:
// exit code 0 when the set was written, 1 when not (the runtime's start-up
// check failed, the run failed or the user cancelled).
[[noreturn]] void RunBackupProgram(char drive);

}  // namespace backup
