// restore_bench: the restore of the backup window as a program of its own,
// with the same settings as quartol-setup (QUARTOL_DRIVES, QUARTOL_START_DIR,
// QUARTOL_SCRIPT, QUARTOL_TRANSCRIPT): starts the runtime on the current
// drive and reads a set chosen in the window from DRIVE back into the data
// files. Exit code 0 when every member was restored, 1 when not, 2 for a
// wrong command line or setting. Used by scripts/bench.sh; not a test.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "backup/datensicher.h"
#include "formats/text_numbers.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "ui/headless/headless.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-' || argv[1][1] != '\0') {
    std::fprintf(argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr,
                 "usage: restore_bench DRIVE\n"
                 "Restores a set from DRIVE:\\ZEROV-IZIRIDIV into the data folder of the\n"
                 "current drive; settings as for quartol-setup (QUARTOL_SCRIPT needed).\n");
    return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
  }
  const char drive = static_cast<char>(argv[1][0] & ~0x20);
  const platform::ParsedSettings parsed = platform::ReadSettings(platform::ProcessEnvironment());
  std::string error;
  if (!parsed.Ok() || !platform::InstallBackend(parsed.settings, error) ||
      parsed.settings.script.empty()) {
    std::fprintf(stderr, "restore_bench: bad settings %s%s\n", parsed.error.c_str(), error.c_str());
    return 2;
  }
  ui::headless::Options options;
  std::ifstream script(platform::HostPath(parsed.settings.script), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(script), {}};
  if (!ui::automation::Script::Parse(text, options.script, error)) {
    std::fprintf(stderr, "restore_bench: QUARTOL_SCRIPT: %s\n", error.c_str());
    return 2;
  }
  std::unique_ptr<std::ofstream> transcript;
  if (!parsed.settings.transcript.empty()) {
    transcript = std::make_unique<std::ofstream>(platform::HostPath(parsed.settings.transcript),
                                                 std::ios::binary | std::ios::trunc);
    options.transcript = transcript.get();
  }
  ui::headless::Session session(std::move(options));
  runtime::StartRuntime(runtime::NoRoutine, runtime::NoRoutine);
  if (runtime::G.OperationOk == 0) platform::ExitProcess(1);
  backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, drive);
  platform::ExitProcess(runtime::G.OperationOk == 1 ? 0 : 1);
}
