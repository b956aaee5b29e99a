// platform_file_holder PATH...: opens the named files for reading with no
// sharing (share mode 0), as a program that keeps its files to itself does,
// prints "ready" and the code of each opening on one line (0, or the system's
// error code), then holds them until its standard input ends or a line
// arrives. The scenario comparison starts it as the other program that
// holds a program file of the installation open. Exit code 0, or 2 when the
// command line cannot be read.
#include <cstdio>
#include <string>

#include "platform/win32/win32_api.h"

// shellapi.h is left out by the lean Windows headers.
extern "C" __declspec(dllimport) LPWSTR* __stdcall CommandLineToArgvW(LPCWSTR, int*);

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  std::string line = "ready";
  for (int i = 1; i < argc; ++i) {
    // The handle stays open until the process ends.
    const HANDLE file = ::CreateFileW(argv[i], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD code = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    line += " " + std::to_string(code);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
  return 0;
}
