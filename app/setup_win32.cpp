// SETUP.EXE: the setup program on Windows, with native windows.
//
// Automation: with QUARTOL_SCRIPT set, a script answers the windows (the
// script language of docs/automation.md, carried out through the real
// windows), and QUARTOL_TRANSCRIPT names the file for the JSON Lines
// transcript (standard output without it). QUARTOL_TRANSCRIPT alone records
// what a person does. QUARTOL_FAULTS arms simulated drive faults as on
// Linux. A setting that cannot be used is reported in a message box (and on
// standard error) and the program ends with exit code 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "backup/backup_program.h"
#include "base/ascii.h"
#include "platform/settings.h"
#include "setup/program.h"
#include "ui/automation/script.h"
#include "ui/win32/win32_ui.h"

// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on

namespace {

constexpr int kUsageError = 2;

// UTF-8 text (the settings, messages) as the system's UTF-16.
std::wstring Utf8ToWide(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

// The whole of a file, read through the C library (the C++ file streams
// would bring their locale machinery into the program). False when it
// cannot be opened or read.
bool ReadWholeFile(const std::wstring& path, std::string& out) {
  std::FILE* f = ::_wfopen(path.c_str(), L"rb");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// A setting that cannot be used: said on standard error and in a box, since
// a window program may have no console.
[[noreturn]] void Refuse(const std::string& message, bool unattended) {
  const std::string line = "SETUP: " + message;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  const std::wstring wide = Utf8ToWide(line);
  // Unattended runs (a script) get no box that would wait for a person.
  if (!unattended) ::MessageBoxW(nullptr, wide.c_str(), L"SETUP", MB_OK);
  ::ExitProcess(kUsageError);
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  const platform::ParsedSettings parsed = platform::ReadSettings(platform::ProcessEnvironment());
  const platform::Settings& settings = parsed.settings;
  const bool unattended = !settings.script.empty();
  if (!parsed.Ok()) Refuse(parsed.error, unattended);
  std::string error;
  if (!platform::InstallBackend(settings, error)) Refuse(error, unattended);

  ui::win32::Options options;
  if (!settings.script.empty()) {
    std::string text;
    if (!ReadWholeFile(Utf8ToWide(settings.script), text))
      Refuse("QUARTOL_SCRIPT: cannot read " + base::Quoted(settings.script), unattended);
    ui::automation::Script script;
    if (!ui::automation::Script::Parse(text, script, error)) {
      Refuse("QUARTOL_SCRIPT: " + error, unattended);
    }
    options.script = std::move(script);
  }

  if (!settings.transcript.empty()) {
    // Stays open until the process ends; every line is flushed when written.
    options.transcript = ::_wfopen(Utf8ToWide(settings.transcript).c_str(), L"wb");
    if (options.transcript == nullptr) {
      Refuse("QUARTOL_TRANSCRIPT: cannot write " + base::Quoted(settings.transcript), unattended);
    }
  }

  // --backup DRIVE: the backup window on the installation of the current
  // drive instead of an installation. Other arguments are ignored, as the
  // setup program has always done.
  char backup_drive = 0;
  for (int i = 1; i < __argc; ++i) {
    if (std::strcmp(__argv[i], "--backup") != 0) continue;
    const char* d = i + 1 < __argc ? __argv[++i] : "";
    const char letter = static_cast<char>(d[0] & ~0x20);
    if (letter < 'A' || letter > 'Z' || (d[1] != '\0' && !(d[1] == ':' && d[2] == '\0')))
      Refuse("--backup needs a drive letter A to Z", unattended);
    backup_drive = letter;
  }

  ui::win32::Install(std::move(options));
  if (backup_drive != 0) backup::RunBackupProgram(backup_drive);  // ends the process
  setup::RunProgram();                                            // ends the process
}
