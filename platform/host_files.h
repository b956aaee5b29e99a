// Files of the host written past the typed-file layer, for what must never
// change the program's course: the installation log. These calls go to the
// host system directly; the fault simulation does not count them, so a
// sweep's operation numbers are the same with and without a log, and they
// leave the pending I/O result alone. Failures are reported only through the
// result and change nothing else.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The host's name (UTF-8) of the program's file path (resolved against the
// current directory like every path); false when it lies on no drive, its
// folder does not exist, or the drive is not ready.
bool HostFileName(std::string_view path, std::string& host);

// Appends bytes to the host file (UTF-8 name), creating it when missing; a
// file that is empty first gets start. False when it cannot be opened or
// not all bytes were written.
bool AppendToHostFile(const std::string& host, std::string_view start, std::string_view bytes);

// The host's folder for temporary files (UTF-8, without a trailing
// separator): on Windows the user's temporary folder, elsewhere TMPDIR or
// /tmp.
std::string HostTempFolder();
// The host's name of file in folder.
std::string HostFileIn(const std::string& folder, std::string_view file);

// The host system in words, for the log: "Windows 10.0 (Build 19045), 64 Bit"
// or "Linux 6.1.0-18-amd64 x86_64".
std::string HostSystemText();

}  // namespace platform
