// The POSIX backend: drive letters C to Z mapped to host folders.
//
// QUARTOL_DRIVES lists the mapping ("C=/srv/c;D=/srv/d", see
// docs/automation.md). A letter without a folder is a drive that does not
// exist. Host names are UTF-8; the program's CP1252 names are converted at
// this boundary, and each part of a path is matched case-insensitively
// against what is on the disk, so that stamm.dat and STAMM.DAT are one file.
// Named mutexes are lock files under QUARTOL_MUTEX_DIR (default: a folder
// in the system's temporary folder), held with flock, so they vanish with
// the process that holds them.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::posix {

struct DriveMap {
  std::array<std::optional<std::filesystem::path>, 26> folders;  // index 0 = A
  std::optional<std::filesystem::path>& operator[](char letter);
};

// Parses "C=/path;D=/other". Letters A to Z, each once; folders must exist.
bool ParseDriveMap(std::string_view spec, DriveMap& map, std::string& error);

struct Options {
  DriveMap drives;
  std::filesystem::path mutex_dir;  // empty: the default folder
  char start_drive = 'C';           // the current directory at start-up
};

std::unique_ptr<Backend> MakeBackend(const Options& options);

// Reads QUARTOL_DRIVES, QUARTOL_FAULTS and QUARTOL_MUTEX_DIR and installs the
// backend. On a malformed setting returns false with a message naming it.
bool InstallFromEnvironment(std::string& error);

}  // namespace platform::posix
