// Fuzz target: the program package of the medium. Input: a 4-byte
// little-endian length, the directory file q_uartD.000 of that length, then
// the data file q_uartD.dat. The whole installation runs from a medium on
// drive R (with the usual backup set 0 beside the package) onto drive C, with
// a person confirming every dialog; nothing may be written outside the drive
// folders. A package the installer's checker refuses changes no file on
// drive C. Of one it accepts, every target present holds whole what the
// package reader reads for an entry of its name; when the unpacking reports
// success every target is there with its last entry's bytes, and an
// unpacking that stops (the start-up check, a failing write) ends in
// "Installation abgebrochen".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "formats/package_check.h"
#include "formats/package_format.h"
#include "fuzz/sandbox.h"
#include "tools/lib/package_tool.h"

namespace {

constexpr size_t kMaxInput = 256 * 1024;

// The host path below drive C of a target ("\DIVEVAVOR\X.EXE" or
// "DIVEVAVOR\X.EXE"), upper-cased, "/" separated, UTF-8; "" for a target that is
// not plainly a path from the drive root, or that a later step of the run
// writes itself (the data folder, the backup folder, the viewer's row files).
std::string Place(const std::string& target) {
  std::string p = base::UpperAscii(target);
  for (char& c : p)
    if (c == '\\') c = '/';
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  if (p.empty() || p.find(':') != std::string::npos || p.find("//") != std::string::npos ||
      p.find("/./") != std::string::npos || p.find("/../") != std::string::npos ||
      p.starts_with("./") || p.starts_with("../"))
    return "";
  if (p.starts_with("DIVEVAVOR/ZELM") || p.starts_with("ZEROV-IZIRIDIV") ||
      p.starts_with("DIVEVAVOR/BBB") || p.starts_with("DIVEVAVOR/SS.DAT") || p == "XXX" ||
      p.ends_with(".$$$"))
    return "";
  return base::ToUtf8(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static fuzz::Sandbox sandbox({'C', 'R'}, "R:\\");
  const std::vector<std::string> files = fuzz::SplitInput(data, size, 2);
  sandbox.Begin();
  fuzz::WriteStandardMedium(sandbox, 'R');
  sandbox.WriteFile('R', "q_uartD.000", files[0]);
  sandbox.WriteFile('R', "q_uartD.dat", files[1]);
  const fuzz::Outcome run =
      sandbox.RunAnswering("type Edit1 \"C\"\n" + std::string(60, '\n'), fuzz::RunInstallation);

  // The installer's checker on the directory's record and the data file.
  formats::PackageCheck check;
  if (files[0].size() >= formats::kPackageDirectorySize) {
    formats::PackageDirectoryView directory;
    std::copy_n(files[0].begin(), formats::kPackageDirectorySize, directory.bytes().begin());
    formats::PackageDataBytes source(files[1]);
    check = formats::CheckPackage(directory, files[1].size(), source);
  } else {
    check.fault = formats::PackageFault::kReadError;
  }
  const std::map<std::string, std::string> on_c = fuzz::FilesOf(sandbox, 'C');
  if (!check.ok()) {
    if (!on_c.empty()) fuzz::Finding("a refused package wrote " + on_c.begin()->first);
    if (!run.Saw("Probleme bei der Installation"))
      fuzz::Finding("a refused package was not reported");
  } else {
    // Every entry's bytes by target; the last entry of a name is the one a
    // whole unpacking leaves.
    std::map<std::string, std::vector<std::string>> want;
    for (const formats::PackageItem& item : check.items)
      if (const std::string place = Place(item.name); !place.empty())
        want[place].push_back(tools::ItemContent(files[1], item));
    std::map<std::string, std::string> got;
    for (const auto& [path, bytes] : on_c) got[base::UpperAscii(path)] = bytes;
    const bool unpacked = run.Saw("Alle Programmdateien erfolgreich kopiert");
    if (!unpacked && !run.Saw("Installation abgebrochen"))
      fuzz::Finding("an unpacking that stopped was not reported");
    for (const auto& [place, contents] : want) {
      const auto it = got.find(place);
      if (it == got.end()) {
        if (unpacked) fuzz::Finding("an accepted entry was not written: " + place);
        continue;
      }
      // A target is never left half written, whether the run went on or not.
      if (unpacked ? it->second != contents.back()
                   : std::find(contents.begin(), contents.end(), it->second) == contents.end())
        fuzz::Finding("an accepted entry differs: " + place);
    }
  }
  sandbox.End();
  return 0;
}
