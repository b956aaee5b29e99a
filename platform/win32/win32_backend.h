// The Win32 backend: the real calls of the operating system.
//
// Paths arrive absolute ("C:\DIVEVAVOR\TDB\text.txt") as CP1252 bytes and are
// handed to the wide (UTF-16) calls; names found on the disk come back as
// CP1252, and a search leaves out names that the code page cannot spell (as
// the POSIX backend does). Error codes are what GetLastError reports, except
// that writing a read-only file gives 5 even where the system would let it
// through (Wine run by root).
//
// Files are opened with the sharing of the runtime's compatibility mode,
// FILE_SHARE_READ | FILE_SHARE_WRITE, for every open: reading a file that
// another program writes works, and creating or writing a file that another
// program holds open while denying writes fails with 32.
//
// Calls that touch a drive run with critical-error boxes switched off, so an
// empty floppy or card reader answers 21 instead of asking the user.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/settings.h"

namespace platform::win32 {

std::unique_ptr<Backend> MakeBackend();

// Installs the Win32 backend and takes the process's current directory as
// the program's. (platform::InstallBackend does this and arms the faults of
// the settings.)
void InstallWin32Backend();

// The folder of the running program ("D:\" or "C:\MEDIUM"), CP1252, without
// a trailing backslash except at the root of a drive.
std::string ProgramFolder();

// CP1252 <-> UTF-16 at the boundary of the system. Characters outside the code
// page become '?'; lossy reports whether that happened.
std::wstring ToWide(std::string_view cp1252);
std::string FromWide(std::wstring_view wide, bool* lossy = nullptr);

}  // namespace platform::win32
