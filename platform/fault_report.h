// What the simulated operation fault (FailNthOperation, platform.h) struck.
//
// Besides opening or creating a file, reading, writing, flushing, deleting,
// renaming, creating or removing a folder and starting a directory search,
// the fault simulation counts and fails seeking, asking a file's size and
// closing. A close that fails loses what was written since the file's last
// flush (the file keeps no byte beyond its length at that flush, or at
// opening); the close a file makes on the way out of its scope (a
// destructor, a reopening) is not counted. Seeking and asking the size fail
// with the armed code when it is 21 (not ready), else with 1117 (the device
// failed); a close with the armed code when it is 21, 112 or 1117, else 1117.
#pragma once

#include <string>

namespace platform {

// The operation the armed fault struck and its absolute path, as
// "close C:\DIVEVAVOR\ZELM\STAMM.DAT"; "" when it has not fired. The
// operations: open, read, write, seek, size, flush, close, delete, rename
// (with the old name), mkdir, rmdir, search (with the folder).
std::string NthOperationStruck();

}  // namespace platform
