// Paths and drives: the program's paths, its current directory and what a
// drive reports.
//
// Paths are CP1252 texts in Windows form: "C:\DIVEVAVOR\TDB\text.txt" is
// absolute, "\DIVEVAVOR\ZELM" is root-relative on the current drive,
// "D:xxx" is relative to the current directory of drive D (the program keeps
// one current directory per process, so that is "D:\xxx" unless D is the
// current drive). Names compare case-insensitively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Turns a path into the absolute form "X:\A\B" against the current
// directory. Returns false for an empty or malformed path.
bool ResolvePath(std::string_view path, std::string& absolute);
// Windows wildcard match of a name, case-insensitive (* and ?).
bool MatchesPattern(std::string_view pattern, std::string_view name);

uint32_t SetCurrentDirectory(std::string_view path);
// The runtime's ChDir: as SetCurrentDirectory, the code goes to the pending
// I/O result.
void ChDir(std::string_view path);
std::string GetCurrentDirectory();  // "D:\" or "D:\DIVEVAVOR"

// Free bytes of a drive ("C:\" or "C"), nullopt when the query fails.
std::optional<uint64_t> GetDiskFreeSpace(std::string_view root);

// Process error mode flags (SetErrorMode): whether the system asks the user
// about a drive without a medium or a file it cannot open.
enum : uint32_t {
  kSemFailCriticalErrors = 0x0001,
  kSemNoOpenFileErrorBox = 0x8000,
};
uint32_t SetErrorMode(uint32_t mode);  // returns the previous mode
uint32_t GetErrorMode();

}  // namespace platform
