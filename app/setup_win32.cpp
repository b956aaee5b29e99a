// SETUP.EXE: the setup program on Windows, with native windows.
//
// Automation: with QUARTOL_SCRIPT set, a script answers the windows (the
// script language of docs/automation.md, carried out through the real
// windows), and QUARTOL_TRANSCRIPT names the file for the JSON Lines
// transcript (standard output without it). QUARTOL_TRANSCRIPT alone records
// what a person does. QUARTOL_FAULTS arms simulated drive faults as on
// Linux. A setting that cannot be used is reported in a message box (and on
// standard error) and the program ends with exit code 2.
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_backend.h"
#include "setup/program.h"
#include "ui/automation/script.h"
#include "ui/win32/win32_ui.h"

// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on

namespace {

constexpr int kUsageError = 2;

std::optional<std::wstring> Environment(const wchar_t* name) {
  std::wstring buf(512, L'\0');
  for (;;) {
    ::SetLastError(0);
    const DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(n);
  }
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

// A setting that cannot be used: said on standard error and in a box, since
// a window program may have no console.
[[noreturn]] void Refuse(const std::string& message) {
  const std::string line = "SETUP: " + message;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  const int size = static_cast<int>(line.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, line.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, line.data(), size, wide.data(), n);
  // Unattended runs (a script) get no box that would wait for a person.
  if (!Environment(L"QUARTOL_SCRIPT")) ::MessageBoxW(nullptr, wide.c_str(), L"SETUP", MB_OK);
  ::ExitProcess(kUsageError);
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  std::string error;
  if (!platform::win32::InstallWin32Backend(error)) Refuse(error);

  ui::win32::Options options;
  const auto script_path = Environment(L"QUARTOL_SCRIPT");
  if (script_path && !script_path->empty()) {
    std::ifstream in(std::filesystem::path(*script_path), std::ios::binary);
    if (!in) Refuse("QUARTOL_SCRIPT: cannot read \"" + Utf8(*script_path) + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    ui::automation::Script script;
    if (!ui::automation::Script::Parse(text.str(), script, error)) {
      Refuse("QUARTOL_SCRIPT: " + error);
    }
    options.script = std::move(script);
  }

  std::unique_ptr<std::ofstream> transcript;
  const auto transcript_path = Environment(L"QUARTOL_TRANSCRIPT");
  if (transcript_path && !transcript_path->empty()) {
    transcript = std::make_unique<std::ofstream>(std::filesystem::path(*transcript_path),
                                                 std::ios::binary | std::ios::trunc);
    if (!*transcript) {
      Refuse("QUARTOL_TRANSCRIPT: cannot write \"" + Utf8(*transcript_path) + "\"");
    }
    options.transcript = transcript.get();
  }

  ui::win32::Install(std::move(options));
  setup::RunProgram();  // ends the process
}
