// Fuzz target: a script file (QUARTOL_SCRIPT). Input: the script text. It is
// parsed as the program parses it; a script that parses drives a whole
// installation from the usual medium on drive R, as the built program runs
// it with that script. The run always ends the program: either the script
// fits to its last step and the program ends on its own, or the run stops
// with the script's failure and exit code 3 (never a failure with another
// code, never exit code 3 without one).
#include <cstddef>
#include <cstdint>
#include <string>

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
  const fuzz::Outcome run = sandbox.RunScripted(script, fuzz::RunInstallation);
  if (!run.exited) fuzz::Finding("the run ended without the program's end");
  const bool script_failed = run.exit_code == ui::automation::kScriptFailureExitCode;
  if (script_failed != !run.failure.empty())
    fuzz::Finding("exit code " + std::to_string(run.exit_code) + " with the failure \"" +
                  run.failure + "\"");
  if (!script_failed && run.remaining_steps != 0)
    fuzz::Finding("the program ended with script steps left and no failure");
  sandbox.End();
  return 0;
}
