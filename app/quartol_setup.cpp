// quartol-setup: the setup program on Linux. Drive letters are mapped to
// folders (QUARTOL_DRIVES); the windows are shown headless, answered by a
// script (QUARTOL_SCRIPT) or by a person at the terminal, and everything a
// person would see is written to the transcript (QUARTOL_TRANSCRIPT). What
// the run did is appended to the installation log (runtime/setup_log.h).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "backup/backup_program.h"
#include "base/ascii.h"
#include "platform/host_files.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "runtime/setup_log.h"
#include "setup/program.h"
#include "ui/headless/headless.h"

namespace {

// Exit code of every refusal before a session starts: a bad option, unusable settings, an
// unreadable or unparsable script, an unwritable transcript, or no way to answer the dialogs.
constexpr int kUsageError = 2;

// Printed on --help, which ends the run with exit code 0 before any setting is read; arguments
// after it are not checked.
const char kHelp[] =
    "Usage: quartol-setup [--console] [--backup DRIVE] [--log FILE]\n"
    "\n"
    "Installs QUARTOL from the installation medium. With --backup DRIVE it\n"
    "instead writes a backup set of the installation on the current drive\n"
    "(QUARTOL_START_DIR) into DRIVE:\\ZEROV-IZIRIDIV and ends with exit code 0\n"
    "when the set was written, 1 when not. What a run did is appended to\n"
    "\\DIVEVAVOR\\SETUP.LOG of the chosen drive (before a drive is chosen, and\n"
    "when none is, to SETUP.LOG in TMPDIR or /tmp); --log FILE appends it to\n"
    "FILE instead. The program reads its\n"
    "settings from the environment (see docs/automation.md):\n"
    "  QUARTOL_DRIVES      drive letters mapped to folders, e.g. \"C=/srv/c;R=/media/cd\"\n"
    "  QUARTOL_START_DIR   current directory at start (the medium), e.g. \"R:\\\"\n"
    "  QUARTOL_SCRIPT      script file answering the dialogs\n"
    "  QUARTOL_TRANSCRIPT  file for the JSON Lines transcript (default: standard output)\n"
    "  QUARTOL_LOG         file for the installation log, as --log\n"
    "  QUARTOL_FAULTS      simulated drive faults\n"
    "  QUARTOL_MUTEX_DIR   folder of the single-instance markers\n"
    "  QUARTOL_WORK_AREA   size of the screen's work area, e.g. \"800x570\"\n"
    "Without a script, and with --console, a person answers the dialogs at the terminal.\n";

// Reads the whole file in binary mode, with no newline translation; false only when the file
// cannot be opened.
bool ReadFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool console = false;
  std::string log_file;
  char backup_drive = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--backup") == 0) {
      // A trailing --backup gets the empty string, whose first byte 0 fails the letter check
      // below.
      const char* d = i + 1 < argc ? argv[++i] : "";
      // Clearing bit 0x20 turns a lower-case letter into upper case: 'd' (0x64) becomes 'D'
      // (0x44).
      const char letter = static_cast<char>(d[0] & ~0x20);
      // Accepts "d", "D" or "d:"; rejects "dd" or "d:\". d[2] is read only when d[1] is ':', so no
      // byte past the terminator is read.
      if (letter < 'A' || letter > 'Z' || (d[1] != '\0' && !(d[1] == ':' && d[2] == '\0'))) {
        std::fprintf(stderr, "quartol-setup: --backup needs a drive letter A to Z\n");
        return kUsageError;
      }
      // A later --backup replaces an earlier one.
      backup_drive = letter;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--log") == 0) {
      // An empty value is refused because an empty log_file later means that QUARTOL_LOG is used.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "quartol-setup: --log needs a file\n");
        return kUsageError;
      }
      log_file = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "--console") == 0) {
      console = true;
      continue;
    }
    std::fprintf(stderr, "quartol-setup: unknown option \"%s\" (see --help)\n", argv[i]);
    return kUsageError;
  }

  // The environment is read only after every option has been accepted, so option errors are
  // reported first.
  const platform::ParsedSettings parsed = platform::ReadSettings(platform::ProcessEnvironment());
  if (!parsed.Ok()) {
    std::fprintf(stderr, "quartol-setup: %s\n", parsed.error.c_str());
    return kUsageError;
  }
  const platform::Settings& settings = parsed.settings;
  std::string error;
  if (!platform::InstallBackend(settings, error)) {
    std::fprintf(stderr, "quartol-setup: %s\n", error.c_str());
    return kUsageError;
  }

  ui::headless::Options options;
  // With --console, QUARTOL_SCRIPT is not even read, so a broken script file does not stop a
  // console run.
  if (!settings.script.empty() && !console) {
    std::string text;
    if (!ReadFile(platform::HostPath(settings.script), text)) {
      std::fprintf(stderr, "quartol-setup: QUARTOL_SCRIPT: cannot read %s\n",
                   base::Quoted(settings.script).c_str());
      return kUsageError;
    }
    if (!ui::automation::Script::Parse(text, options.script, error)) {
      std::fprintf(stderr, "quartol-setup: QUARTOL_SCRIPT: %s\n", error.c_str());
      return kUsageError;
    }
  } else if (console || isatty(STDIN_FILENO)) {
    options.console = true;
  } else {
    std::fprintf(stderr,
                 "quartol-setup: no script (QUARTOL_SCRIPT) and no terminal to answer the "
                 "dialogs; use --console to answer from standard input\n");
    return kUsageError;
  }

  // Owned by main and lent to the session as a raw pointer; since the program runs end the
  // process, the stream stays open for the whole run. Truncated, so each run starts a fresh
  // transcript.
  std::unique_ptr<std::ofstream> transcript;
  if (!settings.transcript.empty()) {
    transcript = std::make_unique<std::ofstream>(platform::HostPath(settings.transcript),
                                                 std::ios::binary | std::ios::trunc);
    if (!*transcript) {
      std::fprintf(stderr, "quartol-setup: QUARTOL_TRANSCRIPT: cannot write %s\n",
                   base::Quoted(settings.transcript).c_str());
      return kUsageError;
    }
    options.transcript = transcript.get();
  }

  // The screen is 30 pixels taller than the work area: "800x570" gives a work area at the origin
  // of 800 by 570 on an 800 by 600 screen.
  if (settings.work_area) {
    const int width = settings.work_area->width;
    const int height = settings.work_area->height;
    options.work_area = ui::Rect{0, 0, width, height};
    options.screen_width = width;
    options.screen_height = height + 30;
  }

  ui::headless::Session session(std::move(options));
  // --log takes precedence over QUARTOL_LOG; the host temp folder is where the log goes before a
  // drive is chosen.
  runtime::StartSetupLog({log_file.empty() ? settings.log : log_file, platform::HostTempFolder()});
  if (backup_drive != 0) {
    // A backup belongs to the installation it is made of: its log.
    runtime::LogDrive(platform::GetCurrentDirectory()[0], "Datensicherung dieser Installation");
    backup::RunBackupProgram(backup_drive);  // ends the process
  }
  // Reached only without --backup, since the backup program ends the process.
  setup::RunProgram();  // ends the process
}
