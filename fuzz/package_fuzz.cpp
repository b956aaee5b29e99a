// Fuzz target: the program package of the medium. Input: a 4-byte
// little-endian length, the directory file q_uartD.000 of that length, then
// the data file q_uartD.dat. The whole installation runs from a medium on
// drive R (with the usual backup set 0 beside the package) onto drive C, with a person confirming
// every dialog; nothing may be written outside the drive folders.
#include <cstddef>
#include <cstdint>

#include "fuzz/sandbox.h"

namespace {

constexpr size_t kMaxInput = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static fuzz::Sandbox sandbox({'C', 'R'}, "R:\\");
  const std::vector<std::string> files = fuzz::SplitInput(data, size, 2);
  sandbox.Begin();
  fuzz::WriteStandardMedium(sandbox, 'R');
  sandbox.WriteFile('R', "q_uartD.000", files[0]);
  sandbox.WriteFile('R', "q_uartD.dat", files[1]);
  sandbox.RunAnswering("type Edit1 \"C\"\n" + std::string(60, '\n'), fuzz::RunInstallation);
  sandbox.End();
  return 0;
}
