// Runs of the runtime under the headless toolkit with a scripted user.
#include <sstream>

#include "platform/test_hooks.h"
#include "tests/runtime/runtime_env.h"

namespace runtime_test {

// Delegates to RunUntilExit and fails the test if the process ended, which is any code other than
// -1, printing the transcript.
std::vector<std::string> RuntimeTest::RunScripted(const ui::automation::Script& script,
                                                  const std::function<void()>& fn) {
  std::vector<std::string> lines;
  const int64_t code = RunUntilExit(script, fn, &lines);
  EXPECT_EQ(code, -1) << "the process ended\n" << Dump(lines);
  return lines;
}

int64_t RuntimeTest::RunUntilExit(const ui::automation::Script& script,
                                  const std::function<void()>& fn,
                                  std::vector<std::string>* lines) {
  std::ostringstream transcript;
  // Stays -1 when fn returns normally; only a caught ProcessExit replaces it.
  int64_t code = -1;
  ui::headless::Options o;
  o.script = script;
  o.transcript = &transcript;
  {
    // The Session lives in this inner scope, so it is destroyed after its failure and step checks
    // and the copy of its lines, and before the code is returned.
    ui::headless::Session session(std::move(o));
    SessionStarted();
    try {
      fn();
    } catch (const platform::ProcessExit& e) {
      code = e.code;
    }
    EXPECT_EQ(session.Failure(), "") << Dump(session.Lines());
    EXPECT_EQ(session.RemainingSteps(), 0u) << Dump(session.Lines());
    if (lines != nullptr) *lines = session.Lines();
  }
  return code;
}

}  // namespace runtime_test
