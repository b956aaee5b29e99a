// platform_mutex_holder NAME...: creates the named mutexes, prints "ready"
// and the code of each creation on one line, then holds them until its
// standard input ends or a line arrives. The conformance tests start it as
// the "other process". Exit code 0, or 2 on a name outside code page 1252.
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/mutex.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_backend.h"

// shellapi.h is left out by the lean Windows headers.
extern "C" __declspec(dllimport) LPWSTR* __stdcall CommandLineToArgvW(LPCWSTR, int*);

int main() {
  platform::SetBackend(platform::win32::MakeBackend());
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  std::string line = "ready";
  for (int i = 1; i < argc; ++i) {
    bool lossy = false;
    const std::string name = platform::win32::FromWide(argv[i], &lossy);
    if (lossy) {
      std::fprintf(stderr, "platform_mutex_holder: argument %d is not a CP1252 name\n", i);
      return 2;
    }
    uint32_t code = 0;
    platform::CreateMutex(name, code);  // the handle stays open until the process ends
    line += " " + std::to_string(code);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
  return 0;
}
