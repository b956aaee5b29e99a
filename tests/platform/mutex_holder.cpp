// platform_mutex_holder NAME...: creates the named mutexes (UTF-8 names),
// prints "ready" and the code of each creation on one line, then holds them
// until its standard input ends or a line arrives. The conformance tests
// start it as the "other process". Exit code 0, or 2 on bad settings.
#include <cstdio>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "platform/mutex.h"
#include "platform/settings.h"

int main(int argc, char** argv) {
  const platform::ParsedSettings parsed = platform::ReadSettings(platform::ProcessEnvironment());
  std::string error = parsed.error;
  if (!parsed.Ok() || !platform::InstallBackend(parsed.settings, error)) {
    std::fprintf(stderr, "platform_mutex_holder: %s\n", error.c_str());
    return 2;
  }
  std::string line = "ready";
  for (int i = 1; i < argc; ++i) {
    const auto name = base::FromUtf8(argv[i]);
    if (!name) {
      std::fprintf(stderr, "platform_mutex_holder: \"%s\" is not a CP1252 name\n", argv[i]);
      return 2;
    }
    uint32_t code = 0;
    platform::CreateMutex(*name, code);  // the handle stays open until the process ends
    line += " " + std::to_string(code);
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
  return 0;
}
