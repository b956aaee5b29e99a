// quartol_dialogs FOLDER: shows the message dialogs of the runtime that the
// installer does not reach by itself, with the text catalog FOLDER\text.txt:
// an error message with a help page, a question (F1 there opens its help
// page), and last a stop message for an I/O error, which ends the program.
// QUARTOL_SCRIPT and QUARTOL_TRANSCRIPT work as for SETUP.EXE, so a script
// can walk through the dialogs (the screenshot script does).
// Exit codes: 0 after the stop message, 2 on bad arguments or settings.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/settings.h"
#include "platform/win32/win32_backend.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "ui/automation/script.h"
#include "ui/win32/win32_ui.h"

// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on

extern "C" __declspec(dllimport) LPWSTR* __stdcall CommandLineToArgvW(LPCWSTR, int*);

namespace {

std::optional<std::wstring> Environment(const wchar_t* name) {
  wchar_t buf[1024];
  const DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
  if (n == 0 || n >= 1024) return std::nullopt;
  return std::wstring(buf, n);
}

[[noreturn]] void Refuse(const std::string& message) {
  std::fprintf(stderr, "quartol_dialogs: %s\n", message.c_str());
  std::fflush(stderr);
  ::ExitProcess(2);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) Refuse("usage: quartol_dialogs CATALOG-FOLDER");
  std::string error;
  const platform::ParsedSettings settings = platform::ReadSettings(platform::ProcessEnvironment());
  if (!settings.Ok()) Refuse(settings.error);
  if (!platform::InstallBackend(settings.settings, error)) Refuse(error);

  ui::win32::Options options;
  if (const auto path = Environment(L"QUARTOL_SCRIPT")) {
    std::ifstream in(std::filesystem::path(*path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ui::automation::Script script;
    if (!in || !ui::automation::Script::Parse(text.str(), script, error)) {
      Refuse("QUARTOL_SCRIPT: " + (error.empty() ? std::string("cannot read it") : error));
    }
    options.script = std::move(script);
  }
  if (const auto path = Environment(L"QUARTOL_TRANSCRIPT")) {
    options.transcript = ::_wfopen(path->c_str(), L"wb");
    if (options.transcript == nullptr) Refuse("QUARTOL_TRANSCRIPT: cannot write it");
  }
  ui::win32::Install(std::move(options));

  bool lossy = false;
  const std::string folder = platform::win32::FromWide(argv[1], &lossy);
  runtime::LoadTextCatalog(folder);
  if (runtime::R.TextFound == 0) {
    Refuse("no usable text catalog " + folder + "\\text.txt (code " +
           std::to_string(runtime::G.IoStatus) + ")");
  }
  ui::App().SetTitle("QUARTOL-Setup");

  runtime::ShowError(9403, 962);
  runtime::AskQuestion(9910, 962, 1, 1);
  runtime::FatalIoError(1, 5);
}
