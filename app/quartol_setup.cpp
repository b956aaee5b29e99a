// quartol-setup: the setup program on Linux. Drive letters are mapped to
// folders (QUARTOL_DRIVES); the windows are shown headless, answered by a
// script (QUARTOL_SCRIPT) or by a person at the terminal, and everything a
// person would see is written to the transcript (QUARTOL_TRANSCRIPT).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_backend.h"
#include "setup/program.h"
#include "ui/headless/headless.h"

namespace {

constexpr int kUsageError = 2;

const char kHelp[] =
    "Usage: quartol-setup [--console]\n"
    "\n"
    "Installs QUARTOL from the installation medium. The program reads its\n"
    "settings from the environment (see docs/automation.md):\n"
    "  QUARTOL_DRIVES      drive letters mapped to folders, e.g. \"C=/srv/c;R=/media/cd\"\n"
    "  QUARTOL_START_DIR   current directory at start (the medium), e.g. \"R:\\\"\n"
    "  QUARTOL_SCRIPT      script file answering the dialogs\n"
    "  QUARTOL_TRANSCRIPT  file for the JSON Lines transcript (default: standard output)\n"
    "  QUARTOL_FAULTS      simulated drive faults\n"
    "  QUARTOL_MUTEX_DIR   folder of the single-instance markers\n"
    "  QUARTOL_WORK_AREA   size of the screen's work area, e.g. \"800x570\"\n"
    "Without a script, and with --console, a person answers the dialogs at the terminal.\n";

bool ReadFile(const std::string& path, std::string& out) {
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--console") == 0) {
      console = true;
      continue;
    }
    std::fprintf(stderr, "quartol-setup: unknown option \"%s\" (see --help)\n", argv[i]);
    return kUsageError;
  }

  std::string error;
  if (!platform::posix::InstallFromEnvironment(error)) {
    std::fprintf(stderr, "quartol-setup: %s\n", error.c_str());
    return kUsageError;
  }

  ui::headless::Options options;
  const char* script_path = std::getenv("QUARTOL_SCRIPT");
  if (script_path != nullptr && *script_path != '\0' && !console) {
    std::string text;
    if (!ReadFile(script_path, text)) {
      std::fprintf(stderr, "quartol-setup: QUARTOL_SCRIPT: cannot read \"%s\"\n", script_path);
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

  std::unique_ptr<std::ofstream> transcript;
  const char* transcript_path = std::getenv("QUARTOL_TRANSCRIPT");
  if (transcript_path != nullptr && *transcript_path != '\0') {
    transcript =
        std::make_unique<std::ofstream>(transcript_path, std::ios::binary | std::ios::trunc);
    if (!*transcript) {
      std::fprintf(stderr, "quartol-setup: QUARTOL_TRANSCRIPT: cannot write \"%s\"\n",
                   transcript_path);
      return kUsageError;
    }
    options.transcript = transcript.get();
  }

  if (const char* area = std::getenv("QUARTOL_WORK_AREA"); area != nullptr && *area != '\0') {
    int width = 0, height = 0;
    char rest = 0;
    if (std::sscanf(area, "%dx%d%c", &width, &height, &rest) != 2 || width < 320 || height < 200 ||
        width > 16384 || height > 16384) {
      std::fprintf(stderr,
                   "quartol-setup: QUARTOL_WORK_AREA: \"%s\" is not WIDTHxHEIGHT "
                   "(320x200 to 16384x16384)\n",
                   area);
      return kUsageError;
    }
    options.work_area = ui::Rect{0, 0, width, height};
    options.screen_width = width;
    options.screen_height = height + 30;
  }

  ui::headless::Session session(std::move(options));
  setup::RunProgram();  // ends the process
}
