// Fuzz target: the drive map (QUARTOL_DRIVES). Input: the value of the
// variable, in which "%S" stands for the sandbox's folder of drive folders
// (so "C=%S/c" maps the sandbox's drive C, which holds an earlier
// installation). The settings are read as the program reads its environment;
// a map that parses is installed with the default start folder, the setup
// form searches the drives for earlier installations, and the person cancels.
// Nothing is written: the mutexes live in the sandbox, and drive C holds
// afterwards exactly what it held, whatever the map made of it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/sandbox.h"

namespace {

constexpr size_t kMaxInput = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string drives;
  if (!fuzz::TakeInput(data, size, kMaxInput, drives)) return 0;
  static fuzz::Sandbox sandbox({'C'}, "C:\\");
  const std::string folder = sandbox.Drive('C').parent_path().string();
  for (size_t at = drives.find("%S"); at != std::string::npos;
       at = drives.find("%S", at + folder.size()))
    drives.replace(at, 2, folder);
  const std::map<std::string, std::string> environment = {
      {"QUARTOL_DRIVES", drives},
      {"QUARTOL_MUTEX_DIR", (sandbox.Root() / "mutex").string()},
  };
  sandbox.Begin();
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/stamm.dat", "");
  const platform::ParsedSettings parsed = fuzz::ReadSettings(environment);
  if (!parsed.Ok()) {
    sandbox.End();
    return 0;
  }
  std::string error;
  if (platform::InstallBackend(parsed.settings, error)) {
    ui::automation::Script cancel;
    cancel.ExpectForm("Tsetupfrm").Click("k_esc");
    const fuzz::Outcome run = sandbox.RunScripted(cancel, fuzz::RunInstallation);
    if (!run.exited) fuzz::Finding("the cancelled run did not end the program");
  }
  const std::map<std::string, std::string> want = {{"DIVEVAVOR/ZELM/stamm.dat", ""}};
  if (fuzz::FilesOf(sandbox, 'C') != want) fuzz::Finding("a cancelled run changed drive C");
  sandbox.End();
  return 0;
}
