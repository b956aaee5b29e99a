// Unpacking the program package (q_uartD.000 + q_uartD.dat from the
// installation medium) onto the chosen drive, then copying the documents and
// the medium's backup set. The package is checked whole by the shared checker
// of formats/package_check.h before the first target is written.
#pragma once

#include <cstdint>

namespace setup {

// Step numbers of the unpacking error message:
//   1 opening q_uartD.dat        2 opening q_uartD.000
//   3 reading the directory      4 the directory is unreadable (more than 30
//                                  entries, a name longer than 60 characters,
//                                  a name that would leave the chosen drive or
//                                  climb out of its folder: ":", "\\", a part
//                                  of dots and blanks only such as ".." or
//                                  "...", a name holding control characters,
//                                  or one aiming at what a package may not
//                                  touch: the club's data folder, the backup
//                                  folder, the backup state, the installation
//                                  log, a name ending in "$$$")
//   5 reading an entry's blocks (a block longer than 16384 bytes, a read
//     error, or the data file ends inside the entry's blocks); the blocks
//     of all entries are checked before the first file is written
//   6 creating the target file: a target another program holds open (32),
//     a file that cannot take the target's name, the note of the unpacking
//     under way, or what an interrupted unpacking left that cannot be put
//     right (then with that file's name)
//   7 writing the target file (e.g. disk full)
// The program files are replaced all or nothing: each is written under a
// temporary name, and they take their names together at the end (the
// catalog of position 1 at once, for the start-up check); a failure, the
// start-up check's included, puts every earlier file back.
enum UnpackSteps : uint16_t {
  kStepOpenData = 1,
  kStepOpenDirectory = 2,
  kStepReadDirectory = 3,
  kStepBadDirectory = 4,
  kStepReadBlocks = 5,
  kStepCreateTarget = 6,
  kStepWriteTarget = 7,
};
// Code reported with steps 4 and 5 when the package's structure is broken.
inline constexpr int32_t kInvalidPackageData = 13;

// Writes every file of the package, runs the start-up check after the first,
// then copies the documents and the medium's backup set. Outcome in OperationOk.
void UnpackPackage();

}  // namespace setup
