// The POSIX backend: drive letters mapped to host folders.
//
// QUARTOL_DRIVES lists the mapping ("C=/srv/c;D=/srv/d", see
// docs/automation.md). A letter without a folder is a drive that does not
// exist. Host names are UTF-8; the program's CP1252 names are converted at
// this boundary, and each part of a path is matched case-insensitively
// against what is on the disk, so that stamm.dat and STAMM.DAT are one file.
// Host names that code page 1252 cannot spell are invisible to the program.
//
// Named mutexes are lock files under QUARTOL_MUTEX_DIR (default:
// /tmp/quartol-mutex-<uid>), held with flock, so they vanish with the
// process that holds them.
//
// The speaker ports 0x42, 0x43 and 0x61 are simulated: writes are recorded
// (Ports()) and port 0x61 reads back what was last written to it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

struct DriveMap {
  std::array<std::optional<std::filesystem::path>, 26> folders;  // index 0 = A
  // The slot of a letter, 'a' to 'z' or 'A' to 'Z'.
  std::optional<std::filesystem::path>& operator[](char letter);
  const std::optional<std::filesystem::path>& operator[](char letter) const;
};

// Parses "C=/path;D=/other". Letters A to Z (either case), each once;
// folders must exist and are stored as absolute paths. Blanks around an
// entry and empty entries are ignored. On error returns false with a
// message naming the fault.
bool ParseDriveMap(std::string_view setting, DriveMap& map, std::string& error);

struct Options {
  DriveMap drives;
  std::filesystem::path mutex_dir;  // empty: /tmp/quartol-mutex-<uid>
  // The program's current directory at start-up (CP1252, "R:\" or
  // "R:\MEDIUM"); empty: DefaultStartDirectory. Used by Install only.
  std::string start_dir;
  uint32_t platform_id = 2;  // what PlatformId answers: 2 = NT family, 1 = Windows 9x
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

// Reads QUARTOL_DRIVES, QUARTOL_START_DIR, QUARTOL_MUTEX_DIR,
// QUARTOL_PLATFORM_ID and QUARTOL_FAULTS, installs the backend, enters the
// start directory and arms the faults. On a malformed setting returns false
// with a message naming the variable and the fault; nothing is installed
// when a setting cannot be parsed.
bool InstallFromEnvironment(std::string& error);

// The simulated speaker ports of this process.
struct SpeakerPorts {
  uint8_t port61 = 0x30;          // gate and speaker bits (0 and 1) start clear
  uint8_t control43 = 0;          // last control byte written to port 0x43
  std::vector<uint8_t> writes42;  // every byte written to port 0x42, in order
};
const SpeakerPorts& Ports();
void ResetPorts();  // back to the start values

}  // namespace platform::posix
