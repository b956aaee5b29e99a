// The command line that starts a built Linux program from a test: the
// emulator the build names (QUARTOL_TEST_EMULATOR, words separated by '|')
// followed by the program. A 32-bit build's programs run under user-mode
// emulation, and a program the emulated test starts must be emulated too,
// since the kernel may not run 32-bit programs itself. Native builds start
// the program directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#ifndef QUARTOL_TEST_EMULATOR
#define QUARTOL_TEST_EMULATOR ""
#endif

namespace quartol_test {

// The words that come before the program's path in its argument vector.
inline std::vector<std::string> EmulatorPrefix() {
  std::vector<std::string> words;
  std::string_view rest = QUARTOL_TEST_EMULATOR;
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    words.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return words;
}

// The argument vector that runs program with args, through the emulator if
// there is one; its first word is the file to execute.
inline std::vector<std::string> CommandLine(const std::string& program,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> argv = EmulatorPrefix();
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace quartol_test
