// Fuzz target: the simulated drive faults (QUARTOL_FAULTS). Input: the value
// of the variable. The settings are read as the program reads its
// environment, with drives C and R of the sandbox; faults that parse are
// armed as at program start and a whole installation runs from the usual
// medium on drive R onto drive C, a person confirming every dialog. Whatever
// the faults, every program file on drive C is whole (the package's bytes)
// and the medium is never changed; a run that reports success has put every
// program file in place and restored set 0 member for member.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "formats/backup_set_check.h"
#include "formats/backup_set_format.h"
#include "fuzz/sandbox.h"
#include "tools/lib/package_tool.h"

namespace fs = std::filesystem;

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
  const std::map<std::string, std::string> medium = fuzz::FilesOf(sandbox, 'R');
  std::string error;
  fuzz::Outcome run;
  if (platform::InstallBackend(parsed.settings, error))
    run = sandbox.RunAnswering("type Edit1 \"C\"\n" + std::string(60, '\n'), fuzz::RunInstallation);
  if (fuzz::FilesOf(sandbox, 'R') != medium) fuzz::Finding("the medium was changed");
  // The program files of the package, from the medium's own reader.
  const std::string directory = medium.at("q_uartD.000"), package_data = medium.at("q_uartD.dat");
  const tools::PackageContents package = tools::ReadPackage(directory, package_data);
  if (!package.ok()) fuzz::Finding("the standard medium's package does not read");
  const bool done = run.Saw("erfolgreich abgeschlossen");
  for (const formats::PackageItem& item : package.items) {
    std::string path = item.name.substr(1);
    std::replace(path.begin(), path.end(), '\\', '/');
    const fs::path host = sandbox.Drive('C') / path;
    if (!fs::exists(host)) {
      if (done) fuzz::Finding("success reported without " + path);
      continue;
    }
    if (sandbox.ReadFile('C', path) != tools::ItemContent(package_data, item))
      fuzz::Finding("a program file is not whole: " + path);
  }
  if (done) {
    const std::string header = medium.at(formats::SetName(0) + ".W01");
    const std::string archive = medium.at(formats::SetName(0) + ".001");
    const formats::SetCheck set = formats::CheckBackupSet(header, archive);
    for (const formats::SetMemberSummary& m : set.members) {
      const std::string member(formats::MemberFileName(m.path));
      if (sandbox.ReadFile('C', "DIVEVAVOR/ZELM/" + member) != formats::DecodeMember(archive, m))
        fuzz::Finding("success reported without restored member " + member);
    }
  }
  sandbox.End();
  return 0;
}
