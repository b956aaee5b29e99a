// SETUP.EXE: the setup program on Windows, with native windows.
//
// Automation: with QUARTOL_SCRIPT set, a script answers the windows (the
// script language of docs/automation.md, carried out through the real
// windows), and QUARTOL_TRANSCRIPT names the file for the JSON Lines
// transcript (standard output without it). QUARTOL_TRANSCRIPT alone records
// what a person does. QUARTOL_FAULTS arms simulated drive faults as on
// Linux. A setting that cannot be used is reported in a message box (and on
// standard error) and the program ends with exit code 2.
//
// The command line, as installers on Windows take it (letters in either
// case): /? shows a window with the options and ends; /LOG=file appends the
// installation log to that file (also QUARTOL_LOG); /BACKUP=D writes a
// backup set of the installation on the current drive onto drive D (also
// --backup D); /SCRIPT=file answers the windows from a script (as
// QUARTOL_SCRIPT). Any other argument shows the options window too, and the
// program does nothing else.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_program.h"
#include "base/ascii.h"
#include "base/cp1252.h"
#include "platform/host_files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "runtime/setup_log.h"
#include "setup/program.h"
#include "ui/automation/script.h"
#include "ui/ui.h"
#include "ui/win32/win32_ui.h"

// clang-format off
#include "platform/win32/win32_api.h"
#include <shellapi.h>
// clang-format on
// The toolkit's plain message box, not the system's macro.
#undef MessageBox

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

// The arguments of the command line as UTF-8, without the program's name.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) {
    const std::wstring_view w(argv[i]);
    const int size = static_cast<int>(w.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w.data(), size, utf8.data(), n, nullptr, nullptr);
    args.push_back(std::move(utf8));
  }
  ::LocalFree(argv);
  return args;
}

// What the command line asks for.
struct CommandLine {
  bool options_window = false;  // /? or an argument not understood
  bool unknown = false;         // an argument not understood
  char backup_drive = 0;
  std::string log;     // UTF-8 host path
  std::string script;  // UTF-8 host path
};

// The value of "/NAME=value" (NAME in either case), or nullopt.
std::optional<std::string> ValueOf(const std::string& arg, std::string_view name) {
  if (arg.size() <= name.size() + 1 || arg[0] != '/' || arg[name.size() + 1] != '=')
    return std::nullopt;
  for (size_t i = 0; i < name.size(); ++i)
    if ((arg[i + 1] & ~0x20) != name[i]) return std::nullopt;
  return arg.substr(name.size() + 2);
}

bool IsDriveLetter(std::string_view d) {
  if (d.empty()) return false;
  const char letter = static_cast<char>(d[0] & ~0x20);
  return letter >= 'A' && letter <= 'Z' && (d.size() == 1 || (d.size() == 2 && d[1] == ':'));
}

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "/?" || a == "-?") {
      c.options_window = true;
    } else if (a == "--backup") {
      // The Linux program's spelling, which the scenario scripts use.
      const std::string d = i + 1 < args.size() ? args[++i] : "";
      if (!IsDriveLetter(d))
        c.unknown = true;
      else
        c.backup_drive = static_cast<char>(d[0] & ~0x20);
    } else if (const auto d = ValueOf(a, "BACKUP")) {
      if (!IsDriveLetter(*d))
        c.unknown = true;
      else
        c.backup_drive = static_cast<char>((*d)[0] & ~0x20);
    } else if (const auto log = ValueOf(a, "LOG")) {
      c.log = *log;
    } else if (const auto script = ValueOf(a, "SCRIPT")) {
      c.script = *script;
    } else {
      c.unknown = true;
    }
  }
  if (c.unknown) c.options_window = true;
  return c;
}

// The options window: a plain message box of the program with its options.
const char kOptions[] =
    "Aufruf: SETUP.EXE [Optionen]\r\n"
    "\r\n"
    "/?\r\n"
    "      zeigt dieses Fenster.\r\n"
    "/LOG=Datei\r\n"
    "      schreibt das Protokoll der\r\n"
    "      Installation in diese Datei.\r\n"
    "/BACKUP=D\r\n"
    "      sichert die Daten der Installation\r\n"
    "      auf dem aktuellen Laufwerk auf\r\n"
    "      Laufwerk D.\r\n"
    "/SCRIPT=Datei\r\n"
    "      beantwortet die Fenster mit einem\r\n"
    "      Ablaufskript.\r\n"
    "\r\n"
    "Ohne Optionen installiert SETUP.EXE\r\n"
    "QUARTOL; das Protokoll steht dann in\r\n"
    "\\DIVEVAVOR\\SETUP.LOG des gewählten\r\n"
    "Laufwerks.";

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
  const CommandLine command = ReadCommandLine(Arguments());
  platform::ParsedSettings parsed = platform::ReadSettings(platform::ProcessEnvironment());
  if (!command.script.empty()) parsed.settings.script = command.script;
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

  ui::win32::Install(std::move(options));
  if (command.options_window) {
    // Nothing else happens: no guard, no log, no installation.
    ui::App().SetTitle("QUARTOL-Setup");
    ui::MessageBox(base::FromUtf8(kOptions).value_or(kOptions));
    platform::ExitProcess(command.unknown ? kUsageError : 0);
  }
  runtime::StartSetupLog(
      {command.log.empty() ? settings.log : command.log, platform::HostTempFolder()});
  if (command.backup_drive != 0) {
    // A backup belongs to the installation it is made of: its log.
    runtime::LogDrive(platform::GetCurrentDirectory()[0], "Datensicherung dieser Installation");
    backup::RunBackupProgram(command.backup_drive);  // ends the process
  }
  setup::RunProgram();  // ends the process
}
