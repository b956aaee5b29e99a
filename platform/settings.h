// The program's settings: every QUARTOL_* variable of the environment, read
// in one place into plain values (docs/automation.md describes them). The
// backends and the program entries take these values; nothing else reads
// the environment.
//
// An empty variable counts as unset. A malformed value is refused with one
// line naming the variable and the fault ("QUARTOL_DRIVES: "X" is not of the
// form LETTER=FOLDER"); values in such a line are quoted with their control
// characters escaped, so the line stays one line.
#pragma once

#include <array>
#include <cstdint>
#ifndef _WIN32
#include <filesystem>
#endif
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/faults.h"

namespace platform {

// A folder of the host system, as the POSIX backend takes it. The Windows
// program never has such folders and is built without the file system
// library, so there it is a plain (always empty) text.
#ifdef _WIN32
using HostFolder = std::wstring;
#else
using HostFolder = std::filesystem::path;
#endif

// Drive letters mapped to host folders (the POSIX backend's drives).
struct DriveMap {
  std::array<std::optional<HostFolder>, 26> folders;  // index 0 = A
  // The slot of a letter, 'a' to 'z' or 'A' to 'Z'.
  std::optional<HostFolder>& operator[](char letter);
  const std::optional<HostFolder>& operator[](char letter) const;
};

// "C=/path;D=/other": letters A to Z (either case), each once; folders must
// exist and are stored as absolute paths. Blanks around an entry and empty
// entries are ignored.
struct ParsedDriveMap {
  std::optional<DriveMap> drives;  // set when the text is well-formed
  std::string error;               // else what is wrong, one line
};
ParsedDriveMap ParseDriveMap(std::string_view setting);

// Size of the screen's work area.
struct WorkArea {
  int width = 0;
  int height = 0;
};

// The builds read different variables: the Windows build takes its drives,
// start folder, mutexes, platform and screen from the system and reads only
// QUARTOL_FAULTS, QUARTOL_SCRIPT, QUARTOL_TRANSCRIPT and QUARTOL_LOG.
enum class Host { Posix, Windows };
#ifdef _WIN32
inline constexpr Host kThisHost = Host::Windows;
#else
inline constexpr Host kThisHost = Host::Posix;
#endif

struct Settings {
  DriveMap drives;                      // QUARTOL_DRIVES; unset: no drive at all
  std::string start_dir;                // QUARTOL_START_DIR, CP1252; empty: the default
  HostFolder mutex_dir;                 // QUARTOL_MUTEX_DIR; empty: the backend's default
  uint32_t platform_id = 2;             // QUARTOL_PLATFORM_ID: 2 NT family, 1 Windows 9x
  std::optional<WorkArea> work_area;    // QUARTOL_WORK_AREA; unset: the toolkit's default
  std::optional<FaultSettings> faults;  // QUARTOL_FAULTS
  std::string script;                   // QUARTOL_SCRIPT, UTF-8; empty: none
  std::string transcript;               // QUARTOL_TRANSCRIPT, UTF-8; empty: standard output
  std::string log;                      // QUARTOL_LOG, UTF-8; empty: the installation's log
};

// The environment: the UTF-8 value of a variable, nullopt when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;
// The environment of this process.
Environment ProcessEnvironment();

struct ParsedSettings {
  // The settings; after a refusal only script and transcript (read first,
  // they cannot be malformed) are filled.
  Settings settings;
  std::string error;  // "QUARTOL_X: what is wrong", one line; empty: all well-formed
  bool Ok() const { return error.empty(); }
};
ParsedSettings ReadSettings(const Environment& environment, Host host = kThisHost);

#ifndef _WIN32
// A host path from its UTF-8 spelling (a script or transcript file).
std::filesystem::path HostPath(std::string_view utf8);
#endif

// Installs this build's backend as the settings say, enters the start
// folder and then arms the faults (they strike the program, not its start).
// Returns false with a one-line message naming the variable when the start
// folder cannot be entered; the backend stays installed then.
bool InstallBackend(const Settings& settings, std::string& error);

}  // namespace platform
