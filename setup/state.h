// The process-wide state of the setup layer, and the reset of every layer
// the installer is built on.
#pragma once

#include <array>
#include <cstdint>

#include "base/short_string.h"
#include "formats/package_format.h"
#include "platform/typed_file.h"

namespace setup {

class Tsetupfrm;

// Every process-wide variable of the setup layer. Everything starts zero,
// empty or nil.
struct SetupState {
  // Unit setupunit: the handle of the last mutex created at start-up (0
  // until then), the folder of the installation medium (package, documents,
  // backup set) with a trailing backslash, set when the setup form is
  // activated, and the setup form while it exists (the status line of the
  // unpacking writes to it).
  uintptr_t InstanceMutex = 0;
  base::ShortString<255> SetupFolder;
  Tsetupfrm* setupfrm = nullptr;

  // The unpacking of the program package (setup/package.h): its files and
  // buffers, which live for the whole run.
  platform::TypedFile PackageDirectoryFile;
  platform::TypedFile PackageDataFile;
  platform::TypedFile TargetFile;
  formats::PackageDirectoryView PackageDirectory;
  uint16_t PackageBlockLength = 0;
  std::array<uint8_t, formats::kPackageBlockMax> PackageBlockBuffer{};
  // The content bytes of each entry as the check found them (index: the
  // entry's position), so that room for a target is set aside at once.
  std::array<uint64_t, formats::kPackageMaxEntries + 1> EntrySizes{};
};

extern SetupState Setup;

// Puts the setup layer's variables back to their start values, closing the
// files of the unpacking first.
void ResetState();

// Resets every layer from the lowest up: platform, runtime, viewer, convert,
// backup, setup. The toolkit (ui::ResetState) is left to whoever installs
// its backend, as that backend outlives a run's resets. Test harnesses call
// this before and after each run of the program.
void ResetAllLayers();

}  // namespace setup
