// Fuzz target: a script file (QUARTOL_SCRIPT). Input: the script text. It is
// parsed as the program parses it; a script that parses drives a whole
// installation from the usual medium on drive R, as the built program runs
// it with that script.
#include <cstddef>
#include <cstdint>

#include "fuzz/sandbox.h"

namespace {

constexpr size_t kMaxInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  if (!fuzz::TakeInput(data, size, kMaxInput, text)) return 0;
  ui::automation::Script script;
  std::string error;
  if (!ui::automation::Script::Parse(text, script, error)) {
    if (error.empty()) fuzz::Finding("a script was refused without a message");
    return 0;
  }
  static fuzz::Sandbox sandbox({'C', 'D', 'R'}, "R:\\");
  sandbox.Begin();
  fuzz::WriteStandardMedium(sandbox, 'R');
  sandbox.RunScripted(script, fuzz::RunInstallation);
  sandbox.End();
  return 0;
}
