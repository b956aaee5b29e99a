// Fuzz target: the simulated drive faults (QUARTOL_FAULTS). Input: the value
// of the variable. The settings are read as the program reads its
// environment, with drives C and R of the sandbox; faults that parse are
// armed as at program start and a whole installation runs from the usual
// medium on drive R onto drive C, a person confirming every dialog.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/sandbox.h"

namespace {

constexpr size_t kMaxInput = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string faults;
  if (!fuzz::TakeInput(data, size, kMaxInput, faults)) return 0;
  static fuzz::Sandbox sandbox({'C', 'R'}, "R:\\");
  const std::map<std::string, std::string> environment = {
      {"QUARTOL_DRIVES", "C=" + sandbox.Drive('C').string() + ";R=" + sandbox.Drive('R').string()},
      {"QUARTOL_START_DIR", "R:\\"},
      {"QUARTOL_MUTEX_DIR", (sandbox.Root() / "mutex").string()},
      {"QUARTOL_FAULTS", faults},
  };
  sandbox.Begin();
  const platform::ParsedSettings parsed = fuzz::ReadSettings(environment);
  if (!parsed.Ok()) {
    sandbox.End();
    return 0;
  }
  fuzz::WriteStandardMedium(sandbox, 'R');
  std::string error;
  if (platform::InstallBackend(parsed.settings, error))
    sandbox.RunAnswering("type Edit1 \"C\"\n" + std::string(60, '\n'), fuzz::RunInstallation);
  sandbox.End();
  return 0;
}
