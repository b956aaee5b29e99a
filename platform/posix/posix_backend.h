// The POSIX backend: drive letters mapped to host folders.
//
// The drive map (QUARTOL_DRIVES, "C=/srv/c;D=/srv/d", see
// docs/automation.md) comes in the options. A letter without a folder is a
// drive that does not exist. Host names are UTF-8; the program's CP1252
// names are converted at this boundary, and each part of a path is matched case-insensitively
// against what is on the disk, so that stamm.dat and STAMM.DAT are one file.
// Host names that code page 1252 cannot spell are invisible to the program.
//
// Named mutexes are lock files in the options' mutex folder (default:
// /tmp/quartol-mutex-<uid>), held with flock, so they vanish with the
// process that holds them.
//
// The speaker ports 0x42, 0x43 and 0x61 are simulated: writes are recorded
// (Ports()) and port 0x61 reads back what was last written to it; a new
// backend starts with fresh ports.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace platform::posix {

using DriveMap = platform::DriveMap;

struct Options {
  DriveMap drives;
  std::filesystem::path mutex_dir;  // empty: /tmp/quartol-mutex-<uid>
  // The program's current directory at start-up (CP1252, "R:\" or
  // "R:\MEDIUM"); empty: DefaultStartDirectory. Used by Install only.
  std::string start_dir;
  uint32_t platform_id = 2;  // what PlatformId answers: 2 = NT family, 1 = Windows 9x
  // Flushes and renames wait for the disk (fsync of the file, of the folder
  // after a rename). Test sandboxes, whose folders are thrown away and whose
  // power cuts the fault simulation plays, turn it off.
  bool write_through = true;
};

std::unique_ptr<Backend> MakeBackend(const Options& options);

// The current directory the program starts in when none is given: the drive
// path of the host folder host_cwd when it lies inside a mapped drive folder
// (the deepest mapping wins; parts that code page 1252 cannot spell cut the
// path there), else "C:\" when C is mapped, else the root of the first
// mapped drive, else "C:\".
std::string DefaultStartDirectory(const DriveMap& drives, const std::filesystem::path& host_cwd);

// Installs the backend and sets the program's current directory
// (options.start_dir or the default for the host's working directory).
// Returns false with a message when the start directory cannot be entered;
// the backend stays installed then.
bool Install(const Options& options, std::string& error);

// The options the settings give.
Options OptionsFrom(const Settings& settings);

// The simulated speaker ports of this process.
const SpeakerPorts& Ports();

// The host folders this process has flushed (fsync) so far, in order, for
// the tests of what reaches the disk when.
std::vector<std::string> FlushedFolders();

}  // namespace platform::posix
