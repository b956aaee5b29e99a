// The backup window as a program of its own: a backup of the installation on
// the current drive onto another drive, as the people who look after a
// club's data run it.
#pragma once

#include <array>
#include <string_view>

namespace backup {

// A program that must not run beside a backup, known by the named mutex that
// it (and the setup program) holds while it runs, with the message shown
// when that mutex exists (CP1252).
struct GuardedProgram {
  std::string_view mutex_name;
  std::string_view message;
};
// QUARTOL and its two sibling programs, in the order in which the guard
// creates their mutexes: the same three, with the same messages, that an
// installation takes at its start. Holding them keeps the programs, an
// installation and another backup from running while the data files are
// read; finding one of them taken means one of those is running.
extern const std::array<GuardedProgram, 3> kBackupGuardedPrograms;

// Takes the mutexes of kBackupGuardedPrograms as an installation does and
// holds them until the process ends; when one exists, shows its message and
// ends the process with exit code 1 before anything is read. Then starts the
// runtime on the current drive (its catalog and shared state) and writes a
// new set onto drive in the backup window. Ends the process: exit code 0
// when the set was written, 1 when not (another program holds a mutex, the
// runtime's start-up check failed, the run failed or the user cancelled).
[[noreturn]] void RunBackupProgram(char drive);

}  // namespace backup
